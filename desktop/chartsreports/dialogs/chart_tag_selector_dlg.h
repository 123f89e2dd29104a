#pragma once

#include <QDialog>
#include <array>

#include "desktop/chartsreports/dialogs/chart_tag_choice.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QTreeWidget;
class QTreeWidgetItem;
class TVardelDatabase;

// "Please select the tags to be included in the chart": the tags of one location for
// each of a new chart's four vertical axes, at most eight ticks in all. On OK the four
// lists hold the ticked tags (code, id) in grid order; a cancel leaves them. "..."
// changes the location (written to *locationId) while nothing is ticked, unless the
// location is fixed.
class TChartTagSelectorDlg : public QDialog {
    Q_OBJECT
public:
    TChartTagSelectorDlg(QWidget* owner, TVardelDatabase* connection, int* locationId, TTagSelection* leftTop,
                         TTagSelection* leftBottom, TTagSelection* rightTop, TTagSelection* rightBottom,
                         QTreeWidget* locationTree, bool fixedLocation);

    QLineEdit* locEdit = nullptr;
    QPushButton* LocBtn = nullptr;
    QTabWidget* PageControl = nullptr;
    // tags1Grid ... tags4Grid: the axes in the order of the lists.
    std::array<QTreeWidget*, kChartAxes> tagsGrids{};
    QLabel* SelectedLab = nullptr;
    QLabel* SelectedCntLab = nullptr;
    QPushButton* OkBtn = nullptr;
    QPushButton* CancelBtn = nullptr;

    void FillTags();
    void OkBtnClick();
    void LocBtnClick();

private:
    void GridTickChanged(int axis, QTreeWidgetItem* item, int column);
    void ShowCount();

    TVardelDatabase* connection_;
    int* locationId_;
    std::array<TTagSelection*, kChartAxes> lists_;
    QTreeWidget* locationTree_;
    TChartTagChoice choice_;
    bool filling_ = false;
};
