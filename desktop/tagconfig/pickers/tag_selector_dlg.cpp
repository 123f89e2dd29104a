/*
 * Builds the tag selection window around a TTagPicker, which holds the rows, the checks and the
 * caller's pointers while this code only mirrors them in a grid. FillTags copies the picker's rows
 * into the grid in order, so a grid row's index is also its index in Rows(). User checks go back
 * through Toggle, and OK or a double click goes through Choose. The filling_ flag keeps the grid's
 * own signals from being taken for user input during a refill.
 */
#include "desktop/tagconfig/pickers/tag_selector_dlg.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "desktop/mainwindow/shell/user_prompt.h"
#include "desktop/tagconfig/common/dialog_widgets.h"
#include "desktop/tagconfig/pickers/location_selector_dlg.h"

namespace {

// The order has to match the header labels set in the constructor, since the cells are addressed
// by these values.
enum TTagGridColumn { kTagSelectColumn, kTagIdColumn, kTagCodeColumn, kTagNameColumn };
constexpr int kLocationNameLength = 32;

}  // namespace

// picker_ is built in the initializer list because the body already asks it whether the choice is
// multiple, to hide the check column and the counter.
TTagSelectorDlg::TTagSelectorDlg(QWidget* owner, TVardelDatabase* connection, int* locationId, int* tagId,
                                 const QString& condition, QTreeWidget* sourceTree, TTagSelection* selection,
                                 bool fixedLocation, bool offerNone)
    : QDialog(owner),
      connection_(connection),
      sourceTree_(sourceTree),
      picker_(connection, locationId, tagId, condition, selection, offerNone) {
    setWindowTitle(QStringLiteral("Tag selector"));
    auto* locLabel = new QLabel(QStringLiteral("Location to select tags from"), this);
    locEdit = NewNamedEdit(this, "locEdit", kLocationNameLength);
    locEdit->setReadOnly(true);
    LocBtn = NewNamedButton(this, "LocBtn", QStringLiteral("..."));
    LocBtn->setVisible(!fixedLocation);
    tagsGrid = new QTreeWidget(this);
    tagsGrid->setObjectName(QStringLiteral("tagsGrid"));
    tagsGrid->setRootIsDecorated(false);
    tagsGrid->setHeaderLabels({QStringLiteral("Select"), QStringLiteral("Tag ID"), QStringLiteral("Code"),
                               QStringLiteral("Name")});
    tagsGrid->setColumnHidden(kTagSelectColumn, !picker_.Multiple());
    tagsGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    SelectedLab = new QLabel(QStringLiteral("Selected"), this);
    SelectedLab->setObjectName(QStringLiteral("SelectedLab"));
    SelectedCntLab = new QLabel(this);
    SelectedCntLab->setObjectName(QStringLiteral("SelectedCntLab"));
    SelectedLab->setVisible(picker_.Multiple());
    SelectedCntLab->setVisible(picker_.Multiple());
    OkBtn = NewNamedButton(this, "OkBtn", QStringLiteral("&OK"));
    OkBtn->setDefault(true);
    CancelBtn = NewNamedButton(this, "CancelBtn", QStringLiteral("Cancel"));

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
    layout->addWidget(tagsGrid, 1);
    layout->addLayout(bottom);
    resize(460, 380);

    // The signals are connected before the first FillTags, so its item changes already reach the
    // slots and rely on filling_ to be ignored.
    connect(LocBtn, &QPushButton::clicked, this, &TTagSelectorDlg::LocBtnClick);
    connect(OkBtn, &QPushButton::clicked, this, &TTagSelectorDlg::OkBtnClick);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(tagsGrid, &QTreeWidget::itemChanged, this, &TTagSelectorDlg::GridCheckChanged);
    connect(tagsGrid, &QTreeWidget::currentItemChanged, this, &TTagSelectorDlg::FocusedRowChanged);
    connect(tagsGrid, &QTreeWidget::itemDoubleClicked, this, &TTagSelectorDlg::GridDoubleClicked);
    FillTags();
}

void TTagSelectorDlg::FillTags() {
    // Setting a check state emits itemChanged, which would otherwise run GridCheckChanged for each
    // new row and toggle against the picker.
    filling_ = true;
    OkBtn->setEnabled(false);
    tagsGrid->clear();
    const QString failure = picker_.Fill();
    locEdit->setText(picker_.LocationName().toUpper());
    for (const TTagPickerRow& row : picker_.Rows()) {
        auto* item = new QTreeWidgetItem(tagsGrid);
        // The "None" row has id 0 and shows an empty id cell.
        item->setText(kTagIdColumn, row.tagId > 0 ? QString::number(row.tagId) : QString());
        item->setText(kTagCodeColumn, row.code);
        item->setText(kTagNameColumn, row.name);
        if (picker_.Multiple()) {
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            item->setCheckState(kTagSelectColumn, row.checked ? Qt::Checked : Qt::Unchecked);
        }
    }
    // In the single choice OK stays disabled here, until FocusedRowChanged sees a current row.
    if (picker_.Multiple()) {
        OkBtn->setEnabled(picker_.MultipleOkEnabled());
    }
    SelectedCntLab->setText(picker_.CountText());
    filling_ = false;
    // The message comes last, when filling_ is cleared again and the rows read before the failure
    // are already in the grid.
    if (!failure.isEmpty()) {
        Prompt().ShowMessage(this, failure);
    }
}

// Gives -1 without a current item, the value Choose takes as no focused row.
int TTagSelectorDlg::FocusedRow() const {
    QTreeWidgetItem* current = tagsGrid->currentItem();
    return current ? tagsGrid->indexOfTopLevelItem(current) : -1;
}

void TTagSelectorDlg::GridCheckChanged(QTreeWidgetItem* item, int column) {
    if (filling_ || column != kTagSelectColumn || !picker_.Multiple()) {
        return;
    }
    const int row = tagsGrid->indexOfTopLevelItem(item);
    const bool wanted = item->checkState(kTagSelectColumn) == Qt::Checked;
    // A change that leaves the box equal to the picker's check is no toggle, so nothing is counted
    // twice.
    if (row < 0 || wanted == picker_.Rows()[row].checked) {
        return;
    }
    // With a maximum of 3 and 3 rows checked, checking a fourth is refused and its box is cleared
    // again. The blocked signals keep that reset from entering this slot a second time.
    if (!picker_.Toggle(row)) {
        // Already the maximum checked: the check box keeps its state.
        const QSignalBlocker blocker(tagsGrid);
        item->setCheckState(kTagSelectColumn, Qt::Unchecked);
        return;
    }
    SelectedCntLab->setText(picker_.CountText());
}

void TTagSelectorDlg::FocusedRowChanged() {
    // The multiple choice is left out because there OK depends on the checks found on filling, not
    // on the focus.
    if (!picker_.Multiple() && !filling_) {
        OkBtn->setEnabled(FocusedRow() >= 0);
    }
}

void TTagSelectorDlg::GridDoubleClicked() {
    // A double click confirms only in the single choice, where the focused row is the whole
    // answer.
    if (!picker_.Multiple() && FocusedRow() >= 0) {
        OkBtnClick();
    }
}

void TTagSelectorDlg::OkBtnClick() {
    // When Choose refuses, nothing was written and the dialog stays open.
    if (picker_.Choose(FocusedRow())) {
        accept();
    }
}

void TTagSelectorDlg::LocBtnClick() {
    // The location selector works on a local copy, so a cancel there leaves the caller's location
    // as it was. Picking the same location again skips the refill and so keeps the current checks.
    int locationId = picker_.LocationId();
    TLocationSelectorDlg selector(this, connection_, &locationId, sourceTree_);
    if (DialogRunner().Exec(selector) == QDialog::Accepted && locationId != picker_.LocationId()) {
        picker_.SetLocationId(locationId);
        FillTags();
    }
}
