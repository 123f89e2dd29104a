#pragma once

#include <QDialog>

#include "datastore/common/date_time.h"
#include "desktop/datatools/tagdata/marker_rules.h"

class QComboBox;
class QLabel;
class QPushButton;
class TToolChart;
class TVardelDatabase;
struct TChartBandTool;
struct TChartLineTool;

// "Graphical Period Tuner": the period widened by a fifth of its length on each side,
// over the measurements of a tag of the location, with the period's ends as two
// markers to drag. OK writes the markers back through the pointers and remembers the
// tag for the location (key periodtag of section LOCATION<id> in the desktop INI file).
class TPeriodTunerDlg : public QDialog {
    Q_OBJECT
public:
    TPeriodTunerDlg(QWidget* owner, TVardelDatabase* connection, int locationId, TDateTime* periodStart,
                    TDateTime* periodEnd);

    QLabel* Label2;
    QComboBox* TagBox;
    QPushButton* cancelBtn;
    QPushButton* okBtn;
    TToolChart* dataChart;
    QLabel *LeftMarkerLab, *RightMarkerLab, *Label1;

    TVardelDatabase* connection;
    int locationId;
    TDateTime* periodStart;
    TDateTime* periodEnd;
    TDateTime shownStart, shownEnd;
    double margin;
    TChartLineTool *dataMarkerLeft = nullptr, *dataMarkerRight = nullptr;
    TChartBandTool *dataAreaLeft = nullptr, *dataAreaRight = nullptr;

    void TagBoxChange();
    void okBtnClick();
    void OnColorLineToolDrag(TChartLineTool* line);
    void OnColorLineToolDragEnd(TChartLineTool* line);
    const TTunerMarkers& Markers() const { return markers_; }

private:
    void FormCreate();
    void WriteLabels();
    QString Section() const;

    TTunerMarkers markers_;
};
