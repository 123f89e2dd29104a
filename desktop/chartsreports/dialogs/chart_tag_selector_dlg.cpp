/*
 * Shows a location's tags in four checkable grids, one per axis, and hands the ticked ones to the
 * caller. The ticks themselves live in choice_; the grids mirror it row for row. FillTags reloads
 * choice_ and rebuilds the grids, after which each click goes through GridTickChanged, which
 * either passes the change to choice_ or puts the box back. OkBtnClick takes its answer from
 * choice_, not from the grids.
 */
#include "desktop/chartsreports/dialogs/chart_tag_selector_dlg.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "desktop/mainwindow/shell/user_prompt.h"
#include "desktop/tagconfig/common/dialog_widgets.h"
#include "desktop/tagconfig/pickers/location_selector_dlg.h"

namespace {

// Column numbers in the order of the header labels set in the constructor; a column moved in one
// place must be moved in the other.
enum TChartTagColumn { kChartTagSelectColumn, kChartTagIdColumn, kChartTagCodeColumn, kChartTagNameColumn };
constexpr int kChartLocationNameLength = 32;

// Per axis: the page's object name, the grid's object name and the tab caption. The row number is
// the axis number used for tagsGrids, lists_ and choice_, so the order here must match the order
// of the constructor's list arguments.
const char* const kChartAxisSheets[kChartAxes][3] = {
    {"Y1Sheet", "tags1Grid", "Y-axis (Left-top)"},
    {"Y2Sheet", "tags2Grid", "Y-axis (Left-bottom)"},
    {"Y3Sheet", "tags3Grid", "Y-axis (Right-top)"},
    {"Y4Sheet", "tags4Grid", "Y-Axis (Right-bottom)"},
};

}  // namespace

TChartTagSelectorDlg::TChartTagSelectorDlg(QWidget* owner, TVardelDatabase* connection, int* locationId,
                                           TTagSelection* leftTop, TTagSelection* leftBottom,
                                           TTagSelection* rightTop, TTagSelection* rightBottom,
                                           QTreeWidget* locationTree, bool fixedLocation)
    : QDialog(owner),
      connection_(connection),
      locationId_(locationId),
      lists_{leftTop, leftBottom, rightTop, rightBottom},
      locationTree_(locationTree),
      choice_(connection) {
    setWindowTitle(QStringLiteral("Please select the tags to be included in the chart"));
    auto* locLabel = new QLabel(QStringLiteral("Location to select tags from"), this);
    locLabel->setObjectName(QStringLiteral("tagNameLab"));
    locEdit = NewNamedEdit(this, "locEdit", kChartLocationNameLength);
    locEdit->setEnabled(false);
    LocBtn = NewNamedButton(this, "LocBtn", QStringLiteral("..."));
    LocBtn->setMaximumWidth(32);
    // A fixed location only hides the button. ShowCount goes on enabling and disabling it, which
    // has no visible effect then.
    LocBtn->setVisible(!fixedLocation);
    PageControl = new QTabWidget(this);
    PageControl->setObjectName(QStringLiteral("PageControl"));
    for (int axis = 0; axis < kChartAxes; ++axis) {
        auto* grid = new QTreeWidget;
        grid->setObjectName(QString::fromLatin1(kChartAxisSheets[axis][1]));
        grid->setRootIsDecorated(false);
        grid->setHeaderLabels({QStringLiteral("Select"), QStringLiteral("Tag ID"), QStringLiteral("Code"),
                               QStringLiteral("Name")});
        grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
        auto* sheet = new QWidget;
        sheet->setObjectName(QString::fromLatin1(kChartAxisSheets[axis][0]));
        (new QVBoxLayout(sheet))->addWidget(grid);
        PageControl->addTab(sheet, QString::fromLatin1(kChartAxisSheets[axis][2]));
        tagsGrids[axis] = grid;
        // The lambda carries the axis, since the signal names only the item and the column. The
        // connection exists before the first fill, so FillTags has to hold off the handler with
        // filling_.
        connect(grid, &QTreeWidget::itemChanged, this,
                [this, axis](QTreeWidgetItem* item, int column) { GridTickChanged(axis, item, column); });
    }
    SelectedLab = new QLabel(QStringLiteral("Selected"), this);
    SelectedLab->setObjectName(QStringLiteral("SelectedLab"));
    SelectedCntLab = new QLabel(QStringLiteral("0 of 0"), this);
    SelectedCntLab->setObjectName(QStringLiteral("SelectedCntLab"));
    SelectedLab->hide();
    SelectedCntLab->hide();
    OkBtn = NewNamedButton(this, "OkBtn", QStringLiteral("&OK"));
    OkBtn->setDefault(true);
    CancelBtn = NewNamedButton(this, "CancelBtn", QStringLiteral("&Cancel"));

    auto* locRow = new QHBoxLayout;
    locRow->addWidget(locEdit, 1);
    locRow->addWidget(LocBtn);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(SelectedLab);
    bottom->addWidget(SelectedCntLab);
    bottom->addStretch();
    bottom->addWidget(OkBtn);
    bottom->addWidget(CancelBtn);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(locLabel);
    layout->addLayout(locRow);
    layout->addWidget(PageControl, 1);
    layout->addLayout(bottom);
    resize(600, 440);

    connect(LocBtn, &QPushButton::clicked, this, &TChartTagSelectorDlg::LocBtnClick);
    connect(OkBtn, &QPushButton::clicked, this, &TChartTagSelectorDlg::OkBtnClick);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);

    PageControl->setCurrentIndex(0);
    // Comes last because it uses the grids, the labels and both OkBtn and LocBtn, which must all
    // exist by now.
    FillTags();
}

void TChartTagSelectorDlg::FillTags() {
    // Building the rows changes items through the same setters that report a user's click. While
    // this is set, GridTickChanged ignores those signals and the ticks in choice_ stay as Fill
    // left them.
    filling_ = true;
    OkBtn->setEnabled(false);
    const QString failure = choice_.Fill(*locationId_);
    locEdit->setText(choice_.LocationName().toUpper());
    for (int axis = 0; axis < kChartAxes; ++axis) {
        QTreeWidget* grid = tagsGrids[axis];
        grid->clear();
        // Rows are added in the order of Rows() and the grid is not sorted, so an item's position
        // is its row number in choice_. GridTickChanged depends on that; sorting the grid would
        // tick the wrong tags.
        for (int row = 0; row < choice_.Rows().size(); ++row) {
            const TChartTagRow& tag = choice_.Rows()[row];
            auto* item = new QTreeWidgetItem(grid);
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            item->setCheckState(kChartTagSelectColumn, choice_.Ticked(axis, row) ? Qt::Checked : Qt::Unchecked);
            item->setText(kChartTagIdColumn, QString::number(tag.tagId));
            item->setText(kChartTagCodeColumn, tag.code);
            item->setText(kChartTagNameColumn, tag.name);
            item->setData(kChartTagIdColumn, Qt::UserRole, tag.tagId);
        }
    }
    filling_ = false;
    // Fill ticks the first tag of a location that has tags, so OK becomes available at once. It
    // stays off when there are no tags or when reading them failed.
    OkBtn->setEnabled(choice_.TickedCount() > 0);
    if (!failure.isEmpty()) {
        Prompt().ShowError(this, failure);
    }
    ShowCount();
    SelectedLab->show();
    SelectedCntLab->show();
}

void TChartTagSelectorDlg::ShowCount() {
    SelectedCntLab->setText(choice_.CountText());
    // Ticks belong to the tags of the present location, so it can be changed only when none is
    // left. After a fill that shows "1 of 8" the user must first untick that one tag.
    LocBtn->setEnabled(choice_.TickedCount() == 0);
}

void TChartTagSelectorDlg::GridTickChanged(int axis, QTreeWidgetItem* item, int column) {
    if (filling_ || column != kChartTagSelectColumn) {
        return;
    }
    // Gives -1 for an item that is not a top-level row of this grid, which the check below turns
    // away.
    const int row = tagsGrids[axis]->indexOfTopLevelItem(item);
    const bool wanted = item->checkState(kChartTagSelectColumn) == Qt::Checked;
    // A signal that leaves the box as choice_ already has it is no change; toggling on it would
    // reverse the tick.
    if (row < 0 || wanted == choice_.Ticked(axis, row)) {
        return;
    }
    if (!choice_.Toggle(axis, row)) {
        // Eight tags are ticked: the box keeps its state.
        const QSignalBlocker blocker(tagsGrids[axis]);
        // The grid has already drawn the new tick, so it is taken back by hand. Only ticking can
        // be refused, which is why Unchecked is always the right state to return to. The blocked
        // signals keep this correction from arriving here as another change.
        item->setCheckState(kChartTagSelectColumn, Qt::Unchecked);
        return;
    }
    ShowCount();
}

void TChartTagSelectorDlg::LocBtnClick() {
    // The picker works on a copy, so *locationId_ is untouched unless another location is
    // accepted. Accepting the same location keeps the grids as they are.
    int chosen = *locationId_;
    TLocationSelectorDlg picker(this, connection_, &chosen, locationTree_);
    if (DialogRunner().Exec(picker) == QDialog::Accepted && chosen != *locationId_) {
        *locationId_ = chosen;
        // Reads *locationId_, so the new location has to be stored first. That write does not wait
        // for this dialog's OK: cancelling afterwards leaves the caller with the new location.
        FillTags();
    }
}

void TChartTagSelectorDlg::OkBtnClick() {
    const std::array<TTagSelection, kChartAxes> chosen = choice_.Chosen();
    for (int axis = 0; axis < kChartAxes; ++axis) {
        // A caller may pass null for an axis it does not want; the ticks of that axis are then
        // dropped.
        if (lists_[axis]) {
            *lists_[axis] = chosen[axis];
        }
    }
    accept();
}
