#pragma once

#include <QDialog>
#include <functional>

#include "datastore/common/date_time.h"
#include "desktop/datatools/tagdata/edit_data_form.h"
#include "desktop/datatools/tagdata/marker_rules.h"
#include "desktop/datatools/tagdata/tag_data_editor.h"

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTableView;
class TDataGridModel;
class TToolChart;
class TVardelDatabase;
struct TChartBandTool;
struct TChartLineTool;

// "Data": the measurements of one tag over the history period, a chart of the whole
// period with the tag's limit bands, and a grid of the measurements between two
// draggable markers; a cursor links the two. With the editing right the user inserts
// values through the navigator and edits by formula (Edit), or rebuilds a calculated
// tag's history. Works on the connection handed in.
class TDataDlg : public QDialog {
    Q_OBJECT
public:
    TDataDlg(QWidget* owner, TVardelDatabase* connection, int tagId, TDateTime periodStart, TDateTime periodEnd,
             bool canEdit);
    ~TDataDlg() override;

    QLabel* Label2;
    QLineEdit* nameEdit;
    QLabel* UnitLab;
    QProgressBar* progBar;
    QPushButton* CloseBtn;
    TToolChart* dataChart;
    QTableView* dataGrid;
    QWidget* dataNavigator;
    QPushButton *InsertBtn, *PostBtn, *CancelBtn;
    QPushButton* editBtn;
    QPushButton* RebuildBtn;
    QLabel *LeftMarkerLab, *DataCursorLab, *RightMarkerLab;

    TVardelDatabase* connection;
    int decimals = 2;
    int tagId;
    TDateTime periodStart, periodEnd;
    bool canEdit;
    bool inserting = false;
    bool hasDependants = false;
    int cnvTableId = 0;
    TCalculationSettings calculation;
    TChartLineTool* dataCursor = nullptr;
    TChartBandTool *loBand = nullptr, *loLoBand = nullptr, *okBand = nullptr, *hiBand = nullptr, *hiHiBand = nullptr;
    TChartLineTool *dataMarkerLeft = nullptr, *dataMarkerRight = nullptr;
    TChartBandTool *dataAreaLeft = nullptr, *dataAreaRight = nullptr;
    TConversionTableList conversionTables;
    TDataGridModel* gridModel;

    void LoadChart();
    // Reloads the grid's rows; the current record stays current.
    void LoadGrid();
    // Makes the row at the time, or the first after it (else the last), current.
    void SelectRowAt(TDateTime time);
    void SetCursorTime(TDateTime time, bool moveGrid);
    void DataSrcDataChange();
    void InsertClick();
    void PostClick();
    void CancelClick();
    void editBtnClick();
    void RebuildBtnClick();
    void OnColorLineToolDrag(TChartLineTool* line);
    void OnColorLineToolDragEnd(TChartLineTool* line);
    bool Running() const { return running_; }
    // The grid's current row; -1 when there is none.
    int CurrentRow() const;

    // Called at every step of a run (after the progress bar moved), for tests.
    std::function<void()> OnRunStep;

    // Escape and the window's close button wait for a run to end.
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void FormCreate();
    void ReadTag();
    void SetUpTools();
    void SetLimitBands(double minRange, double loLoLim, double loLim, double hiLim, double hiHiLim,
                       double maxRange);
    // Locks the dialog while a run lets window events through: a second click would
    // start a run inside the first one's transaction.
    void SetRunning(bool running);
    // Runs one write of the editor with the dialog locked, the progress bar in place of
    // the unit, and a message when it failed.
    bool RunLocked(bool withProgress, const std::function<bool(TTagDataEditor&)>& run);
    void WriteLabels(TDateTime cursorTime);

    TDataMarkers markers_;
    bool running_ = false;
    bool limitsRead_ = false;
    double limits_[6] = {};
};
