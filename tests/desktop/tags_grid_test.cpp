/*
 * Drives the Tags page of the real main window against a fixture database and checks both what the
 * grid shows and what ends up in the tables. A test usually changes rows with SQL first, then
 * starts the program as an administrator or viewer, selects a location and runs a menu command or
 * grid method. Prompts and dialogs are answered from the scripted `ui`, whose answers and handlers
 * must be queued before the command that uses them. `grid` belongs to the window started last and
 * is valid only while that form lives.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTreeWidget>

#include "datastore/common/program_names.h"
#include "datastore/sql/connection.h"
#include "datastore/sql/query.h"
#include "desktop/desktop_components.h"
#include "desktop/mainwindow/forms/main_form.h"
#include "desktop/mainwindow/shell/dialog_registry.h"
#include "desktop/mainwindow/startup/desktop_files.h"
#include "desktop/mainwindow/tags/tags_grid.h"
#include "desktop/tagconfig/setpoints/setpoint_dlg.h"
#include "desktop/tagconfig/tagdialog/tag_prop_dlg.h"
#include "tests/desktop/support/desktop_fixture.h"
#include "tests/desktop/support/desktop_window_test.h"
#include "tests/desktop/support/scripted_ui.h"
#include "tests/support/test_database.h"

namespace {

using qorv::testing::ShowAndSettle;

// The Tags page of an administrator on the fixture's location 101 (tags 1001..1010).
class TagsGridTest : public qorv::testing::DesktopWindowTest {
protected:
    // Starts the program, selects the location and opens the Tags page, then looks up the grid
    // within the form. A location missing from the tree is tolerated, since a user without rights
    // may not see it; the previous selection then stays. The caller owns the form and must keep it
    // while it uses `grid`.
    std::unique_ptr<TVardelMainForm> StartAt(const QString& user, const QString& password, int location = 101) {
        auto form = Start(user, password);
        EXPECT_FALSE(form->StartFailed()) << ui.messages.join("|").toStdString();
        if (QTreeWidgetItem* node = form->hooks.FindLocationNode(location)) {
            form->NavTree->setCurrentItem(node);
        }
        form->SetActivePage(TContentPage::Tags);
        grid = form->findChild<TTagsGrid*>();
        return form;
    }
    std::unique_ptr<TVardelMainForm> StartAdministrator(int location = 101) {
        return StartAt(fixture.administratorName, fixture.administratorPassword, location);
    }
    // Reads the first column of the first row as an integer, so the query has to yield a row with
    // one number of interest.
    int Count(const QString& sql) {
        TADOQuery query(db);
        query.SetSQL(sql);
        query.Open();
        return query.Fields(0)->AsInteger();
    }
    QStringList Column(TVardelMainForm& form, int column) {
        QStringList cells;
        for (int i = 0; i < form.tagsGrid->topLevelItemCount(); ++i) {
            cells << form.tagsGrid->topLevelItem(i)->text(column);
        }
        return cells;
    }
    void Focus(TVardelMainForm& form, int row) { form.tagsGrid->setCurrentItem(form.tagsGrid->topLevelItem(row)); }

    TTagsGrid* grid = nullptr;
};

TEST_P(TagsGridTest, RowsShowScaledValuesTypesAndRefreshRate) {
    // A display factor of 0 cannot scale anything, so the grid has to fall back to factor 1,
    // offset 0 and the plain unit. The offset 5 and unit 'x' are set to show that they are dropped
    // along with it.
    db->Execute("UPDATE PARAMS SET DISPFACTOR=0, DISPOFFSET=5, DISPUNIT='x', UNIT='bar'");
    db->Execute("UPDATE TAGS SET DISPLAYRIGHT=-4095, TARGET=12.5 WHERE TAGID=1001");
    db->Execute("UPDATE LOCATIONS SET REFRESHRATE=0 WHERE LOCID=101");
    auto form = StartAdministrator();
    ASSERT_EQ(form->tagsGrid->topLevelItemCount(), 10);
    EXPECT_EQ(form->tagsGrid->headerItem()->text(10), "Description");
    const QList<TAG*> tags = grid->Tags();
    EXPECT_EQ(tags[0]->DispFactor, 1);
    EXPECT_EQ(tags[0]->DispOffset, 0);
    EXPECT_EQ(tags[0]->DispUnit, "bar");
    // The stored right is negative, and the grid works with its magnitude: -4095 becomes 4095.
    EXPECT_EQ(tags[0]->DISPLAYRIGHT, 4095);
    EXPECT_DOUBLE_EQ(tags[0]->Target, 12.5);
    EXPECT_EQ(Column(*form, 3).first(), "Sample");  // type 0
    EXPECT_EQ(Column(*form, 3).last(), "Sample");   // type 9
    EXPECT_EQ(Column(*form, 3)[1], "Level");
    // The interval is a fraction of a day. A stored refresh rate of 0 gives 60 seconds, so 60 /
    // 86400, about 0.000694.
    EXPECT_DOUBLE_EQ(form->refreshInterval, 60.0 / 86400);
    EXPECT_TRUE(form->visitorRight && form->operatorRight && form->supervisorRight);
    EXPECT_EQ(form->roleFlags, 15);
}

TEST_P(TagsGridTest, DeniedOrExcludedUsersSeeNoTags) {
    // Both access rights must hide the tags. The passes share one database, so the statements in
    // the body have to work a second time.
    for (int right : {2, 5}) {
        db->Execute(QStringLiteral("UPDATE LOCATIONUSERS SET ACCESSRIGHT=%1 WHERE LOCID=101").arg(right));
        // The LOCATIONS row only carries the constants, which lets the NOT EXISTS condition stop
        // the second pass from adding the same right again.
        db->Execute("INSERT INTO LOCATIONUSERS (LOCID, USERID, ACCESSRIGHT) SELECT 102, 2, 1 FROM LOCATIONS WHERE "
                    "LOCID=2 AND NOT EXISTS (SELECT 1 FROM LOCATIONUSERS WHERE LOCID=102)");
        auto form = StartAt(fixture.viewerName, fixture.viewerPassword);
        if (QTreeWidgetItem* node = form->hooks.FindLocationNode(101)) {
            form->NavTree->setCurrentItem(node);
        }
        EXPECT_EQ(form->tagsGrid->topLevelItemCount(), 0) << right;
        EXPECT_EQ(grid->currentDaqUnitId, 0);
    }
}

TEST_P(TagsGridTest, CloneKeepsLinksAndShowsCloneOf) {
    // Tag 1002 calculates from 1003, and 1004 calculates from 1002. INPUTREFCNT counts the tags
    // that use a tag as input, so 1002 and 1003 both start at 1.
    db->Execute("INSERT INTO INPUTTAGS (TAGID, INPUTTAGID) VALUES (1002, 1003)");
    db->Execute("INSERT INTO INPUTTAGS (TAGID, INPUTTAGID) VALUES (1004, 1002)");
    db->Execute("UPDATE TAGS SET INPUTREFCNT=1 WHERE TAGID IN (1002, 1003)");
    db->Execute("UPDATE TAGS SET LOLOALARM=9 WHERE TAGID=1002");
    auto form = StartAdministrator();
    Focus(*form, 1);
    form->RunCommand("TagCloneMenu");
    ASSERT_EQ(form->tagsGrid->topLevelItemCount(), 11);
    TAG* copy = grid->FocusedTag();
    ASSERT_NE(copy, nullptr);
    EXPECT_GT(copy->TagID, 1010);
    EXPECT_EQ(copy->row->text(2), "Clone of: Counter");
    EXPECT_EQ(Count(QStringLiteral("SELECT INPUTTAGID FROM INPUTTAGS WHERE TAGID=%1").arg(copy->TagID)), 1003);
    // The alarm limit of 9 set on the source is not inherited; the copy starts with -1.
    EXPECT_EQ(Count(QStringLiteral("SELECT LOLOALARM FROM TAGS WHERE TAGID=%1").arg(copy->TagID)), -1);
    EXPECT_EQ(Count(QStringLiteral("SELECT LOCID FROM TAGS WHERE TAGID=%1").arg(copy->TagID)), 101);
    EXPECT_EQ(Count("SELECT INPUTREFCNT FROM TAGS WHERE TAGID=1003"), 2) << "the source and its copy use it";
    // The source has a count of 1 because 1004 uses it, but that link still points at the source.
    // Copying the count along with the other columns would leave it wrong.
    EXPECT_EQ(Count(QStringLiteral("SELECT INPUTREFCNT FROM TAGS WHERE TAGID=%1").arg(copy->TagID)), 0)
        << "no tag uses the copy yet";
}

TEST_P(TagsGridTest, DeleteMovesToTheBinThenDeletesEverything) {
    // Tag 1001 takes part in two links: as the setpoint of 1003 and as the user of input 1002. The
    // final delete has to clear links in both directions.
    db->Execute("INSERT INTO SETPOINTTAGS (TAGID, SETPOINTTAGID) VALUES (1003, 1001)");
    db->Execute("INSERT INTO INPUTTAGS (TAGID, INPUTTAGID) VALUES (1001, 1002)");
    db->Execute("UPDATE TAGS SET INPUTREFCNT=1 WHERE TAGID=1002");
    auto form = StartAdministrator();
    Focus(*form, 0);
    form->RunCommand("TagDelMenu");
    // The first delete only changes the tag's location to 3, the bin, and can be undone, so no
    // question is asked.
    EXPECT_TRUE(ui.questions.isEmpty());
    EXPECT_EQ(Count("SELECT LOCID FROM TAGS WHERE TAGID=1001"), 3);
    EXPECT_EQ(Count("SELECT INPUTREFCNT FROM TAGS WHERE TAGID=1002"), 1) << "a tag in the bin still calculates";
    EXPECT_EQ(form->tagsGrid->topLevelItemCount(), 9);

    // Selecting the bin fills the same grid with its contents; the same command now deletes for
    // good.
    form->NavTree->setCurrentItem(form->deletedItemsNode);
    ASSERT_EQ(form->tagsGrid->topLevelItemCount(), 1);
    Focus(*form, 0);
    ui.answers = {true};
    form->RunCommand("TagDelMenu");
    EXPECT_EQ(ui.questions.last(), "Do you really want to delete tag: Level and measurement history?");
    EXPECT_EQ(Count("SELECT COUNT(*) FROM TAGS WHERE TAGID=1001"), 0);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM MEASUREMENTS WHERE TAGID=1001"), 0);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM RECENTVALUES WHERE TAGID=1001"), 0);
    // The link row belonged to tag 1003, which still exists, yet it must go because it pointed at
    // the deleted tag.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM SETPOINTTAGS"), 0);
    EXPECT_EQ(Count("SELECT INPUTREFCNT FROM TAGS WHERE TAGID=1002"), 0) << "its input lost its user";
    EXPECT_EQ(form->tagsGrid->topLevelItemCount(), 0);
}

TEST_P(TagsGridTest, CtrlUpAndDownReorderAndTheOrderSurvivesAReload) {
    // Imported tags are numbered by their ids, not by their places.
    db->Execute("UPDATE TAGS SET ORDERNR=TAGID");
    auto form = StartAdministrator();
    const QStringList before = Column(*form, 0);
    Focus(*form, 0);
    // The argument is true for up and false for down.
    grid->MoveFocusedTag(true);  // first row: nothing
    EXPECT_EQ(Column(*form, 0), before);
    grid->MoveFocusedTag(false);
    QStringList after = before;
    after.swapItemsAt(0, 1);
    EXPECT_EQ(Column(*form, 0), after);
    EXPECT_EQ(grid->FocusedTag()->TagID, 1001);
    // One move renumbers the whole list from 0. Tags 1001, 1002 and 1003 had the numbers 1001,
    // 1002 and 1003 and now hold 1, 0 and 2. Swapping just the two old numbers would fail here.
    EXPECT_EQ(Count("SELECT ORDERNR FROM TAGS WHERE TAGID=1001"), 1);
    EXPECT_EQ(Count("SELECT ORDERNR FROM TAGS WHERE TAGID=1002"), 0);
    EXPECT_EQ(Count("SELECT ORDERNR FROM TAGS WHERE TAGID=1003"), 2);  // every row holds its place
    Focus(*form, 5);
    grid->MoveFocusedTag(true);
    // `after` already holds the first swap, so the reload below has to show both moves together.
    after.swapItemsAt(4, 5);
    // Going to another location and back makes the grid load its rows again, which proves the
    // order was stored and not just shown.
    form->NavTree->setCurrentItem(form->hooks.FindLocationNode(102));
    form->NavTree->setCurrentItem(form->hooks.FindLocationNode(101));
    EXPECT_EQ(Column(*form, 0), after);
    // While the grid is sorted by a column, neighbours on the screen are not neighbours in the
    // stored order, so a move has to leave the rows alone.
    form->tagsGrid->sortByColumn(2, Qt::AscendingOrder);
    form->tagsGrid->header()->setSortIndicatorShown(true);
    const QStringList sorted = Column(*form, 0);
    grid->MoveFocusedTag(false);
    EXPECT_EQ(Column(*form, 0), sorted);
}

TEST_P(TagsGridTest, MergeKeepsTheTargetsValuesAndMovesTheSourceOnYes) {
    // Tag 1002 gets one value at a time 1001 also has, with another value.
    db->Execute("DELETE FROM MEASUREMENTS WHERE TAGID=1002");
    // The single row of 1002 lies at the earliest time of 1001 and has the value -1, which makes
    // it recognizable after the merge.
    db->Execute("INSERT INTO MEASUREMENTS (TAGID, TIMEOFMEASUREMENT, MEASUREDVALUE) SELECT 1002, TIMEOFMEASUREMENT, "
                "-1 FROM MEASUREMENTS WHERE TAGID=1001 AND TIMEOFMEASUREMENT=(SELECT MIN(TIMEOFMEASUREMENT) FROM "
                "MEASUREMENTS WHERE TAGID=1001)");
    const int sourceCount = Count("SELECT COUNT(*) FROM MEASUREMENTS WHERE TAGID=1001");
    auto form = StartAdministrator();
    const QList<TAG*> tags = grid->Tags();
    Focus(*form, 0);
    // The first answer confirms the merge, the second lets the source tag go to the bin.
    ui.answers = {true, true};
    grid->MergeTags(tags[0], tags[1]);
    // The target ends with as many rows as the source: its own row plus the source's other times.
    // With 24 source values that is 1 + 23, because the shared time is not added twice.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM MEASUREMENTS WHERE TAGID=1002"), sourceCount);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM MEASUREMENTS WHERE TAGID=1002 AND MEASUREDVALUE=-1"), 1);
    EXPECT_EQ(Count("SELECT LOCID FROM TAGS WHERE TAGID=1001"), 3);  // moved, not deleted
    EXPECT_EQ(Count("SELECT COUNT(*) FROM MEASUREMENTS WHERE TAGID=1001"), sourceCount);
    EXPECT_EQ(ui.questions[0], "Do you really want to merge the data of tag  Level  into tag  Counter?");
}

TEST_P(TagsGridTest, FailedMergeRollsBack) {
    auto form = StartAdministrator();
    const QList<TAG*> tags = grid->Tags();
    const int before = Count("SELECT COUNT(*) FROM MEASUREMENTS WHERE TAGID=1003");
    // With the target emptied after the count, a row found there later could only come from the
    // merge.
    db->Execute("DELETE FROM MEASUREMENTS WHERE TAGID=1003");
    db->Execute("DROP TABLE ORIGINALVALUES");  // the second half fails
    ui.answers = {true, false};
    grid->MergeTags(tags[1], tags[2]);
    // Zero rows mean that the measurements copied before the failure were taken back too.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM MEASUREMENTS WHERE TAGID=1003"), 0);
    // Shows that the fixture had rows for this tag, so the emptying above really removed
    // something.
    EXPECT_GT(before, 0);
    EXPECT_FALSE(ui.messages.isEmpty());
}

TEST_P(TagsGridTest, ReadOutRequestSetsTheBitOnce) {
    db->Execute("INSERT INTO DAQUNITS (DAQID, DAQNAME, CMDFLAGS) VALUES (7, 'Unit 7', 3)");
    // The location gets its unit before the program starts, so that selecting it in
    // StartAdministrator finds the unit.
    db->Execute("UPDATE LOCATIONS SET DAQID=7 WHERE LOCID=101");
    auto form = StartAdministrator();
    EXPECT_EQ(grid->currentDaqUnitId, 7);
    ui.answers = {true};
    form->RunCommand("CollectMenu");
    // The request is added to the flags already there: 3 | 0x100 is 0x103, or 259. Replacing the
    // value would lose the 3.
    EXPECT_EQ(Count("SELECT CMDFLAGS FROM DAQUNITS WHERE DAQID=7"), 3 | 0x100);
    EXPECT_EQ(ui.messages.last(), "Read out task for DAQ unit Unit 7 is scheduled!");
    form->RunCommand("CollectMenu");
    EXPECT_EQ(ui.messages.last(), "A read out task for DAQ unit Unit 7 is already scheduled!");
    // Only the first request asked. The second saw the bit and went straight to its message.
    EXPECT_EQ(ui.questions.size(), 1);
}

TEST_P(TagsGridTest, TagDialogsOpenOnTheFocusedTagAndViewersOpenData) {
    auto form = StartAdministrator();
    Focus(*form, 0);
    QString shownId;
    // The handler runs in place of a user at the open dialog. A cast to a reference throws if
    // another dialog was opened, and Rejected closes it without saving.
    ui.dialogs.push_back([&shownId](QDialog& shown) {
        shownId = dynamic_cast<TTagPropDlg&>(shown).idEdit->text();
        return int(QDialog::Rejected);
    });
    form->RunCommand("TagPropMenu");
    EXPECT_EQ(shownId, "1001");
    QString setpointCode;
    ui.dialogs.push_back([&setpointCode](QDialog& shown) {
        setpointCode = dynamic_cast<TSetpointDlg&>(shown).codeEdit->text();
        return int(QDialog::Rejected);
    });
    form->RunCommand("TagSetpointMenu");
    EXPECT_EQ(setpointCode, "T1001");
    int opened = 0;
    DesktopDialogs().Register("TDataDlg", [&](TDialogRequest& request) {
        opened = *request.objectId;
        return 0;
    });
    form.reset();  // one program at a time on a file database
    auto viewer = StartAt(fixture.viewerName, fixture.viewerPassword);
    ASSERT_GT(viewer->tagsGrid->topLevelItemCount(), 0);
    Focus(*viewer, 0);
    emit viewer->tagsGrid->itemDoubleClicked(viewer->tagsGrid->topLevelItem(0), 0);
    DesktopDialogs().Unregister("TDataDlg");
    EXPECT_EQ(opened, 1001);
}

TEST_P(TagsGridTest, ANewTagSavedInTheTagDialogJoinsTheGrid) {
    auto form = StartAdministrator();
    const int before = form->tagsGrid->topLevelItemCount();
    ui.dialogs.push_back([](QDialog& shown) {
        auto& dialog = dynamic_cast<TTagPropDlg&>(shown);
        dialog.codeEdit->setText("NEW1");
        dialog.nameEdit->setText("New level");
        dialog.parBox->setCurrentIndex(0);
        dialog.typeBox->setCurrentIndex(1);
        dialog.minEdit->setText("0");
        dialog.maxEdit->setText("100");
        // Pressing OK runs the dialog's own checks and saving; its result then tells the grid
        // whether a tag was added. If a check fails, the messages printed below give the reason.
        dialog.OkBtnClick();
        return dialog.result();
    });
    form->RunCommand("TagNewMenu");
    ASSERT_EQ(form->tagsGrid->topLevelItemCount(), before + 1) << ui.messages.join("|").toStdString();
    // No target was entered. It comes out halfway between the limits: 0 and 100 give 50. The
    // location comes from the node selected in the tree.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM TAGS WHERE TAGCODE='NEW1' AND LOCID=101 AND HILIM=100 AND TARGET=50"), 1);
}

TEST_P(TagsGridTest, ATagRowDroppedOnALocationMovesThere) {
    auto form = StartAdministrator();
    Focus(*form, 2);
    const int moved = grid->FocusedTag()->TagID;
    // Only rows of the tags grid count as droppable rows here; the tree itself is refused as a
    // source.
    ASSERT_TRUE(form->hooks.CanDropRow(form->tagsGrid));
    EXPECT_FALSE(form->hooks.CanDropRow(form->NavTree));
    form->hooks.DropRow(form->tagsGrid, 102);
    EXPECT_EQ(Count(QStringLiteral("SELECT LOCID FROM TAGS WHERE TAGID=%1").arg(moved)), 102);
    // The row leaves the grid at once, 10 - 1 = 9, without a new selection.
    EXPECT_EQ(form->tagsGrid->topLevelItemCount(), 9);
    EXPECT_TRUE(ui.questions.isEmpty());
    form->NavTree->setCurrentItem(form->hooks.FindLocationNode(102));
    EXPECT_TRUE(grid->Tags().size() >= 1);
    // The target location may hold tags of its own, so the moved tag is looked for by id and not
    // by the number of rows.
    bool listed = false;
    for (const TAG* tag : grid->Tags()) {
        listed = listed || tag->TagID == moved;
    }
    EXPECT_TRUE(listed);
}

TEST_P(TagsGridTest, RefreshRebuildsTheTreeFromTheRootAndTheGridFollows) {
    auto form = StartAdministrator();
    // Another program adds a location and a tag meanwhile.
    db->Execute("INSERT INTO LOCATIONS (LOCID, PARENTLOCID, LOCCODE, LOCNAME) VALUES (150, 2, 'L150', 'Added')");
    // Display right and parameter are copied from tag 1001, so the new tag is as visible to the
    // administrator as that one.
    db->Execute("INSERT INTO TAGS (TAGID, LOCID, TAGCODE, TAGNAME, TAGTYPE, ORDERNR, DISPLAYRIGHT, PARID) "
                "SELECT 1050, 101, 'T1050', 'Added tag', 1, 99, DISPLAYRIGHT, PARID FROM TAGS WHERE TAGID=1001");
    EXPECT_EQ(form->hooks.FindLocationNode(150), nullptr);
    form->RunCommand("RefreshMenu");
    EXPECT_NE(form->hooks.FindLocationNode(150), nullptr);
    // The rebuild drops the old nodes and leaves the root selected, so location 101 has to be
    // looked up and selected again before its grid can be checked.
    EXPECT_EQ(form->NavTree->currentItem(), form->rootLocationNode);
    form->NavTree->setCurrentItem(form->hooks.FindLocationNode(101));
    EXPECT_EQ(form->tagsGrid->topLevelItemCount(), 11);
    EXPECT_TRUE(Column(*form, 2).contains("Added tag")) << Column(*form, 2).join("|").toStdString();
}

// Supplies the database parameter; without it the TEST_P bodies above have nothing to run on.
QORV_INSTANTIATE_DATABASE_TEST(TagsGridTest);

}  // namespace
