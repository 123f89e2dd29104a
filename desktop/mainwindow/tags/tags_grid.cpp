/*
 * Fills the Tags page and carries out its commands. Attach hooks one object into the main form;
 * choosing a location then runs LoadLocationTags, which works out the user's rights, reads the
 * tags and builds a grid row for each. tags_ owns the TAG objects and each TAG points at its row,
 * so a command goes from the current row through TagOfRow to the tag, changes the database, and
 * then reloads or removes that one tag. Rows and tags have to be added and removed together, since
 * the lookup relies on that pointer.
 */
#include "desktop/mainwindow/tags/tags_grid.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDropEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QToolButton>
#include <QTreeWidget>

#include "datastore/common/utilities.h"
#include "datastore/sql/connection.h"
#include "datastore/sql/query.h"
#include "datastore/sql/query_params.h"
#include "datastore/values/input_references.h"
#include "datastore/values/name_table_lookup.h"
#include "desktop/mainwindow/forms/main_form.h"
#include "desktop/mainwindow/shell/dialog_registry.h"
#include "desktop/mainwindow/shell/user_prompt.h"
#include "desktop/mainwindow/tags/row_order.h"
#include "desktop/mainwindow/tags/tag_clone.h"
#include "desktop/mainwindow/tree/location_repository.h"

namespace {

// The order must match the cells list in ShowRow, and kNameColumn must keep pointing at "Name";
// prompts and the clone command read or write that cell by its index.
const QStringList kColumns = {"Tag ID",   "Code",      "Name",       "Type",    "Unit",       "Target",
                              "Low-limit", "High-limit", "Low-low", "High-high", "Description"};
constexpr int kNameColumn = 2;

}  // namespace

// The form is the QObject parent and so deletes this object, which keeps the reference form_ valid
// for as long as the slots can run.
TTagsGrid::TTagsGrid(TVardelMainForm& form) : QObject(&form), form_(form) {
    QTreeWidget* grid = form.tagsGrid;
    grid->setColumnCount(kColumns.size());
    grid->setHeaderLabels(kColumns);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Two filters are needed: key events arrive at the tree itself, drag and drop events at its
    // viewport.
    grid->installEventFilter(this);
    grid->viewport()->installEventFilter(this);
    connect(grid, &QTreeWidget::itemDoubleClicked, this, [this] {
        if (form_.tagDoubleClickOpensData) {
            TagDataMenuClick();
        } else {
            TagPropMenuClick();
        }
    });
    // Keeps the form's dragged id in step with the focus, because DropRow later hands that id to
    // DeleteTag. When no tag is focused the former id stays.
    connect(grid, &QTreeWidget::currentItemChanged, this, [this] {
        if (TAG* tag = FocusedTag()) {
            form_.draggedItemId = tag->TagID;
        }
    });
}

// The hooks and command handlers keep the raw pointer; the object belongs to the form through its
// QObject parent.
void TTagsGrid::Attach(TVardelMainForm& form) {
    auto* grid = new TTagsGrid(form);
    form.hooks.LoadLocationTags = [grid] { grid->LoadLocationTags(); };
    form.hooks.ClearTags = [grid] { grid->ClearTags(); };
    form.hooks.CanDropRow = [&form](QObject* source) {
        return source == form.tagsGrid && form.tagsGrid->currentItem() != nullptr;
    };
    // The location dropped on becomes DeleteTag's target, so a positive id moves the tag there
    // without a question.
    form.hooks.DropRow = [grid, &form](QObject* source, int locationId) {
        if (source == form.tagsGrid) {
            grid->DeleteTag(locationId, form.draggedItemId);
        }
    };
    const QList<QPair<const char*, void (TTagsGrid::*)()>> commands = {
        {"TagNewMenu", &TTagsGrid::TagNewMenuClick},         {"TagPropMenu", &TTagsGrid::TagPropMenuClick},
        {"TagCloneMenu", &TTagsGrid::TagCloneMenuClick},     {"TagDelMenu", &TTagsGrid::TagDelMenuClick},
        {"TagSetpointMenu", &TTagsGrid::TagSetpointMenuClick}, {"TagDataMenu", &TTagsGrid::TagDataMenuClick},
        {"CollectMenu", &TTagsGrid::CollectBtnClick}};
    for (const auto& [name, handler] : commands) {
        // The handler is captured under an initializer because a structured binding cannot be
        // captured by plain name in C++17.
        form.SetCommandHandler(QLatin1String(name), [grid, handler = handler] { (grid->*handler)(); });
    }
}

// Walks the rows instead of tags_, since MoveFocusedTag reorders the rows and leaves tags_ as it
// was.
QList<TAG*> TTagsGrid::Tags() const {
    QList<TAG*> ordered;
    for (int i = 0; i < form_.tagsGrid->topLevelItemCount(); ++i) {
        if (TAG* tag = TagOfRow(form_.tagsGrid->topLevelItem(i))) {
            ordered << tag;
        }
    }
    return ordered;
}

// Compares pointers only and never looks into the row. A null row gives null, even if some tag has
// no row at that moment.
TAG* TTagsGrid::TagOfRow(const QTreeWidgetItem* row) const {
    for (const auto& tag : tags_) {
        if (row && tag->row == row) {
            return tag.get();
        }
    }
    return nullptr;
}

TAG* TTagsGrid::FocusedTag() const {
    return TagOfRow(form_.tagsGrid->currentItem());
}

// RemoveTag takes out both the row and its tag, and going from the back spares the vector from
// shifting. The final clear drops rows that belong to no tag.
void TTagsGrid::ClearTags() {
    while (!tags_.empty()) {
        RemoveTag(tags_.back().get());
    }
    form_.tagsGrid->clear();
}

// Deleting a tree item also takes it out of the tree. The row goes first because the erase
// destroys the TAG that points at it; after this call the caller's pointer is dead.
void TTagsGrid::RemoveTag(TAG* tag) {
    delete tag->row;
    tag->row = nullptr;
    tags_.erase(std::remove_if(tags_.begin(), tags_.end(), [tag](const auto& t) { return t.get() == tag; }),
                tags_.end());
}

// Creates the row on the first call and only rewrites its cells on later ones, so a reload keeps
// the tag's place and selection.
void TTagsGrid::ShowRow(TAG& tag) {
    if (!tag.row) {
        // Folds three groups of four bits into the lowest one, so a right in any group counts. For
        // example 0x120 gives 0x120 | 0x12 | 0x1 = 0x133, whose low four bits are 3.
        const int right = tag.DISPLAYRIGHT | (tag.DISPLAYRIGHT >> 4) | (tag.DISPLAYRIGHT >> 8);
        if (form_.HasDisplayRight(right, 15)) {
            // Sits inside the first-time branch so that a later refresh does not list the tag a
            // second time.
            auto* item = new QTreeWidgetItem(form_.commentItemsGrid,
                                             {QStringLiteral("Tag"), QString::number(tag.TagID), tag.TagName});
            item->setData(0, Qt::UserRole, tag.TagID);
        }
        tag.row = new QTreeWidgetItem(form_.tagsGrid);
    }
    TVardelDatabase* db = form_.database.get();
    const auto value = [&](double number) {
        return LookupNameTableItem(db, number, tag.nameTableID, tag.TagType, tag.Decimals, false, false);
    };
    const QStringList cells = {QString::number(tag.TagID), tag.TagCode,        tag.TagName,
                               TagTypeName(tag.TagType),    tag.DispUnit,      value(tag.Target),
                               value(tag.LoLim),            value(tag.HiLim),  value(tag.LoLoLim),
                               value(tag.HiHiLim),          JoinLines(tag.TagDescription)};
    for (int i = 0; i < cells.size(); ++i) {
        tag.row->setText(i, cells[i]);
    }
    tag.row->setData(0, Qt::UserRole, tag.TagID);
}

// The raw pointer taken before the move stays good, because the TAG lives on the heap and only its
// ownership changes hands.
TAG* TTagsGrid::AddTag(std::unique_ptr<TAG> tag) {
    TAG* added = tag.get();
    tags_.push_back(std::move(tag));
    ShowRow(*added);
    return added;
}

// Reads the tag again by its TagID and shows it. The tag need not be in tags_ yet: a new one gets
// its row only on success, so on false the caller can simply let it go. A missing row and a
// database error both give false.
bool TTagsGrid::LoadById(TAG& tag) {
    try {
        TADOQuery query(form_.database.get());
        query.SetSQL(TagQuerySql(false));
        SetQueryParam(query.Parameters, QStringLiteral("tagId"), tag.TagID, false, 0);
        query.Open();
        if (query.Eof()) {
            return false;
        }
        tag.LoadFromDataSet(query, form_.operatorRight);
    } catch (const EDatabaseError&) {
        return false;
    }
    ShowRow(tag);
    return true;
}

// The order matters: the old tags go first, then the location and rights are set, and only then
// are tags read, since the rights decide whether they are read at all and whether values may be
// entered by hand.
void TTagsGrid::LoadLocationTags() {
    ClearTags();
    if (form_.hooks.ClearMapItems) {
        form_.hooks.ClearMapItems();
    }
    form_.commentItemsGrid->clear();
    QTreeWidgetItem* selected = form_.NavTree->currentItem();
    // Heads the comment list with the location itself; ShowRow appends the tags below it, so the
    // list has to be cleared before any tag is added.
    new QTreeWidgetItem(form_.commentItemsGrid,
                        {QStringLiteral("Location"), QStringLiteral("n/a"), selected ? selected->text(0) : QString()});
    form_.currentLocationId = TVardelMainForm::LocationIdOf(selected);
    const TRoleFlags flags = RoleFlagsOf(form_.canEdit, form_.LocationRightOf(form_.currentLocationId));
    form_.visitorRight = flags.visitorRight;
    form_.operatorRight = flags.operatorRight;
    form_.supervisorRight = flags.supervisorRight;
    // One bit per role: visitor and operator without supervisor give 1 | 2 = 3. A user who can
    // edit gets all four bits, 15, whatever the location's rights are.
    form_.roleFlags = form_.canEdit ? 15 : (flags.visitorRight ? 1 : 0) | (flags.operatorRight ? 2 : 0) |
                                               (flags.supervisorRight ? 4 : 0);
    TVardelDatabase* db = form_.database.get();
    if (form_.currentLocationId > 0 && form_.visitorRight) {
        try {
            TADOQuery query(db);
            query.SetSQL(TagQuerySql(true));
            SetQueryParam(query.Parameters, QStringLiteral("locId"), form_.currentLocationId, false, 0);
            query.Open();
            for (; !query.Eof(); query.Next()) {
                auto tag = std::make_unique<TAG>();
                tag->LoadFromDataSet(query, form_.operatorRight);
                AddTag(std::move(tag));
            }
        } catch (const EDatabaseError& error) {
            // Tags added before the error stay in the grid.
            form_.ShowStatus(QStringLiteral("Exception : ") + error.Message());
        }
    }
    // Cleared first, so that a location without a unit, or a failed query, cannot leave the former
    // location's unit ready for collecting.
    currentDaqUnitId = 0;
    try {
        TADOQuery query(db);
        query.SetSQL(QStringLiteral("SELECT REFRESHRATE, DAQID FROM locations WHERE locID=:locId"));
        SetQueryParam(query.Parameters, QStringLiteral("locId"), form_.currentLocationId, false, 0);
        query.Open();
        if (!query.Eof()) {
            // The rate is stored in seconds and kept in days: 30 becomes 30/86400.
            form_.refreshInterval = query.Fields(0)->AsInteger() / 86400.0;
            if (form_.operatorRight) {
                currentDaqUnitId = query.Fields(1)->AsInteger();
            }
        }
    } catch (const EDatabaseError&) {
    }
    const bool collect = currentDaqUnitId > 0 && form_.operatorRight;
    form_.Action(QStringLiteral("CollectMenu"))->setEnabled(collect);
    form_.CollectBtn->setEnabled(collect);
    // An interval under one second falls back to one minute, 1/1440 of a day; a stored rate of 0
    // ends up here.
    if (form_.refreshInterval < 1.0 / 86400) {
        form_.refreshInterval = 1.0 / 1440;
    }
}

// Climbs from the selected node and looks for one whose parent is the bin. A location at any depth
// below the bin counts; the bin node itself, or no selection, gives false.
bool TTagsGrid::SelectedInBin() const {
    for (QTreeWidgetItem* node = form_.NavTree->currentItem(); node; node = node->parent()) {
        if (node->parent() && node->parent() == form_.deletedItemsNode) {
            return true;
        }
    }
    return false;
}

// Opens the properties dialog for an existing tag, or for a new one when `tag` is null. Nothing in
// the grid changes unless the dialog is accepted.
void TTagsGrid::EditTag(TAG* tag, int locationId) {
    if (locationId <= 0) {
        return;
    }
    // The dialog gets the address of this local. For a new tag it starts at 0, and the id is read
    // back from it after the dialog is accepted.
    int tagId = tag ? tag->TagID : 0;
    TDialogRequest request;
    request.navTree = form_.NavTree;
    request.objectId = &tagId;
    request.locationId = locationId;
    request.periodStart = form_.startOfPeriod;
    request.periodEnd = form_.endOfPeriod;
    if (form_.OpenDialog(QStringLiteral("TTagPropDlg"), QStringLiteral("Tag properties"), request) != QDialog::Accepted) {
        return;
    }
    if (tag) {
        LoadById(*tag);
        return;
    }
    auto added = std::make_unique<TAG>();
    added->TagID = tagId;
    // The new tag joins tags_ only once its row could be read; LoadById has already shown it by
    // then.
    if (LoadById(*added)) {
        tags_.push_back(std::move(added));
    }
}

void TTagsGrid::TagNewMenuClick() {
    form_.SetActivePage(TContentPage::Tags);
    EditTag(nullptr, form_.SelectedLocationId());
}

void TTagsGrid::TagPropMenuClick() {
    if (SelectedInBin()) {
        return;
    }
    if (TAG* tag = FocusedTag()) {
        EditTag(tag, form_.SelectedLocationId());
    }
}

// Needs the edit right, a focused tag and a location outside the bin. No location is passed on, so
// the copy stays in the source's.
void TTagsGrid::TagCloneMenuClick() {
    TAG* source = FocusedTag();
    if (!form_.canEdit || SelectedInBin() || !source) {
        return;
    }
    const int newId = CloneTagWithLinks(form_.database.get(), source->TagID);
    if (newId <= 0) {
        Prompt().ShowMessage(&form_, form_.database->LastError);
        return;
    }
    auto copy = std::make_unique<TAG>();
    copy->TagID = newId;
    if (!LoadById(*copy)) {
        return;
    }
    TAG* added = copy.get();
    // Must come before setCurrentItem, whose signal handler looks the tag up in tags_ to set the
    // dragged id.
    tags_.push_back(std::move(copy));
    // Only the cell gets this prefix; TagName and the database are not touched here, and the next
    // ShowRow for this tag writes the plain name again.
    added->row->setText(kNameColumn, QStringLiteral("Clone of: ") + source->row->text(kNameColumn));
    form_.tagsGrid->setCurrentItem(added->row);
}

// The selected location decides the meaning: with the bin itself selected the tag goes for good
// after a question, elsewhere it moves into the bin.
void TTagsGrid::TagDelMenuClick() {
    if (!form_.canEdit || !form_.NavTree->currentItem()) {
        return;
    }
    if (form_.SelectedLocationId() == kDeletedItems) {
        DeleteTag(0, 0);
    } else {
        DeleteTag(kDeletedItems, 0);
        if (form_.hooks.StartCleanupThread) {
            form_.hooks.StartCleanupThread();
        }
    }
}

// The row taken out at the end is the focused one, whatever tagId says, so a caller that passes an
// id must make sure that this tag has the focus.
void TTagsGrid::DeleteTag(int target, int tagId) {
    TAG* focused = FocusedTag();
    if (!focused) {
        return;
    }
    if (target == 0 &&
        !Prompt().Confirm(&form_, QStringLiteral("Do you really want to delete tag: ") +
                                      focused->row->text(kNameColumn) + QStringLiteral(" and measurement history?"))) {
        return;
    }
    if (tagId < 1) {
        tagId = focused->TagID;
    }
    if (tagId > 0) {
        const QString t = QString::number(tagId);
        QStringList statements;
        // Links are removed from both sides, so no other tag keeps this one as its input, setpoint
        // or density. The tags row goes last: an error in an earlier statement ends the loop
        // before the tag itself is deleted.
        if (target < 1) {
            statements = {QStringLiteral("DELETE FROM measurements WHERE TagID=") + t,
                          QStringLiteral("DELETE FROM ORIGINALVALUES WHERE TagID=") + t,
                          QStringLiteral("DELETE FROM recentvalues WHERE TagID=") + t,
                          QStringLiteral("DELETE FROM RECENTCOMMENTS WHERE TagID=") + t,
                          QStringLiteral("DELETE FROM TAGCOMMENTS WHERE TagID=") + t,
                          QStringLiteral("DELETE FROM inputtags WHERE TagID=%1 OR InputTagID=%1").arg(t),
                          QStringLiteral("DELETE FROM setpointtags WHERE TagID=%1 OR SetpointTagID=%1").arg(t),
                          QStringLiteral("DELETE FROM densitytags WHERE PRODUCTTagID=%1 OR DENSITYTagID=%1").arg(t),
                          QStringLiteral("DELETE FROM tags WHERE TagID=") + t};
        } else {
            statements = {QStringLiteral("UPDATE tags SET locID=%1 WHERE TagID=%2").arg(target).arg(tagId)};
        }
        try {
            // The tag's inputs lose a user when it goes for good.
            const QList<int> inputs = target < 1 ? InputTagIdsOf(form_.database.get(), tagId) : QList<int>();
            for (const QString& sql : statements) {
                TADOQuery query(form_.database.get());
                // The ids are already written into the text, so there are no parameters to look
                // for.
                query.ParamCheck = false;
                query.CommandTimeout = 300;
                query.SetSQL(sql);
                query.ExecSQL();
            }
            // Counted after the deletes, from a list read before them, because the link rows that
            // name the inputs are gone by now. For a move the list is empty.
            RecountInputReferences(form_.database.get(), inputs);
        } catch (const EDatabaseError& error) {
            form_.ShowStatus(QStringLiteral("Exception : ") + error.Message());
        }
    }
    QTreeWidget* grid = form_.tagsGrid;
    // Moves the focus to a neighbour while the row still exists: from index 3 to 2, and from index
    // 0 to 1 if there is a second row. A lone row has no neighbour.
    const int index = grid->indexOfTopLevelItem(focused->row);
    if (index > 0) {
        grid->setCurrentItem(grid->topLevelItem(index - 1));
    } else if (grid->topLevelItemCount() > 1) {
        grid->setCurrentItem(grid->topLevelItem(index + 1));
    }
    RemoveTag(focused);
}

int TTagsGrid::OpenFocusedTagDialog(const QString& name, const QString& title, TDialogRequest& request) {
    TAG* tag = FocusedTag();
    if (!tag) {
        return -1;
    }
    // The request points at this local, so its objectId holds only during the call and callers
    // must not read it afterwards.
    int tagId = tag->TagID;
    request.objectId = &tagId;
    return form_.OpenDialog(name, title, request);
}

void TTagsGrid::TagSetpointMenuClick() {
    TDialogRequest request;
    if (OpenFocusedTagDialog(QStringLiteral("TSetpointDlg"), QStringLiteral("Setpoints"), request) ==
        QDialog::Accepted) {
        // The focus is looked up again after the dialog, and the tag is reloaded so that its cells
        // show what is stored now.
        if (TAG* tag = FocusedTag()) {
            LoadById(*tag);
        }
    }
}

void TTagsGrid::TagDataMenuClick() {
    TDialogRequest request;
    request.periodStart = form_.startOfPeriod;
    request.periodEnd = form_.endOfPeriod;
    // Passes the supervisor right on to the dialog. Its result is ignored, so the grid row is not
    // reloaded.
    request.flag = form_.supervisorRight;
    OpenFocusedTagDialog(QStringLiteral("TDataDlg"), QStringLiteral("Tag data"), request);
}

void TTagsGrid::MoveFocusedTag(bool up) {
    QTreeWidget* grid = form_.tagsGrid;
    // While a sort indicator is shown the column decides the order, and a move by hand would have
    // no meaning.
    if (grid->header()->isSortIndicatorShown()) {
        return;
    }
    QTreeWidgetItem* moved = grid->currentItem();
    const int index = grid->indexOfTopLevelItem(moved);
    const int other = up ? index - 1 : index + 1;
    // The null check is needed besides the range check: without a current row the index is -1, and
    // moving down would give 0, which looks like a valid place.
    if (!moved || other < 0 || other >= grid->topLevelItemCount()) {
        return;
    }
    grid->takeTopLevelItem(index);
    // Taking the row out closes the gap, so the same index works both ways. With A, B, C and B
    // moved down, A, C remain and inserting at 2 gives A, C, B; moved up, inserting at 0 gives B,
    // A, C.
    grid->insertTopLevelItem(other, moved);
    grid->setCurrentItem(moved);
    // The whole list is numbered anew, not just the two rows that changed places, because the
    // stored numbers may have gaps or duplicates.
    QList<int> ids;
    for (int i = 0; i < grid->topLevelItemCount(); ++i) {
        if (const TAG* tag = TagOfRow(grid->topLevelItem(i))) {
            ids << tag->TagID;
        }
    }
    QString error;
    if (!WriteRowOrder(form_.database.get(), QStringLiteral("tags"), QStringLiteral("TAGID"), ids, error)) {
        form_.ShowStatus(QStringLiteral("Exception : ") + error);
    }
}

// Source values are only read, so the source keeps its own history. Both tables are filled in one
// transaction, and the source can move to the bin only after the commit.
void TTagsGrid::MergeTags(TAG* source, TAG* target) {
    if (!source || !target || source == target) {
        return;
    }
    const QString sourceName = source->row->text(kNameColumn);
    if (!Prompt().Confirm(&form_, QStringLiteral("Do you really want to merge the data of tag  %1  into tag  %2?")
                                      .arg(sourceName, target->row->text(kNameColumn)))) {
        return;
    }
    // Asked before anything is copied, so that Cancel here still drops the whole merge.
    const TUserPrompt::Answer deleteAnswer =
        Prompt().ConfirmOrCancel(&form_, QStringLiteral("Do you want to delete tag %1 after merging!").arg(sourceName));
    if (deleteAnswer == TUserPrompt::kCancel) {
        return;
    }
    const bool deleteAfter = deleteAnswer == TUserPrompt::kYes;
    TVardelDatabase* db = form_.database.get();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    bool merged = false;
    try {
        db->BeginTrans();
        try {
            const struct {
                const char *table, *extra;
            } tables[] = {{"MEASUREMENTS", ""}, {"ORIGINALVALUES", ", FLAG"}};
            for (const auto& t : tables) {
                // Values the target already has at the same time stay.
                TADOQuery query(db);
                query.CommandTimeout = 300;
                // The extra column appears twice in different forms: ", FLAG" in the target list
                // and ", s.FLAG" in the SELECT, where the alias ties it to the source row. The
                // target id is bound under two names, one for each place it is used.
                query.SetSQL(QStringLiteral("INSERT INTO %1 (TAGID, TIMEOFMEASUREMENT, MEASUREDVALUE%2) SELECT "
                                            ":target, s.TIMEOFMEASUREMENT, s.MEASUREDVALUE%3 FROM %1 s WHERE "
                                            "s.TAGID=:source AND NOT EXISTS (SELECT 1 FROM %1 d WHERE d.TAGID=:target2 "
                                            "AND d.TIMEOFMEASUREMENT=s.TIMEOFMEASUREMENT)")
                                 .arg(QLatin1String(t.table), QLatin1String(t.extra),
                                      QString(QLatin1String(t.extra)).replace(QLatin1String(", "), QLatin1String(", s."))));
                SetQueryParam(query.Parameters, QStringLiteral("target"), target->TagID, false, 0);
                SetQueryParam(query.Parameters, QStringLiteral("target2"), target->TagID, false, 0);
                SetQueryParam(query.Parameters, QStringLiteral("source"), source->TagID, false, 0);
                query.ExecSQL();
            }
            db->CommitTrans();
            // Set only after the commit, so a merge that was rolled back never sends the source to
            // the bin.
            merged = true;
        } catch (...) {
            db->RollbackTrans();
            throw;
        }
    } catch (const EDatabaseError& error) {
        Prompt().ShowMessage(&form_, error.Message());
    }
    if (merged && deleteAfter) {
        // DeleteTag works on the focused row, so the source has to be made current first.
        form_.tagsGrid->setCurrentItem(source->row);
        DeleteTag(kDeletedItems, source->TagID);
    }
    QApplication::restoreOverrideCursor();
}

void TTagsGrid::CollectBtnClick() {
    // LoadLocationTags sets the unit only for a user with the operator right, so this check covers
    // the right as well.
    if (currentDaqUnitId <= 0) {
        return;
    }
    try {
        TADOQuery query(form_.database.get());
        query.SetSQL(QStringLiteral("SELECT CMDFLAGS, DAQNAME FROM DAQUNITS WHERE DAQID=:id"));
        SetQueryParam(query.Parameters, QStringLiteral("id"), currentDaqUnitId, false, 0);
        query.Open();
        if (query.Eof()) {
            return;
        }
        const int flags = query.Fields(0)->AsInteger();
        const QString name = query.Fields(1)->AsString();
        // Flags and name are copied out beforehand, because the same query object runs the UPDATE
        // next.
        query.Close();
        // 0x100 is the 256 that the UPDATE below sets, so a request that is still pending is not
        // made twice. Flags of 5 become 5 | 256 = 261; a NULL counts as 0, since NULL | 256 would
        // stay NULL.
        if (flags & 0x100) {
            Prompt().ShowMessage(&form_, QStringLiteral("A read out task for DAQ unit ") + name +
                                             QStringLiteral(" is already scheduled!"));
            return;
        }
        if (!Prompt().Confirm(&form_, QStringLiteral("Read out of DAQ unit ") + name +
                                          QStringLiteral(" will be performed in the background!\r\nThis operation "
                                                         "will take some time to complete!\r\n\nDo you really want to "
                                                         "read out the DAQ unit?"))) {
            return;
        }
        // One statement sets the bit, so a change another program made meanwhile stays.
        query.SetSQL(QStringLiteral("UPDATE DAQUNITS SET CMDFLAGS=(COALESCE(CMDFLAGS,0) | 256) WHERE DAQID=:id"));
        // The new statement text has its own :id, so the value is bound again.
        SetQueryParam(query.Parameters, QStringLiteral("id"), currentDaqUnitId, false, 0);
        query.ExecSQL();
        Prompt().ShowMessage(&form_, QStringLiteral("Read out task for DAQ unit ") + name +
                                         QStringLiteral(" is scheduled!"));
    } catch (const EDatabaseError& error) {
        Prompt().ShowMessage(&form_, error.Message());
    }
}

// Returning true consumes an event, so the tree's own handling does not run for it; everything not
// dealt with here goes on as usual.
bool TTagsGrid::eventFilter(QObject* watched, QEvent* event) {
    QTreeWidget* grid = form_.tagsGrid;
    if (watched == grid && event->type() == QEvent::KeyRelease) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Delete) {
            TagDelMenuClick();
            return true;
        }
        // The modifier is read when the arrow is released, so Ctrl must still be down then;
        // letting go of Ctrl first moves nothing.
        if (key->modifiers() == Qt::ControlModifier && (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down)) {
            MoveFocusedTag(key->key() == Qt::Key_Up);
            return true;
        }
    }
    if (watched == grid && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Ctrl+arrow moves the tag on release; the focus must not move first.
        return key->modifiers() == Qt::ControlModifier && (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down);
    }
    if (watched == grid->viewport() && (event->type() == QEvent::DragMove || event->type() == QEvent::DragEnter ||
                                        event->type() == QEvent::Drop)) {
        // Drag enter and drag move events derive from QDropEvent, so one cast serves all three
        // types.
        auto* drop = static_cast<QDropEvent*>(event);
        QTreeWidgetItem* over = grid->itemAt(drop->position().toPoint());
        // The current row is the one being dragged, so it is refused as its own target. Without
        // Ctrl, without the edit right or over empty space the drag is refused too.
        const bool ok = drop->source() == grid && form_.canEdit && over && over != grid->currentItem() &&
                        (drop->modifiers() & Qt::ControlModifier);
        if (event->type() == QEvent::Drop && ok) {
            MergeTags(FocusedTag(), TagOfRow(over));
        }
        if (ok) {
            drop->acceptProposedAction();
        } else {
            drop->ignore();
        }
        if (event->type() == QEvent::Drop) {
            // Reports that nothing was moved; after a move action the view that started the drag
            // would remove the dragged row by itself.
            drop->setDropAction(Qt::IgnoreAction);
        }
        return true;
    }
    return false;
}
