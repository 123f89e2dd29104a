// The tag dialog's input grid, setpoint grid, product link and list buttons.
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <exception>

#include "datastore/sql/query.h"
#include "desktop/mainwindow/shell/user_prompt.h"
#include "desktop/tagconfig/parameters/parameters_dlg.h"
#include "desktop/tagconfig/pickers/tag_selector_dlg.h"
#include "desktop/tagconfig/tables/tables_dlg.h"
#include "desktop/tagconfig/tagdialog/setpoint_kinds.h"
#include "desktop/tagconfig/tagdialog/tag_prop_dlg.h"

namespace {

// Column 0 of an input row holds the tag id as text, and the tag type is kept beside it under this
// role because no grid column shows it. Code that fills or replaces an input row has to set it
// too.
constexpr int kTagDialogInputTypeRole = Qt::UserRole;

// Gives -1 when nothing is focused, which the callers below treat as "no row".
int TagGridFocusedRow(const QTreeWidget* grid) {
    return grid->currentItem() ? grid->indexOfTopLevelItem(grid->currentItem()) : -1;
}

// Puts the row `moved` before the row `before` and focuses the row `focused` (by its
// index before the move).
void TagGridPutRowBefore(QTreeWidget* grid, int moved, int before, int focusedRowOf) {
    // The focused item is held as a pointer because taking a row out shifts the indexes behind it.
    QTreeWidgetItem* focused = grid->topLevelItem(focusedRowOf);
    QTreeWidgetItem* item = grid->takeTopLevelItem(moved);
    // Once the row is out, rows behind it sit one index lower. Moving row 1 before row 3 therefore
    // inserts at 2, while moving row 2 before row 1 inserts at 1.
    grid->insertTopLevelItem(moved < before ? before - 1 : before, item);
    // Taking out the current item makes the grid choose another one, so the focus is put back
    // explicitly.
    grid->setCurrentItem(focused);
}

// Sets the four buttons from the focused row. With three rows, row 0 allows down only, row 1
// allows both and row 2 allows up only; change and remove need just a focused row. On an empty
// grid the row is -1 and all four go off.
void TagGridSetButtons(const QTreeWidget* grid, QPushButton* up, QPushButton* down, QPushButton* change,
                    QPushButton* remove) {
    const int row = TagGridFocusedRow(grid);
    up->setEnabled(row > 0);
    down->setEnabled(row >= 0 && row < grid->topLevelItemCount() - 1);
    change->setEnabled(row >= 0);
    remove->setEnabled(row >= 0);
}

// The up and down buttons; true when a row moved.
bool TagGridMoveFocusedUp(QTreeWidget* grid) {
    const int row = TagGridFocusedRow(grid);
    // Covers both no focus (-1) and the top row (0), which has nowhere to go.
    if (row <= 0) {
        return false;
    }
    TagGridPutRowBefore(grid, row, row - 1, row);
    return true;
}

// Serves the down buttons by lifting the next row over the focused one. With A, B, C and the focus
// on A, B is taken from row 1 and inserted at row 0, giving B, A, C with A still focused, now at
// row 1.
bool TagGridMoveBelowUp(QTreeWidget* grid) {
    const int row = TagGridFocusedRow(grid);
    if (row < 0 || row >= grid->topLevelItemCount() - 1) {
        return false;
    }
    TagGridPutRowBefore(grid, row + 1, row, row);
    return true;
}

// The Ctrl+arrow moves; true when a row moved.
bool TagGridMoveByCtrlKey(QTreeWidget* grid, int key, Qt::KeyboardModifiers modifiers) {
    const int row = TagGridFocusedRow(grid);
    // A grid that sorts itself decides its own row order, so moves by hand are refused there.
    if (!(modifiers & Qt::ControlModifier) || row < 0 || grid->isSortingEnabled()) {
        return false;
    }
    // The call comes on key release, after the grid has had the key press and could move its focus
    // by the arrow. So the row below the focus is the one lifted, and it gets the focus: with A
    // focused in A, B, C the result is B, A, C with B focused.
    if (key == Qt::Key_Up && row < grid->topLevelItemCount() - 1) {
        TagGridPutRowBefore(grid, row + 1, row, row + 1);
        return true;
    }
    // The mirror case: the focused row goes up and the row it passes gets the focus. With B
    // focused in A, B, C the result is B, A, C with A focused at row 1.
    if (key == Qt::Key_Down && row > 0) {
        TagGridPutRowBefore(grid, row, row - 1, row - 1);
        return true;
    }
    return false;
}

// "TAGID NOT IN(own id,ids...)" over the grid's id column, leaving out one row.
QString TagIdNotInFilter(int ownId, const QTreeWidget* grid, int idColumn, int skippedRow) {
    // Starting with the own id keeps the tag from being linked to itself and means the SQL list is
    // not empty even without grid rows.
    QStringList ids{QString::number(ownId)};
    // A null grid is allowed and leaves just the own id in the list.
    for (int row = 0; grid && row < grid->topLevelItemCount(); ++row) {
        // A skippedRow of -1 matches no row, so every id is listed.
        if (row != skippedRow) {
            ids << grid->topLevelItem(row)->text(idColumn);
        }
    }
    // With own id 12, grid ids 5 and 8 and row 1 skipped, this gives "TAGID NOT IN(12,5)".
    return QStringLiteral("TAGID NOT IN(") + ids.join(QLatin1Char(',')) + QLatin1Char(')');
}

}  // namespace

// Routes key releases of the two grids to their handlers. The event is then passed to the base
// class rather than swallowed, so the grids still do their own key handling.
bool TTagPropDlg::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyRelease) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (watched == inputGrid) {
            inputGridKeyUp(key->key(), key->modifiers());
        } else if (watched == spGrid) {
            spGridKeyUp(key->key(), key->modifiers());
        }
    }
    return QDialog::eventFilter(watched, event);
}

// Both ids go to the picker as pointers, so what it writes there reaches the caller directly. The
// result only tells whether the dialog was accepted; PickTagRow checks the id separately.
bool TTagPropDlg::PickTag(int* pickLocationId, int* chosenId, const QString& filter) {
    TTagSelectorDlg picker(this, connection, pickLocationId, chosenId, filter, locationTree, nullptr, false, false);
    return DialogRunner().Exec(picker) == QDialog::Accepted;
}

// Reads the texts of one tag for a grid row. The outputs may be partly filled when this returns
// false, so callers use them only after true.
bool TTagPropDlg::ReadPickedTag(int pickedId, QStringList* texts, int* tagType) {
    try {
        TADOQuery query(connection);
        // The joins require a matching parameter and location; a tag lacking either gives no row
        // and counts as not found.
        query.SetSQL(QStringLiteral("SELECT TAGCODE, TAGTYPE, TAGNAME, UNIT, LOCNAME FROM TAGS, PARAMS, LOCATIONS "
                                    "WHERE PARAMS.PARID=TAGS.PARID AND LOCATIONS.LOCID=TAGS.LOCID AND TAGID=") +
                     QString::number(pickedId));
        query.Open();
        if (query.IsEmpty()) {
            return false;
        }
        *tagType = query.FieldByName(QStringLiteral("TAGTYPE"))->AsInteger();
        *texts = {QString::number(pickedId)};
        // The order id, code, name, unit, location matches columns 0 to 4 of the input grid. The
        // setpoint grid has the same order shifted by one, so a change here must be made in both
        // grids.
        for (const char* column : {"TAGCODE", "TAGNAME", "UNIT", "LOCNAME"}) {
            *texts << query.FieldByName(QLatin1String(column))->AsString();
        }
        return true;
    } catch (const std::exception&) {
        // A database error is reported like a missing tag, and the callers then leave their grid
        // row as it was.
        return false;
    }
}

// Appends the stored inputs in ORDERNR order without clearing the grid first. The id passed in is
// the positive source id, while tagId is negative for a clone. A database error is left to
// FormCreate, which shows it.
void TTagPropDlg::LoadInputs(int id) {
    TADOQuery query(connection);
    query.SetSQL(QStringLiteral("SELECT TAGS.TAGID, TAGTYPE, TAGCODE, TAGNAME, LOCNAME, UNIT FROM PARAMS, "
                                "LOCATIONS, TAGS, InputTags WHERE PARAMS.PARID=TAGS.PARID AND "
                                "LOCATIONS.LOCID=TAGS.LOCID AND TAGS.TAGID=INPUTTAGID AND INPUTTAGS.TAGID=") +
                 QString::number(id) + QStringLiteral(" ORDER BY INPUTTAGS.ORDERNR"));
    query.Open();
    for (; !query.Eof(); query.Next()) {
        const QString inputId = query.FieldByName(QStringLiteral("TAGID"))->AsString();
        auto* item = new QTreeWidgetItem(inputGrid, {inputId, query.FieldByName(QStringLiteral("TAGCODE"))->AsString(),
                                                     query.FieldByName(QStringLiteral("TAGNAME"))->AsString(),
                                                     query.FieldByName(QStringLiteral("UNIT"))->AsString(),
                                                     query.FieldByName(QStringLiteral("LOCNAME"))->AsString()});
        item->setData(0, kTagDialogInputTypeRole, query.FieldByName(QStringLiteral("TAGTYPE"))->AsInteger());
        // Only an existing tag records its input ids as loaded. For a clone the rows are shown,
        // but they belong to the source tag.
        if (tagId > 0) {
            loadedInputIds << inputId;
        }
    }
    inputGridChange();
    CalcRecentBoxClick();
}

// Fills the setpoint grid in ORDERNR order, with the kind as text in column 0 and the tag id in
// column 1. SetpointFilter and SpChangeBtnClick rely on that layout.
void TTagPropDlg::LoadSetpoints(int id) {
    TADOQuery query(connection);
    query.SetSQL(QStringLiteral("SELECT TAGS.TAGID, SETPOINTTYPE, TAGCODE, TAGNAME, LOCNAME, UNIT FROM PARAMS, "
                                "LOCATIONS, TAGS, SETPOINTTAGS WHERE PARAMS.PARID=TAGS.PARID AND "
                                "LOCATIONS.LOCID=TAGS.LOCID AND TAGS.TAGID=SETPOINTTAGID AND SETPOINTTAGS.TAGID=") +
                 QString::number(id) + QStringLiteral(" ORDER BY SETPOINTTAGS.ORDERNR"));
    query.Open();
    // Grid signals are held back while rows are added, so that filling the grid does not look like
    // an edit by the user.
    const QSignalBlocker blocker(spGrid);
    for (; !query.Eof(); query.Next()) {
        auto* item = new QTreeWidgetItem(
            spGrid, {SetpointKindText(query.FieldByName(QStringLiteral("SETPOINTTYPE"))->AsInteger()),
                     query.FieldByName(QStringLiteral("TAGID"))->AsString(),
                     query.FieldByName(QStringLiteral("TAGCODE"))->AsString(),
                     query.FieldByName(QStringLiteral("TAGNAME"))->AsString(),
                     query.FieldByName(QStringLiteral("UNIT"))->AsString(),
                     query.FieldByName(QStringLiteral("LOCNAME"))->AsString()});
        // Tree items are not editable by default. The flag applies to the whole row, not to a
        // single column.
        item->setFlags(item->flags() | Qt::ItemIsEditable);
    }
    // With the signals blocked nothing else updates the buttons, so it is done here.
    spGridChange();
}

void TTagPropDlg::LoadProductLink(int id) {
    TADOQuery query(connection);
    query.SetSQL(QStringLiteral("SELECT PRODUCTTAGID, TAGCODE, TAGNAME FROM TAGS, DensityTags WHERE "
                                "TAGS.TAGID=PRODUCTTAGID AND DENSITYTAGID=") +
                 QString::number(id));
    query.Open();
    // Without a stored link, or with an id of zero or less, the product fields keep their initial
    // state.
    if (query.IsEmpty() || query.FieldByName(QStringLiteral("PRODUCTTAGID"))->AsInteger() <= 0) {
        return;
    }
    productTagId = query.FieldByName(QStringLiteral("PRODUCTTAGID"))->AsInteger();
    productBox->setEnabled(true);
    productCB->setChecked(true);
    // Code and name go into one arg call, which replaces both places in a single pass. With
    // chained calls, a code containing "%3" would have the name put inside it.
    productEdit->setText(QStringLiteral("ID:%1, Code:%2, Name:%3")
                             .arg(productTagId)
                             .arg(query.FieldByName(QStringLiteral("TAGCODE"))->AsString(),
                                  query.FieldByName(QStringLiteral("TAGNAME"))->AsString()));
}

// When a row is being changed its own tag stays selectable, so the focused row is left out of the
// exclusion list. When adding, -1 excludes every tag in the grid.
QString TTagPropDlg::InputFilter(bool exceptFocused) const {
    return TagIdNotInFilter(tagId, inputGrid, 0, exceptFocused ? TagGridFocusedRow(inputGrid) : -1);
}

// When adding, only the tag itself is excluded, so a tag already in the grid can be picked again.
// When changing, the ids of the other rows, read from column 1, are excluded too.
QString TTagPropDlg::SetpointFilter(bool exceptFocused) const {
    return exceptFocused ? TagIdNotInFilter(tagId, spGrid, 1, TagGridFocusedRow(spGrid)) : TagIdNotInFilter(tagId, nullptr, 0, -1);
}

// Offers tags other than this one that have a name table with TABLETYPE 2 and are not yet the
// product of a link. The current product is exempt from that last condition, so it can be picked
// again; with productTagId 0 there is no such exemption.
QString TTagPropDlg::ProductFilter() const {
    return QStringLiteral("TAGID NOT IN(") + QString::number(tagId) +
           QStringLiteral(") AND NAMETABLEID>0 AND TAGID NOT IN( SELECT PRODUCTTAGID FROM DENSITYTAGS WHERE "
                          "PRODUCTTAGID <>") +
           QString::number(productTagId) +
           QStringLiteral(") AND NAMETABLEID IN(SELECT NAMETABLEID FROM NAMETABLES WHERE TABLETYPE=2)");
}

void TTagPropDlg::inputGridChange() {
    TagGridSetButtons(inputGrid, upBtn, downBtn, ChangeInputBtn, DelInputBtn);
}

// Runs the picker and then reads the chosen tag. True means there are texts to show; confirmed,
// which may be null, tells separately whether the dialog was accepted, and the setpoint handlers
// use it for their changed flag.
bool TTagPropDlg::PickTagRow(int* pickLocationId, const QString& filter, QStringList* texts, int* tagType,
                             bool* confirmed) {
    int chosen = 0;
    const bool ok = PickTag(pickLocationId, &chosen, filter);
    if (confirmed) {
        *confirmed = ok;
    }
    // The order matters: a cancelled dialog or an id of 0 ends the test before the database is
    // read.
    return ok && chosen != 0 && ReadPickedTag(chosen, texts, tagType);
}

void TTagPropDlg::AddInputBtnClick() {
    QStringList texts;
    int type = 0;
    if (PickTagRow(&inputPickLocationId, InputFilter(false), &texts, &type)) {
        auto* item = new QTreeWidgetItem(inputGrid, texts);
        item->setData(0, kTagDialogInputTypeRole, type);
        inputGridChange();
    }
}

// Overwrites the focused row in place, so its position and focus stay the same and the buttons
// need no update.
void TTagPropDlg::ChangeInputBtnClick() {
    QTreeWidgetItem* item = inputGrid->currentItem();
    if (!item) {
        return;
    }
    QStringList texts;
    int type = 0;
    if (PickTagRow(&inputPickLocationId, InputFilter(true), &texts, &type)) {
        for (int column = 0; column < texts.size(); ++column) {
            item->setText(column, texts[column]);
        }
        // The type belongs to the tag, so it must be replaced together with the texts.
        item->setData(0, kTagDialogInputTypeRole, type);
    }
}

void TTagPropDlg::DelInputBtnClick() {
    // Deleting a tree item also takes it out of the grid, and deleting null does nothing when no
    // row is focused.
    delete inputGrid->currentItem();
    inputGridChange();
}

// Input moves set no changed flag, unlike those in the setpoint grid, so the result is not used.
void TTagPropDlg::upBtnClick() {
    TagGridMoveFocusedUp(inputGrid);
    inputGridChange();
}

void TTagPropDlg::downBtnClick() {
    TagGridMoveBelowUp(inputGrid);
    inputGridChange();
}

void TTagPropDlg::inputGridKeyUp(int key, Qt::KeyboardModifiers modifiers) {
    TagGridMoveByCtrlKey(inputGrid, key, modifiers);
    // Runs for any released key, so the buttons also follow the focus after a plain arrow key.
    inputGridChange();
}

void TTagPropDlg::spGridChange() {
    TagGridSetButtons(spGrid, SpUpBtn, SpDnBtn, SpChangeBtn, SpDelBtn);
}

void TTagPropDlg::SpAddBtnClick() {
    QStringList texts;
    int type = 0;
    bool confirmed = false;
    const bool found = PickTagRow(&setpointPickLocationId, SetpointFilter(false), &texts, &type, &confirmed);
    // The or keeps a flag set by an earlier edit when this dialog is cancelled.
    setpointsChanged = setpointsChanged || confirmed;
    if (found) {
        const QSignalBlocker blocker(spGrid);
        // A new row starts with kind 2. Its text goes in front of the five tag texts, which puts
        // the id in column 1.
        auto* item = new QTreeWidgetItem(spGrid, QStringList{SetpointKindText(2)} + texts);
        item->setFlags(item->flags() | Qt::ItemIsEditable);
        spGridChange();
    }
}

void TTagPropDlg::SpChangeBtnClick() {
    QTreeWidgetItem* item = spGrid->currentItem();
    if (!item) {
        return;
    }
    QStringList texts;
    int type = 0;
    bool confirmed = false;
    const bool found = PickTagRow(&setpointPickLocationId, SetpointFilter(true), &texts, &type, &confirmed);
    setpointsChanged = setpointsChanged || confirmed;
    if (found) {
        const QSignalBlocker blocker(spGrid);
        for (int column = 0; column < texts.size(); ++column) {
            // Column 0 holds the kind, so the tag texts start at column 1 and the kind of the row
            // is kept.
            item->setText(column + 1, texts[column]);
        }
    }
}

void TTagPropDlg::SpDelBtnClick() {
    // The changed flag is set only when there was a row to delete.
    if (QTreeWidgetItem* item = spGrid->currentItem()) {
        delete item;
        setpointsChanged = true;
    }
    spGridChange();
}

void TTagPropDlg::SpUpBtnClick() {
    // A press that moves nothing, such as on the top row, does not count as a change.
    if (TagGridMoveFocusedUp(spGrid)) {
        setpointsChanged = true;
    }
    spGridChange();
}

void TTagPropDlg::SpDnBtnClick() {
    if (TagGridMoveBelowUp(spGrid)) {
        setpointsChanged = true;
    }
    spGridChange();
}

void TTagPropDlg::spGridKeyUp(int key, Qt::KeyboardModifiers modifiers) {
    // Most key releases move no row, so only a real Ctrl+arrow move marks the setpoints as
    // changed.
    if (TagGridMoveByCtrlKey(spGrid, key, modifiers)) {
        setpointsChanged = true;
    }
    spGridChange();
}

void TTagPropDlg::spTypeColPropertiesChange() {
    setpointsChanged = true;
}

void TTagPropDlg::productBtnClick() {
    // The picker works directly on productTagId, so the lookup below starts from the member
    // whether or not the dialog was accepted. The start location is shared with the input picks.
    PickTag(&inputPickLocationId, &productTagId, ProductFilter());
    try {
        TADOQuery query(connection);
        query.SetSQL(QStringLiteral("SELECT TAGID, TAGCODE, TAGNAME FROM TAGS WHERE TAGID=") +
                     QString::number(productTagId));
        query.Open();
        if (query.IsEmpty()) {
            // An id with no tag behind it is reset to 0, meaning no product.
            productTagId = 0;
            return;
        }
        productEdit->setText(QStringLiteral("ID:%1, Code:%2, Name:%3")
                                 .arg(productTagId)
                                 .arg(query.FieldByName(QStringLiteral("TAGCODE"))->AsString(),
                                      query.FieldByName(QStringLiteral("TAGNAME"))->AsString()));
    } catch (const std::exception&) {
    }
}

void TTagPropDlg::parBtnClick() {
    int parameterId = parBox->currentIndex() < 0 ? 0 : parBox->currentData().toInt();
    {
        // The inner scope destroys the dialog before the list is filled again. It gets a pointer
        // to the id, so it can hand back another choice; 0 stands for no selection.
        TParametersDlg parameters(this, connection, &parameterId);
        DialogRunner().Exec(parameters);
    }
    FillParameters();
    // Refilling leaves nothing selected, so the id is looked up again. If it is no longer in the
    // list, findData gives -1 and the box stays empty.
    parBox->setCurrentIndex(parBox->findData(parameterId));
    parBoxClick();
}

void TTagPropDlg::ConversionBtnClick() {
    // The "None" item carries id 0, so a choice of "None" passes through the dialog as 0 and is
    // found again after the refill.
    int tableId = ConversionBox->currentIndex() < 0 ? 0 : ConversionBox->currentData().toInt();
    {
        TCnvTablesDlg tables(this, connection, &tableId);
        DialogRunner().Exec(tables);
    }
    FillConversions();
    ConversionBox->setCurrentIndex(ConversionBox->findData(tableId));
}

void TTagPropDlg::nameTableBtnClick() {
    int tableId = nameTableBox->currentIndex() < 0 ? 0 : nameTableBox->currentData().toInt();
    {
        TNameTablesDlg tables(this, connection, &tableId);
        DialogRunner().Exec(tables);
    }
    // The dialog can change the tables themselves, so the list is read anew before the choice is
    // restored.
    FillNameTables();
    nameTableBox->setCurrentIndex(nameTableBox->findData(tableId));
}
