/*
 * Lets the user edit one name table in a grid of 64 rows. The constructor loads the table and
 * fills the grid; from then on the grid's texts are the working copy, and OK and Export both read
 * them back through Rows and BuildItems, which marks a refused cell. Beside the grid the dialog
 * holds what the grid does not show: the extra columns of each row, the items past the last row
 * and the stored type. Import replaces the grid's content, and the database is written only on OK.
 */
#include "desktop/tagconfig/tables/name_table_prop_dlg.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "desktop/mainwindow/shell/user_prompt.h"
#include "desktop/tagconfig/common/check_marks.h"
#include "desktop/tagconfig/common/dialog_widgets.h"
#include "desktop/tagconfig/tables/table_files.h"

namespace {

const QString kNameTableFolderKey = QStringLiteral("nametable");

QString NameCellText(const QTableWidget* grid, int row, int column) {
    const QTableWidgetItem* item = grid->item(row, column);
    return item ? item->text() : QString();
}

}  // namespace

TNameTablePropDlg::TNameTablePropDlg(QWidget* owner, TVardelDatabase* connection, int tableId)
    : QDialog(owner), editor_(connection) {
    // A negative id becomes 0; Load treats both as a new table.
    target_.id = std::max(tableId, 0);
    setWindowTitle(QStringLiteral("Name table"));
    nameEdit = NewNamedEdit(this, "nameEdit", kTableNameLength);
    TypeBox = new QComboBox(this);
    TypeBox->setObjectName(QStringLiteral("TypeBox"));
    TypeBox->addItems({QStringLiteral("Standard (Convert ranges of values to names)"),
                       QStringLiteral("Discrete (Convert single values to names)"),
                       QStringLiteral("Flags (Combine bits in hexadecimal  notation to names)")});
    NameList = new QTableWidget(kNameTableRows, kNameListName + 1, this);
    NameList->setObjectName(QStringLiteral("NameList"));
    NameList->setHorizontalHeaderLabels({QStringLiteral("Flags"), QStringLiteral("Value"),
                                         QStringLiteral("From value"), QStringLiteral("To Value"),
                                         QStringLiteral("Code"), QStringLiteral("Name")});
    NameList->horizontalHeader()->setStretchLastSection(true);
    // Row numbers carry meaning: they index extras_ and, for Flags, stand for a bit. Sorting would
    // break both.
    NameList->setSortingEnabled(false);
    Label1 =
        new QLabel(QStringLiteral("This table can be used to specify textual representations of measured "
                                  "values, e.g. South for a value within 165\u00B0 to 195\u00B0"),
                   this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setWordWrap(true);
    ImportBtn = NewNamedButton(this, "ImportBtn", QStringLiteral("Import ..."));
    ExportBtn = NewNamedButton(this, "ExportBtn", QStringLiteral("Export ..."));
    OkBtn = NewNamedButton(this, "OkBtn", QStringLiteral("&OK"));
    OkBtn->setDefault(true);
    CancelBtn = NewNamedButton(this, "CancelBtn", QStringLiteral("&Cancel"));

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Name"), nameEdit);
    form->addRow(QStringLiteral("Type"), TypeBox);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(ImportBtn);
    buttons->addWidget(ExportBtn);
    buttons->addStretch();
    buttons->addWidget(OkBtn);
    buttons->addWidget(CancelBtn);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Label1);
    layout->addLayout(form);
    layout->addWidget(NameList, 1);
    layout->addLayout(buttons);
    resize(640, 560);

    // FormCreate
    const TNameTableRecord record = editor_.Load(tableId);
    nameEdit->setText(record.name);
    // Kept apart from TypeBox, which shows a type 2 as Standard; saving the box's type would turn
    // it into 0.
    storedType_ = record.type;
    hiddenItems_ = record.hiddenItems;
    TypeBox->setCurrentIndex(TNameTableEditor::PositionOfType(record.type));
    SetRows(record.rows);
    TypeBoxChange();

    // Connected after the first setCurrentIndex, so filling the dialog does not overwrite
    // storedType_. A stored 2 is kept until the user moves the box to another position.
    connect(TypeBox, &QComboBox::currentIndexChanged, this, [this] {
        storedType_ = GridType();
        TypeBoxChange();
    });
    connect(ImportBtn, &QPushButton::clicked, this, &TNameTablePropDlg::ImportBtnClick);
    connect(ExportBtn, &QPushButton::clicked, this, &TNameTablePropDlg::ExportBtnClick);
    connect(OkBtn, &QPushButton::clicked, this, &TNameTablePropDlg::OkBtnClick);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
}

int TNameTablePropDlg::GridType() const {
    return TNameTableEditor::TypeOfPosition(TypeBox->currentIndex());
}

// Only visibility changes: texts in hidden columns stay and show again when the type is switched
// back. BuildItems picks the cells that count for the current kind.
void TNameTablePropDlg::TypeBoxChange() {
    const int type = GridType();
    NameList->setColumnHidden(kNameListFlags, type != kFlagsNameTable);
    NameList->setColumnHidden(kNameListValue, type != kDiscreteNameTable);
    NameList->setColumnHidden(kNameListFrom, type != kStandardNameTable);
    NameList->setColumnHidden(kNameListTo, type != kStandardNameTable);
    NameList->setColumnHidden(kNameListCode, type == kFlagsNameTable);
}

// Rebuilds the cells and extras_ together, so that an index into extras_ is a grid row. Rows
// missing from a shorter list get default cells, as value() does not fail past the end.
void TNameTablePropDlg::SetRows(const QList<TNameTableCells>& rows) {
    extras_.clear();
    for (int row = 0; row < kNameTableRows; ++row) {
        const TNameTableCells& cells = rows.value(row);
        // Must keep the order of TNameTableColumn, whose values index it below.
        const QString texts[] = {
            TNameTableEditor::FlagsText(row), cells.value, cells.from, cells.to, cells.code, cells.name};
        for (int column = kNameListFlags; column <= kNameListName; ++column) {
            auto* item = new QTableWidgetItem(texts[column]);
            if (column == kNameListFlags) {
                item->setFlags(item->flags() & ~Qt::ItemIsEditable);
            }
            // The grid owns the new item and deletes the one it held here.
            NameList->setItem(row, column, item);
        }
        extras_.append(cells.extras);
    }
}

QList<TNameTableCells> TNameTablePropDlg::Rows() const {
    QList<TNameTableCells> rows;
    for (int row = 0; row < kNameTableRows; ++row) {
        // The Flags text is not read back, since its value follows from the row number.
        rows.append({NameCellText(NameList, row, kNameListValue), NameCellText(NameList, row, kNameListFrom),
                     NameCellText(NameList, row, kNameListTo), NameCellText(NameList, row, kNameListCode),
                     NameCellText(NameList, row, kNameListName), extras_.value(row)});
    }
    return rows;
}

// Clears the earlier marks first, so at most one cell is red. A negative row only clears.
void TNameTablePropDlg::MarkCell(int row, int column) {
    for (int r = 0; r < NameList->rowCount(); ++r) {
        for (int c = 0; c < NameList->columnCount(); ++c) {
            if (QTableWidgetItem* item = NameList->item(r, c)) {
                item->setData(Qt::BackgroundRole, QVariant());
            }
        }
    }
    if (row < 0) {
        return;
    }
    if (QTableWidgetItem* item = NameList->item(row, column)) {
        item->setBackground(Qt::red);
        // Focused but not selected, so the mark stays visible.
        NameList->clearSelection();
        NameList->setCurrentItem(item, QItemSelectionModel::NoUpdate);
        NameList->scrollToItem(item);
    }
}

// Marks the cell before the message appears, so the user can see what it is about. A failure
// without a message, a name in a Flags row past 32, shows only as the mark.
bool TNameTablePropDlg::BuildItems(bool forExport, QList<TNameTableItem>* items) {
    TNameRowFailure failure;
    const bool built = TNameTableEditor::BuildItems(GridType(), Rows(), forExport, items, &failure);
    MarkCell(built ? -1 : failure.row, failure.column);
    if (!built && !failure.message.isEmpty()) {
        Prompt().ShowError(this, failure.message);
    }
    return built;
}

void TNameTablePropDlg::OkBtnClick() {
    ShowFailedCheck(this, {});
    if (nameEdit->text().isEmpty()) {
        ShowFailedCheck(this, {QString(), QStringLiteral("nameEdit")});
        return;
    }
    // Every row is turned into its item before the transaction begins, so no message
    // waits for the user while the database is locked.
    QList<TNameTableItem> items;
    if (!BuildItems(false, &items)) {
        return;
    }
    // Items beyond the grid do not count here; a grid row has to make at least one.
    if (items.isEmpty()) {
        Prompt().ShowMessage(this, QStringLiteral("At least one entry must be specified!"));
        return;
    }
    QString error;
    // The items past the grid are appended as they were read, because the save replaces the stored
    // items and would otherwise lose them. On failure the dialog stays open with the typed rows
    // intact.
    if (!editor_.Save(nameEdit->text(), storedType_, items + hiddenItems_, target_, &error)) {
        Prompt().ShowError(this, error);
        return;
    }
    accept();
}

void TNameTablePropDlg::ImportBtnClick() {
    QStringList lines;
    if (!ImportTableFile(this, kNameTableFolderKey, &lines)) {
        return;
    }
    // The file's items replace the table's, those beyond the grid too.
    hiddenItems_.clear();
    MarkCell(-1, 0);
    // The lines are read by the type now chosen in the box: for Flags the first number picks the
    // row, otherwise the place in the file does.
    SetRows(TNameTableEditor::ImportRows(GridType(), lines));
}

// Exports the grid as typed at this moment, saved or not. A refused row ends the export before
// SaveTableFile is called.
void TNameTablePropDlg::ExportBtnClick() {
    const QString file = AskTableExportFile(this, kNameTableFolderKey);
    if (file.isEmpty()) {
        return;
    }
    QList<TNameTableItem> items;
    if (!BuildItems(true, &items)) {
        return;
    }
    SaveTableFile(this, file, TNameTableEditor::ExportLines(items));
}
