#pragma once

#include <QDialog>
#include <QHash>
#include <QList>

#include "reportengine/charts/chart_template.h"

class QComboBox;
class QListWidget;
class QPushButton;
class QTabWidget;
class TChartDefinitionDraft;
class TChartPropertyForm;
class TVardelDatabase;

// "Edit Chart": edits every setting of the draft's chart template (chart, axes, series,
// lines), adds and deletes series and lines, and binds each series to one of the
// draft's queries. Works on a copy; OK writes the template and the bindings into the
// draft, Cancel drops them.
class TChartEditorDlg : public QDialog {
    Q_OBJECT
public:
    // `connection` (may be null) opens the queries for an empty period to offer their
    // columns as the series' x and y fields.
    TChartEditorDlg(QWidget* owner, TVardelDatabase* connection, TChartDefinitionDraft* draft);

    QTabWidget* Pages = nullptr;
    TChartPropertyForm* ChartForm = nullptr;
    QComboBox* AxisBox = nullptr;
    TChartPropertyForm* AxisForm = nullptr;
    QListWidget* SeriesList = nullptr;
    QPushButton* SeriesAddBtn = nullptr;
    QPushButton* SeriesDelBtn = nullptr;
    TChartPropertyForm* SeriesForm = nullptr;
    QListWidget* LinesList = nullptr;
    QPushButton* LineAddBtn = nullptr;
    QPushButton* LineDelBtn = nullptr;
    TChartPropertyForm* LineForm = nullptr;
    QPushButton* OkBtn = nullptr;
    QPushButton* CancelBtn = nullptr;

    // The chart as edited so far.
    TChartTemplate& Chart() { return chart_; }
    // Index into the draft's queries of the query bound to series `series` (-1 none).
    int& SeriesQuery(int series) { return seriesQuery_[series]; }

    void SeriesAddBtnClick();
    void SeriesDelBtnClick();
    void LineAddBtnClick();
    void LineDelBtnClick();
    void ShowAxis();
    void ShowSeries();
    void ShowLine();
    void OkBtnClick();

private:
    void BuildForm();
    void FillLists();
    // The columns of query `index` ("" first: the default column), read once.
    QStringList QueryColumns(int index);

    TVardelDatabase* connection_;
    TChartDefinitionDraft* draft_;
    QHash<int, QStringList> queryColumns_;
    TChartTemplate chart_;
    QList<int> seriesQuery_;
    QStringList queryChoices_;  // "(none)", then the queries' names
};
