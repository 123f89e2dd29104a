/*
 * Keeps the timestamp and tag column grids of the import wizard in step with the file settings and
 * the database. Example, name, code and unit texts are cut from the interim lines through Reader,
 * and the choice of a tag brings in its conversion settings by a query. The button handlers add,
 * delete and swap rows and then refresh the button states through TagListChange. Code that writes
 * to cells sets filling_ first, as the cellChanged handlers would otherwise treat the new text as
 * an edit.
 */
#include <QPushButton>
#include <QTableWidget>

#include "datastore/sql/connection.h"
#include "datastore/sql/dialect.h"
#include "datastore/sql/query.h"
#include "datastore/sql/query_params.h"
#include "desktop/datatools/import/import_dlg.h"
#include "desktop/mainwindow/shell/user_prompt.h"

// Rows count from 1, so row 3 reads InterimLines[2]. Row 0, meaning no such row, and rows past the
// end give an empty text.
QString TImportDlg::RowField(int lineRow, int position, int length) const {
    if (lineRow < 1 || lineRow > InterimLines.size())
        return QString();
    return Reader.Field(InterimLines[lineRow - 1], position, length);
}

void TImportDlg::RefreshTagRow(int row) {
    if (row < 0 || row >= TagGrid->rowCount() || !ImportProperties)
        return;
    const FileProperties& p = *ImportProperties;
    const auto cell = [this, row](int column) {
        const QTableWidgetItem* item = TagGrid->item(row, column);
        return item ? item->text() : QString();
    };
    const int position = cell(PositionColumn).toInt();
    const int length = cell(LengthColumn).toInt();
    // The old value is put back at the end instead of false, so a caller that is filling the grid
    // itself stays protected.
    const bool wasFilling = filling_;
    filling_ = true;
    const auto set = [this, row](int column, const QString& text) {
        if (QTableWidgetItem* item = TagGrid->item(row, column))
            item->setText(text);
    };
    // A header text is replaced only if the file has that header row; otherwise the text the user
    // typed stays.
    if (p.NamesRow > 0)
        set(NameColumn, RowField(p.NamesRow, position, length));
    if (p.CodesRow > 0)
        set(CodeColumn, RowField(p.CodesRow, position, length));
    if (p.UnitsRow > 0)
        set(UnitColumn, RowField(p.UnitsRow, position, length));
    set(ExampleColumn, Reader.Field(FirstRecordText, position, length));
    filling_ = wasFilling;
}

void TImportDlg::ApplyTagRowEditing(int row) {
    const FileProperties& p = *ImportProperties;
    // Changes the editable bit and leaves the other flags alone. Setting flags also reports a cell
    // change, which is why filling_ is set below.
    const auto editable = [this, row](int column, bool on) {
        if (QTableWidgetItem* item = TagGrid->item(row, column))
            item->setFlags(on ? item->flags() | Qt::ItemIsEditable : item->flags() & ~Qt::ItemIsEditable);
    };
    const bool wasFilling = filling_;
    filling_ = true;
    // Names, codes and units read from header rows are not typed in.
    editable(NameColumn, p.NamesRow == 0);
    // A names row locks the code as well, even without a codes row. AddInputBtnClick uses the same
    // pair of conditions for its default code.
    editable(CodeColumn, p.CodesRow == 0 && p.NamesRow == 0);
    editable(UnitColumn, p.UnitsRow == 0);
    filling_ = wasFilling;
}

void TImportDlg::ShowTimestampExamples() {
    const auto position = [this](int row) {
        const QTableWidgetItem* item = TimestampGrid->item(row, 1);
        // A cell without an item counts as position 1.
        return item ? item->text().toInt() : 1;
    };
    QString dateText;
    QString timeText;
    const int datePosition = position(0);
    const int timePosition = position(1);
    Reader.TimestampFields(FirstRecordText, datePosition, timePosition, dateText, timeText);
    const bool wasFilling = filling_;
    filling_ = true;
    TimestampGrid->item(0, 2)->setText(dateText);
    // With equal positions date and time share one field, so both rows show the same text. The two
    // example items must exist by now.
    TimestampGrid->item(1, 2)->setText(datePosition == timePosition ? dateText : timeText);
    filling_ = wasFilling;
}

int TImportDlg::FocusedTagRow() const {
    return TagGrid->currentRow();
}

// With three rows and the focus on row 0, Up is off and Down and Delete are on. A current row of
// -1, no focus, turns all three off. Callers also call this directly, because the row count can
// change while the current cell does not.
void TImportDlg::TagListChange() {
    const int row = FocusedTagRow();
    const int count = TagGrid->rowCount();
    const bool focused = row >= 0 && row < count;
    UpBtn->setEnabled(focused && row > 0);
    DownBtn->setEnabled(focused && row < count - 1);
    DelInputBtn->setEnabled(focused);
}

void TImportDlg::AddInputBtnClick() {
    const int count = TagGrid->rowCount();
    // A new tag goes one position after the last row and copies its length: after column 4 comes
    // column 5. The first tag follows the time column, so time in column 2 gives 3.
    int position = 1;
    int length = 8;
    if (count > 0) {
        position = TagGrid->item(count - 1, PositionColumn)->text().toInt() + 1;
        length = TagGrid->item(count - 1, LengthColumn)->text().toInt();
    } else if (const QTableWidgetItem* time = TimestampGrid->item(1, 1)) {
        position = time->text().toInt() + 1;
    }
    const FileProperties& p = *ImportProperties;
    const int number = count + 1;
    // The third row gets the name "Tag 03". With a names row the text stays empty here and
    // RefreshTagRow fills it from the file.
    const QString name = p.NamesRow == 0 ? QString::asprintf("Tag %02d", number) : QString();
    const QString code = p.NamesRow == 0 && p.CodesRow == 0 ? QString::asprintf("TAG %02d", number) : QString();
    TagProperties tag(0, QString(), position, length, name, code, QString(), 1, 0, 0, 0);
    TagGrid->insertRow(count);
    // The row is filled first, because the two calls after it skip cells that have no item.
    SetTagRow(count, tag);
    ApplyTagRowEditing(count);
    RefreshTagRow(count);
    TagGrid->setCurrentCell(count, TagColumn);
    TagListChange();
}

void TImportDlg::DelInputBtnClick() {
    const int row = FocusedTagRow();
    if (row < 0)
        return;
    const int last = TagGrid->rowCount() - 1;
    // Deleting the last of five rows, row 4, moves the focus to row 3. Deleting the only row
    // leaves -1, and no cell is selected.
    int focus = -1;
    if (row == last)
        focus = row - 1;
    else
        focus = row;  // the row below moves up into this place
    TagGrid->removeRow(row);
    if (focus >= 0 && focus < TagGrid->rowCount())
        TagGrid->setCurrentCell(focus, TagColumn);
    TagListChange();
}

void TImportDlg::MoveTagRow(int from, int to) {
    if (from < 0 || to < 0 || from >= TagGrid->rowCount() || to >= TagGrid->rowCount())
        return;
    filling_ = true;
    for (int column = 0; column < TagColumnCount; ++column) {
        // Both items are taken out before either is put back, since setItem deletes an item still
        // in its place. Texts, flags and check marks move with the items.
        QTableWidgetItem* a = TagGrid->takeItem(from, column);
        QTableWidgetItem* b = TagGrid->takeItem(to, column);
        TagGrid->setItem(from, column, b);
        TagGrid->setItem(to, column, a);
    }
    filling_ = false;
    TagGrid->setCurrentCell(to, TagGrid->currentColumn() < 0 ? 0 : TagGrid->currentColumn());
    TagListChange();
}

void TImportDlg::upBtnClick() {
    // On the top row the target is -1, which MoveTagRow rejects; the same holds for no focus.
    MoveTagRow(FocusedTagRow(), FocusedTagRow() - 1);
}

void TImportDlg::downBtnClick() {
    const int row = FocusedTagRow();
    if (row >= 0 && row < TagGrid->rowCount() - 1)
        MoveTagRow(row, row + 1);
}

void TImportDlg::TagTagColPropertiesEditValueChanged(int row) {
    const QTableWidgetItem* tagItem = TagGrid->item(row, TagColumn);
    const int tagId = tagItem ? NumberedEntryId(tagEntries_, tagItem->text()) : 0;
    // An empty or unknown tag leaves the settings of the row as they are.
    if (tagId < 1)
        return;
    try {
        TADOQuery query(connection_);
        query.ReadOnlyForwardOnly = true;
        // OFFSET is a keyword in several SQL dialects, so the column name goes through SqlName.
        // The fields are read below by their order in this list.
        query.SetSQL(QStringLiteral("SELECT FACTOR, %1, FACTORMODE, CNVTABLEID FROM TAGS WHERE TAGID=:tagId")
                         .arg(SqlName(connection_->Dialect, QStringLiteral("OFFSET"))));
        SetQueryParam(query.Parameters, QStringLiteral("tagId"), tagId, false, 0);
        query.Open();
        if (query.Eof())
            return;
        const bool wasFilling = filling_;
        filling_ = true;
        // Fifteen digits show 0.1 as 0.1, where seventeen would show 0.10000000000000001.
        TagGrid->item(row, FactorColumn)->setText(QString::number(query.Fields(0)->AsFloat(), 'g', 15));
        TagGrid->item(row, OffsetColumn)->setText(QString::number(query.Fields(1)->AsFloat(), 'g', 15));
        TagGrid->item(row, ReciprokeColumn)->setCheckState(query.Fields(2)->AsInteger() > 0 ? Qt::Checked : Qt::Unchecked);
        TagGrid->item(row, ConversionColumn)->setText(NumberedEntryText(conversionEntries_, query.Fields(3)->AsInteger()));
        filling_ = wasFilling;
    } catch (const std::exception& error) {
        Prompt().ShowError(this, QString::fromUtf8(error.what()));
    }
}
