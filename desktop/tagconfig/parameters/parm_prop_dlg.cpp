/*
 * Edits one parameter in text fields and its units in a grid. Row 0 mirrors the registration unit
 * from UnitEdit and stays first; the alternatives follow from row 1, so a grid row number is also
 * the record's displayRow. The constructor loads the record into the widgets, and from then on the
 * widgets hold the state until OK reads them back, checks them and saves. The read-only display
 * unit field follows the focused row, so moving the focus changes what will be saved.
 */
#include "desktop/tagconfig/parameters/parm_prop_dlg.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "desktop/mainwindow/shell/user_prompt.h"
#include "desktop/tagconfig/common/check_marks.h"
#include "desktop/tagconfig/common/dialog_widgets.h"
#include "desktop/tagconfig/common/edit_numbers.h"

namespace {

// The order must match the header labels set in the constructor.
enum TUnitGridColumn { kUnitColumn, kFactorColumn, kOffsetColumn };
// Shown in row 0 only. The record's unit is read from UnitEdit, so this suffix does not reach the
// database.
const QString kRegistrationSuffix = QStringLiteral(" (reg. unit)");

}  // namespace

TParmPropDlg::TParmPropDlg(QWidget* owner, TVardelDatabase* connection, int parameterId)
    : QDialog(owner), editor_(connection), parameterId_(parameterId) {
    setWindowTitle(QStringLiteral("Parameter/Unit properties"));
    idEdit = NewNamedEdit(this, "idEdit", 32);
    idEdit->setReadOnly(true);
    nameEdit = NewNamedEdit(this, "nameEdit", 32);
    codeEdit = NewNamedEdit(this, "codeEdit", 32);
    descEdit = NewNamedEdit(this, "descEdit", 254);
    UnitEdit = NewNamedEdit(this, "UnitEdit", 32);
    DispUnitEdit = NewNamedEdit(this, "DispUnitEdit", 32);
    DispUnitEdit->setReadOnly(true);
    UnitGrid = new QTreeWidget(this);
    UnitGrid->setObjectName(QStringLiteral("UnitGrid"));
    UnitGrid->setRootIsDecorated(false);
    UnitGrid->setHeaderLabels({QStringLiteral("Unit"), QStringLiteral("Factor"), QStringLiteral("Offset")});
    // These triggers act only on items flagged as editable, which AddUnitRow leaves out for row 0.
    UnitGrid->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                              QAbstractItemView::SelectedClicked);
    AddInputBtn = NewNamedButton(this, "AddInputBtn", QStringLiteral("Add"));
    DelInputBtn = NewNamedButton(this, "DelInputBtn", QStringLiteral("Delete"));
    upBtn = NewNamedButton(this, "upBtn", QStringLiteral("Up"));
    downBtn = NewNamedButton(this, "downBtn", QStringLiteral("Down"));
    OkBtn = NewNamedButton(this, "OkBtn", QStringLiteral("&OK"));
    OkBtn->setDefault(true);
    CancelBtn = NewNamedButton(this, "CancelBtn", QStringLiteral("&Cancel"));

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Parameter ID"), idEdit);
    form->addRow(QStringLiteral("Parameter name"), nameEdit);
    form->addRow(QStringLiteral("Parameter  code"), codeEdit);
    form->addRow(QStringLiteral("Parameter description"), descEdit);
    form->addRow(QStringLiteral("Registration unit"), UnitEdit);
    form->addRow(QStringLiteral("Display unit"), DispUnitEdit);
    auto* units = new QGroupBox(QStringLiteral("Display units"), this);
    auto* unitButtons = new QVBoxLayout;
    for (QPushButton* button : {AddInputBtn, DelInputBtn, upBtn, downBtn}) {
        unitButtons->addWidget(button);
    }
    unitButtons->addStretch();
    auto* unitLayout = new QHBoxLayout(units);
    unitLayout->addWidget(UnitGrid, 1);
    unitLayout->addLayout(unitButtons);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(units, 1);
    layout->addLayout(ClosingButtonRow({OkBtn, CancelBtn}));
    resize(460, 440);

    connect(AddInputBtn, &QPushButton::clicked, this, &TParmPropDlg::AddInputBtnClick);
    connect(DelInputBtn, &QPushButton::clicked, this, &TParmPropDlg::DelInputBtnClick);
    connect(upBtn, &QPushButton::clicked, this, &TParmPropDlg::upBtnClick);
    connect(downBtn, &QPushButton::clicked, this, &TParmPropDlg::downBtnClick);
    connect(OkBtn, &QPushButton::clicked, this, &TParmPropDlg::OkBtnClick);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(UnitEdit, &QLineEdit::textChanged, this, &TParmPropDlg::UnitEditChange);
    connect(UnitGrid, &QTreeWidget::currentItemChanged, this, &TParmPropDlg::UnitGridChange);
    connect(UnitGrid, &QTreeWidget::itemChanged, this, &TParmPropDlg::UnitCellChanged);

    const TParameterRecord record = editor_.Load(parameterId);
    // The registration row has to exist before the unit text is set and before any alternative is
    // added: UnitEditChange writes into row 0, and AddUnitRow tells the rows apart by their
    // number. Factor 1 and offset 0 leave a value unchanged.
    AddUnitRow({QString(), 1, 0});
    if (parameterId > 0) {
        idEdit->setText(QString::number(parameterId));
        nameEdit->setText(record.name);
        codeEdit->setText(record.code);
        descEdit->setText(record.description);
    }
    UnitEdit->setText(record.unit);
    // Setting an empty text on an empty field emits no textChanged, so a new parameter would miss
    // the suffix in row 0 without this direct call.
    UnitEditChange();
    for (const TParameterUnit& unit : record.alternatives) {
        AddUnitRow(unit);
    }
    // Comes last because the row of an alternative exists only after the loop.
    FocusRow(record.displayRow);
}

void TParmPropDlg::AddUnitRow(const TParameterUnit& unit) {
    // Filling the cells would otherwise send itemChanged to UnitCellChanged for a row that is
    // still being built.
    const QSignalBlocker blocker(UnitGrid);
    auto* item = new QTreeWidgetItem(UnitGrid);
    item->setText(kUnitColumn, unit.unit);
    item->setText(kFactorColumn, EditNumberText(unit.factor));
    item->setText(kOffsetColumn, EditNumberText(unit.offset));
    // The new item is already counted here. The first one sees a count of 1 and stays read-only,
    // since its unit is edited in UnitEdit and its factor and offset are fixed; later ones see 2
    // or more.
    if (UnitGrid->topLevelItemCount() > 1) {
        item->setFlags(item->flags() | Qt::ItemIsEditable);
    }
}

int TParmPropDlg::FocusedRow() const {
    QTreeWidgetItem* current = UnitGrid->currentItem();
    return current ? UnitGrid->indexOfTopLevelItem(current) : -1;
}

// The direct call refreshes buttons and display unit even when the row was already current and no
// signal is sent.
void TParmPropDlg::FocusRow(int row) {
    UnitGrid->setCurrentItem(UnitGrid->topLevelItem(row));
    UnitGridChange();
}

void TParmPropDlg::UnitGridChange() {
    const int row = FocusedRow();
    const int last = UnitGrid->topLevelItemCount() - 1;
    // Row 1 is the first alternative and may not move above the registration row. With rows 0 to
    // 3, Up works on 2 and 3, Down on 1 and 2, and Delete on 1 to 3.
    upBtn->setEnabled(row > 1);
    downBtn->setEnabled(row > 0 && row < last);
    DelInputBtn->setEnabled(row > 0);
    // Row 0 takes the text from UnitEdit because its own cell carries the suffix. With no focus
    // (-1) the field keeps its last text.
    if (row == 0) {
        DispUnitEdit->setText(UnitEdit->text());
    } else if (row > 0) {
        DispUnitEdit->setText(UnitGrid->topLevelItem(row)->text(kUnitColumn));
    }
}

void TParmPropDlg::UnitEditChange() {
    if (QTreeWidgetItem* registration = UnitGrid->topLevelItem(0)) {
        const QSignalBlocker blocker(UnitGrid);
        registration->setText(kUnitColumn, UnitEdit->text() + kRegistrationSuffix);
    }
    if (FocusedRow() == 0) {
        DispUnitEdit->setText(UnitEdit->text());
    }
}

// Renaming the focused alternative changes the display unit at once. Edits in other rows or in the
// factor and offset columns do not concern that field.
void TParmPropDlg::UnitCellChanged(QTreeWidgetItem* item, int column) {
    if (column == kUnitColumn && item == UnitGrid->currentItem() && FocusedRow() > 0) {
        DispUnitEdit->setText(item->text(kUnitColumn));
    }
}

void TParmPropDlg::AddInputBtnClick() {
    // The number is the row count after the addition: with only the registration row present the
    // first name is "Alt. Unit 2". Names can repeat after a deletion, as the count drops again.
    AddUnitRow({QStringLiteral("Alt. Unit %1").arg(UnitGrid->topLevelItemCount() + 1), 1, 0});
    // The focus does not move to the new row, but a focused last alternative can now go down, so
    // the buttons need a refresh.
    UnitGridChange();
}

void TParmPropDlg::DelInputBtnClick() {
    const int row = FocusedRow();
    if (row > 0) {
        // Taking an item out of the tree hands its ownership to the caller, so it must be deleted
        // here.
        delete UnitGrid->takeTopLevelItem(row);
        UnitGridChange();
    }
}

void TParmPropDlg::upBtnClick() {
    const int row = FocusedRow();
    if (row >= 2) {
        QTreeWidgetItem* item = UnitGrid->takeTopLevelItem(row);
        UnitGrid->insertTopLevelItem(row - 1, item);
        // Taking the item out moved the focus to another row. It has to return to the moved unit,
        // or a different display unit would be saved.
        FocusRow(row - 1);
    }
}

void TParmPropDlg::downBtnClick() {
    const int row = FocusedRow();
    if (row > 0 && row < UnitGrid->topLevelItemCount() - 1) {
        // The row below is moved up instead of the focused one down. With focus on row 1 of 0 to
        // 2, row 2 is taken and inserted at 1, and the focused unit ends up in row 2.
        QTreeWidgetItem* below = UnitGrid->takeTopLevelItem(row + 1);
        UnitGrid->insertTopLevelItem(row, below);
        FocusRow(row + 1);
    }
}

// The text fields are read before the numbers, so the record can go through the name check even
// when this returns false. The alternatives then end before the faulty row.
bool TParmPropDlg::ReadRecord(TParameterRecord& record, QString* error) const {
    record.id = parameterId_;
    record.name = nameEdit->text();
    record.code = codeEdit->text();
    record.unit = UnitEdit->text();
    record.description = descEdit->text();
    record.displayRow = std::max(FocusedRow(), 0);
    record.alternatives.clear();
    // Starts at 1 because the registration unit is not an alternative; grid row n becomes
    // alternative n, as displayRow expects.
    for (int row = 1; row < UnitGrid->topLevelItemCount(); ++row) {
        const QTreeWidgetItem* item = UnitGrid->topLevelItem(row);
        TParameterUnit unit{item->text(kUnitColumn), 1, 0};
        for (const auto& [column, value] : {std::pair{kFactorColumn, &unit.factor}, {kOffsetColumn, &unit.offset}}) {
            if (!ReadEditNumber(item->text(column), value)) {
                *error = QStringLiteral("'%1' is not a valid floating point value").arg(item->text(column));
                return false;
            }
        }
        record.alternatives.append(unit);
    }
    return true;
}

void TParmPropDlg::OkBtnClick() {
    // The focused row is what gets saved as the display unit, so without one the registration unit
    // is chosen visibly first.
    if (FocusedRow() < 0) {
        FocusRow(0);
    }
    TParameterRecord record;
    QString error;
    const bool numbersRead = ReadRecord(record, &error);
    const TFailedCheck failure = TParameterEditor::Check(record);
    ShowFailedCheck(this, failure);
    // A missing name is reported before a bad number, although the numbers were read earlier. Each
    // failure returns without accept, so the dialog stays open with the user's input.
    if (failure.Failed()) {
        return;
    }
    if (!numbersRead) {
        Prompt().ShowMessage(this, error);
        return;
    }
    if (!editor_.Save(record, &error)) {
        Prompt().ShowMessage(this, error);
        return;
    }
    accept();
}
