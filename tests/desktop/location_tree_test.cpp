/*
 * Checks the location tree of the main window, the repository that creates, clones and deletes
 * locations, and the clean-up thread that purges what deletion leaves behind. Tests seed rows
 * through Sql, AddLocation and Grant, then start the window and compare its tree as text, or call
 * the repository directly and read the tables back with Count. Deletion has two stages: the
 * repository removes the locations and sets LOCID to 0 on their tags, and the thread later deletes
 * the measurements and then the tag rows. In the fixture 2 is the root, 3 the bin, and user
 * locations start at 101.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QTreeWidget>

#include "datastore/common/location_right.h"
#include "datastore/common/program_names.h"
#include "datastore/schema/database_check.h"
#include "datastore/sql/connection.h"
#include "datastore/sql/query.h"
#include "desktop/desktop_components.h"
#include "desktop/mainwindow/cleanup/cleanup_thread.h"
#include "desktop/mainwindow/forms/main_form.h"
#include "desktop/mainwindow/startup/desktop_files.h"
#include "desktop/mainwindow/tree/location_repository.h"
#include "desktop/mainwindow/tree/location_tree.h"
#include "tests/desktop/support/desktop_fixture.h"
#include "tests/desktop/support/desktop_window_test.h"
#include "tests/desktop/support/scripted_ui.h"
#include "tests/support/summer_time_zone.h"
#include "tests/support/test_database.h"

namespace {

using qorv::testing::ShowAndSettle;

class LocationTreeTest : public qorv::testing::DesktopWindowTest {
protected:

    // Uses EXPECT because gtest's ASSERT macros only compile in functions that return void. A
    // failed start is therefore recorded with the collected messages, and the caller still
    // receives the form.
    std::unique_ptr<TVardelMainForm> StartChecked(const QString& user, const QString& password) {
        auto form = Start(user, password);
        EXPECT_FALSE(form->StartFailed()) << ui.messages.join("|").toStdString();
        return form;
    }
    // The form keeps ownership of the tree. The result is null when the form has no such child, so
    // callers check it before use.
    TLocationTree* Tree(TVardelMainForm& form) { return form.findChild<TLocationTree*>(); }

    // The tree as "name(id)" lines, indented by depth.
    static QString Shape(QTreeWidget* tree) {
        QStringList lines;
        // The iterator visits a parent before its children and also includes collapsed items, so
        // the text does not depend on what is expanded on screen.
        for (QTreeWidgetItemIterator it(tree); *it; ++it) {
            int depth = 0;
            // Depth is the number of ancestors, and a top-level item has none. Pump station lies
            // under Plant North, which lies under Locations: depth 2, so four spaces before its
            // name.
            for (QTreeWidgetItem* p = (*it)->parent(); p; p = p->parent()) {
                ++depth;
            }
            lines << QString(depth * 2, QLatin1Char(' ')) + (*it)->text(0) +
                         QStringLiteral("(%1)").arg(TVardelMainForm::LocationIdOf(*it));
        }
        return lines.join(QLatin1Char('\n'));
    }
    void Sql(const QString& sql) { db->Execute(sql); }
    // Reads the first column of the first row, so it serves for MIN, MAX or a plain column as well
    // as for COUNT. The statement must return a row.
    int Count(const QString& sql) {
        TADOQuery query(db);
        query.SetSQL(sql);
        query.Open();
        return query.Fields(0)->AsInteger();
    }
    // The id is filled in twice, since arg replaces every %1: id 120 also gets the code L120. The
    // name goes between quotes unescaped, so it must not contain an apostrophe.
    void AddLocation(int id, int parent, const QString& name) {
        Sql(QStringLiteral("INSERT INTO LOCATIONS (LOCID, PARENTLOCID, LOCCODE, LOCNAME) VALUES (%1, %2, 'L%1', '%3')")
                .arg(id)
                .arg(parent)
                .arg(name));
    }
    // The clean-up thread's options for a connection of its own to the test database.
    TCleanupThread::Options CleanupOnTestDatabase() {
        TCleanupThread::Options options;
        const QString connection = testDatabase->ConnectionString();
        // The connection string is captured by value because the thread calls this after the
        // function has returned. Each call makes a new connection object, so the thread never
        // shares db with the test.
        options.Connect = [connection] {
            auto database = std::make_unique<TVardelDatabase>();
            database->SetConnectionString(connection);
            return database;
        };
        return options;
    }
    // The row is always for user 2, the account behind the viewer login, so a grant changes what
    // that login sees.
    void Grant(int location, int right) {
        Sql(QStringLiteral("INSERT INTO LOCATIONUSERS (LOCID, USERID, ACCESSRIGHT) VALUES (%1, 2, %2)")
                .arg(location)
                .arg(right));
    }

};

TEST_P(LocationTreeTest, RightsDecideWhatOthersSee) {
    // Removes the fixture's own grants, so that only the rows added below decide the result.
    Sql("DELETE FROM LOCATIONUSERS");
    {
        // The enclosing block destroys this window before the next one starts on the same
        // database.
        auto form = StartChecked(fixture.viewerName, fixture.viewerPassword);
        EXPECT_EQ(Shape(form->NavTree), "Locations(2)");  // no rows: the root alone
        EXPECT_TRUE(form->locationRights.isEmpty());
        // Looking up a code respects the rights too: a location outside the user's tree gives 0.
        EXPECT_EQ(form->hooks.LocationIdByCode("L101"), 0);
    }
    AddLocation(120, 2, "Excluded");
    AddLocation(121, 120, "Granted below excluded");
    // Right 5 hides 120 together with everything below it. The grant on 121 does not bring it
    // back, nor does it keep 120 as the way to it.
    Grant(120, 5);
    Grant(121, 1);
    Grant(102, 4);  // under 101, which stays as the way to it
    auto form = StartChecked(fixture.viewerName, fixture.viewerPassword);
    // Reservoir (103) has no row and nothing granted below it, so it is left out, and so is the
    // bin.
    EXPECT_EQ(Shape(form->NavTree), "Locations(2)\n  Plant North(101)\n    Pump station(102)");
    // No row names 101. It is in the tree for the sake of 102 and reports right 2, while 102
    // reports the 4 it was granted.
    EXPECT_EQ(form->LocationRightOf(101), 2);
    EXPECT_EQ(form->LocationRightOf(102), 4);
    // The code is stored in capitals and asked for in lower case, so the lookup must ignore case.
    EXPECT_EQ(form->hooks.LocationIdByCode("l102"), 102);

    form.reset();  // one program at a time on a file database
    auto admin = StartChecked(fixture.administratorName, fixture.administratorPassword);
    // The administrator has no rows in LOCATIONUSERS and still sees everything, the bin included.
    // Siblings come by name and not by id: Excluded (120) stands before Plant North (101).
    EXPECT_EQ(Shape(admin->NavTree),
              "Locations(2)\n  Excluded(120)\n    Granted below excluded(121)\n  Plant North(101)\n    Pump "
              "station(102)\n  Reservoir(103)\nDeleted Items(3)");
}

TEST_P(LocationTreeTest, NewLocationIdsAndCodes) {
    // Leaves only the ids below 101, so the first new location has to start the user range at 101
    // instead of following the highest id in the table.
    Sql("DELETE FROM LOCATIONS WHERE LOCID>=101");
    TLocationRepository repository(db);
    EXPECT_EQ(repository.Create(2, "&New location"), 101);
    // With 101 and 999 present the next id is 1000, one above the highest. The gap from 102 to 998
    // is not filled.
    Sql("INSERT INTO LOCATIONS (LOCID, PARENTLOCID, LOCNAME) VALUES (999, 2, 'x')");
    EXPECT_EQ(repository.Create(2, "&New location"), 1000);
    TADOQuery query(db);
    // The order by id matters: the first row read is 101 and the row after Next is 1000.
    query.SetSQL("SELECT LOCCODE, MAPRIGHT, MAPBOTTOM, MAPCOLOR FROM LOCATIONS WHERE LOCID IN (101, 1000) ORDER BY LOCID");
    query.Open();
    EXPECT_EQ(query.Fields(0)->AsString(), "L101");
    EXPECT_EQ(query.Fields(3)->AsInteger(), 16777215);
    query.Next();
    EXPECT_EQ(query.Fields(0)->AsString(), "L1000");
}

// A location with a sub-location, charts (one linked from elsewhere, a pair linked to
// each other), a report, an asset and tags with three days of values.
TEST_P(LocationTreeTest, DeleteForGoodKeepsWhatOthersUseAndDetachesTags) {
    AddLocation(110, 3, "Old site");
    AddLocation(111, 110, "Old sub");
    // A chart whose LINKID is its own id is an original; any other LINKID names the original it
    // copies. Chart 1 has its copy in 103, outside the deleted branch, while charts 3 and 4 both
    // lie inside it.
    Sql("INSERT INTO CHARTS (CHARTID, LOCID, LINKID, CHARTNAME) VALUES (1, 110, 1, 'used elsewhere')");
    Sql("INSERT INTO CHARTS (CHARTID, LOCID, LINKID, CHARTNAME) VALUES (2, 103, 1, 'the copy')");
    Sql("INSERT INTO CHARTS (CHARTID, LOCID, LINKID, CHARTNAME) VALUES (3, 110, 3, 'own')");
    Sql("INSERT INTO CHARTS (CHARTID, LOCID, LINKID, CHARTNAME) VALUES (4, 111, 3, 'copy of own')");
    Sql("INSERT INTO REPORTS (REPORTID, LOCID, LINKID, REPORTNAME) VALUES (1, 110, 1, 'r')");
    Sql("INSERT INTO DIGITALASSETS (ASSETID, LOCID, LINKID, ASSETNAME) VALUES (1, 111, 1, 'a')");
    // The tags are put in the sub-location, so deleting 110 must reach them through 111.
    Sql("UPDATE TAGS SET LOCID=111 WHERE TAGID IN (1001, 1002)");
    // Tag 1003 stays where it is but uses 1001 as an input. This link has to go although its user
    // remains.
    Sql("INSERT INTO INPUTTAGS (TAGID, INPUTTAGID) VALUES (1003, 1001)");
    Sql("INSERT INTO COMMENTS (LOCID, TIMEOFCOMMENT) VALUES (110, '2026-01-01 00:00:00.000')");
    Grant(110, 1);

    TLocationRepository repository(db);
    QString error;
    // One call deletes 110 and its sub-location 111. The checks below mean nothing if it failed,
    // hence ASSERT.
    ASSERT_TRUE(repository.Delete(110, &error)) << error.toStdString();
    EXPECT_EQ(Count("SELECT COUNT(*) FROM LOCATIONS WHERE LOCID IN (110, 111)"), 0);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM CHARTS WHERE CHARTID=1 AND LOCID=3"), 1);  // moved to the bin
    EXPECT_EQ(Count("SELECT COUNT(*) FROM CHARTS WHERE CHARTID IN (3, 4)"), 0);       // the pair went
    EXPECT_EQ(Count("SELECT COUNT(*) FROM REPORTS"), 0);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM DIGITALASSETS"), 0);
    // The tags themselves stay, detached with LOCID 0, which is how the clean-up finds them.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM TAGS WHERE LOCID=0"), 2);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM INPUTTAGS"), 0);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM COMMENTS WHERE LOCID=110"), 0);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM LOCATIONUSERS WHERE LOCID=110"), 0);
    // The history is still there: Delete does not purge measurements.
    EXPECT_GT(Count("SELECT COUNT(*) FROM MEASUREMENTS WHERE TAGID IN (1001, 1002)"), 0);

    // The clean-up purges their history a day per statement, then the tags.
    Sql("UPDATE MEASUREMENTS SET TIMEOFMEASUREMENT=" +
        QString(IsPostgreSQL() ? "TIMEOFMEASUREMENT - (TAGID-1001) * INTERVAL '2 days'"
                               : "strftime('%Y-%m-%d %H:%M:%f', TIMEOFMEASUREMENT, '-' || ((TAGID-1001)*2) || ' days')") +
        " WHERE TAGID IN (1001, 1002)");
    // Makes three separate days. If the values lie on day D, tag 1001 stays on D, tag 1002 has
    // moved to D-2, and its oldest value now goes on to D-6.
    Sql("UPDATE MEASUREMENTS SET TIMEOFMEASUREMENT=" +
        QString(IsPostgreSQL() ? "TIMEOFMEASUREMENT - INTERVAL '4 days'"
                               : "strftime('%Y-%m-%d %H:%M:%f', TIMEOFMEASUREMENT, '-4 days')") +
        " WHERE TAGID=1002 AND TIMEOFMEASUREMENT=(SELECT MIN(TIMEOFMEASUREMENT) FROM MEASUREMENTS WHERE TAGID=1002)");
    // Constructing the object starts the thread; no further call is needed.
    TCleanupThread cleanup(CleanupOnTestDatabase());
    // Waits up to 30 seconds. The counts below are only meaningful once the thread has ended.
    ASSERT_TRUE(cleanup.Wait(30000));
    // One DELETE for each of the three days that hold values, then one for the tag rows. The empty
    // days between D-6 and D cost no statement.
    EXPECT_EQ(cleanup.Statements(), 3 + 1);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM MEASUREMENTS WHERE TAGID IN (1001, 1002)"), 0);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM TAGS WHERE LOCID=0"), 0);
    EXPECT_GT(Count("SELECT COUNT(*) FROM MEASUREMENTS"), 0);  // other tags keep theirs
}

TEST_P(LocationTreeTest, WithoutDetachedTagsTheCleanupOnlyDeletesTheTagRows) {
    // The expected single statement depends on the fixture having no detached tags, so this is
    // checked first.
    ASSERT_EQ(Count("SELECT COUNT(*) FROM TAGS WHERE LOCID=0"), 0);
    const int measurements = Count("SELECT COUNT(*) FROM MEASUREMENTS");
    TCleanupThread cleanup(CleanupOnTestDatabase());
    ASSERT_TRUE(cleanup.Wait(30000));
    EXPECT_EQ(cleanup.Statements(), 1);  // no day to purge: the one DELETE of the tags
    EXPECT_EQ(Count("SELECT COUNT(*) FROM MEASUREMENTS"), measurements);
}

// Times written by other tools (the sqlite3 shell writes no milliseconds; one lies in
// the hour that summer time skips) go like any other, and a pass that removes nothing
// (a trigger keeps the rows) ends the thread instead of repeating for ever.
TEST_P(LocationTreeTest, TheCleanupTakesTimesInAnyFormAndEndsWhenNothingGoes) {
    // Stays in force until the end of the test, so both clean-up runs below work in this time
    // zone.
    qorv::testing::TSummerTimeZone summer;
    Sql("UPDATE TAGS SET LOCID=0 WHERE TAGID IN (1001, 1002)");
    // Tag 1003 is cleared as well, because the second half needs it to have exactly one value.
    Sql("DELETE FROM MEASUREMENTS WHERE TAGID IN (1001, 1002, 1003)");
    // Four rows on three days: 17 December holds one row of each tag, with and without
    // milliseconds, 18 December and 29 March one row each.
    for (const char* row : {"1001, '2026-12-17 09:00:00', 1", "1002, '2026-12-17 09:00:00.500', 2",
                            "1001, '2026-12-18 10:00:00', 3", "1002, '2026-03-29 02:30:00', 4"}) {
        Sql(QStringLiteral("INSERT INTO MEASUREMENTS (TAGID, TIMEOFMEASUREMENT, MEASUREDVALUE) VALUES (%1)")
                .arg(QLatin1String(row)));
    }
    {
        // The block ends the first thread object before the second half sets up its trigger.
        TCleanupThread cleanup(CleanupOnTestDatabase());
        ASSERT_TRUE(cleanup.Wait(30000));
        // An upper limit: three days and the tag rows. The two counts below show that nothing was
        // left over, so fewer statements would be fine too.
        EXPECT_LE(cleanup.Statements(), 3 + 1);
    }
    EXPECT_EQ(Count("SELECT COUNT(*) FROM MEASUREMENTS WHERE TAGID IN (1001, 1002)"), 0);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM TAGS WHERE LOCID=0"), 0);

    Sql("UPDATE TAGS SET LOCID=0 WHERE TAGID=1003");
    Sql("INSERT INTO MEASUREMENTS (TAGID, TIMEOFMEASUREMENT, MEASUREDVALUE) VALUES (1003, '2026-12-17 09:00:00', 5)");
    if (IsPostgreSQL()) {
        // A BEFORE DELETE row trigger that returns NULL makes PostgreSQL skip the row without an
        // error. RAISE(IGNORE) does the same in SQLite, so on both databases the DELETE succeeds
        // and removes nothing.
        Sql("CREATE FUNCTION keep_rows() RETURNS trigger AS $$ BEGIN RETURN NULL; END $$ LANGUAGE plpgsql");
        Sql("CREATE TRIGGER keep_rows BEFORE DELETE ON measurements FOR EACH ROW EXECUTE FUNCTION keep_rows()");
    } else {
        Sql("CREATE TRIGGER keep_rows BEFORE DELETE ON MEASUREMENTS BEGIN SELECT RAISE(IGNORE); END");
    }
    TCleanupThread cleanup(CleanupOnTestDatabase());
    ASSERT_TRUE(cleanup.Wait(30000));
    // The one statement is the day's DELETE that removed nothing. The thread stops there and does
    // not go on to the tag rows, whose history still exists.
    EXPECT_EQ(cleanup.Statements(), 1);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM MEASUREMENTS WHERE TAGID=1003"), 1);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM TAGS WHERE LOCID=0"), 1);  // left for a later clean-up
}

TEST_P(LocationTreeTest, FailedSubLocationLeavesItsParentWhole) {
    AddLocation(110, 3, "Old site");
    AddLocation(111, 110, "Stuck");
    Grant(110, 1);
    Sql("INSERT INTO COMMENTS (LOCID, TIMEOFCOMMENT) VALUES (110, '2026-01-01 00:00:00.000')");
    if (IsPostgreSQL()) {
        // The exception makes the DELETE of location 111 fail, and its text must reach the caller
        // through the error string.
        Sql("CREATE FUNCTION refuse() RETURNS trigger AS $$ BEGIN RAISE EXCEPTION 'stuck'; END $$ LANGUAGE plpgsql");
        Sql("CREATE TRIGGER stuck BEFORE DELETE ON locations FOR EACH ROW WHEN (OLD.locid=111) EXECUTE FUNCTION "
            "refuse()");
    } else {
        Sql("CREATE TRIGGER stuck BEFORE DELETE ON locations WHEN OLD.LOCID=111 BEGIN SELECT RAISE(ABORT, 'stuck'); "
            "END");
    }
    // Gives the failing location some content, so the last check can tell a complete rollback from
    // one that had already lost the chart.
    Sql("INSERT INTO CHARTS (CHARTID, LOCID, LINKID, CHARTNAME) VALUES (7, 111, 7, 'c')");
    TLocationRepository repository(db);
    QString error;
    EXPECT_FALSE(repository.Delete(110, &error));
    EXPECT_TRUE(error.contains("stuck")) << error.toStdString();
    // Sub-locations go before their parent. As 111 fails, 110 keeps its row, its comment and its
    // grant.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM LOCATIONS WHERE LOCID IN (110, 111)"), 2);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM COMMENTS WHERE LOCID=110"), 1);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM LOCATIONUSERS WHERE LOCID=110"), 1);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM CHARTS WHERE CHARTID=7"), 1);  // the stuck one rolled back whole
}

TEST_P(LocationTreeTest, CloneRelinksInsideAndKeepsOutsideLinks) {
    // Spreads the tags: 1002 lies in 102, inside the branch to be copied, and 1003 further down
    // goes to 103, outside it.
    Sql("UPDATE TAGS SET LOCID=102 WHERE TAGID=1002");
    // Gives the source alarm values of its own, so that the reset in the copy can be seen.
    Sql("UPDATE TAGS SET TIMEALARM=5, HIALARM=7 WHERE TAGID=1001");
    Sql("INSERT INTO INPUTTAGS (TAGID, INPUTTAGID) VALUES (1001, 1002)");  // inside the copy
    Sql("UPDATE TAGS SET LOCID=103 WHERE TAGID=1003");
    Sql("INSERT INTO SETPOINTTAGS (TAGID, SETPOINTTAGID) VALUES (1001, 1003)");  // outside
    Sql("INSERT INTO INPUTTAGS (TAGID, INPUTTAGID) VALUES (1001, 1003)");        // outside
    // Links inserted by plain SQL do not update the counters, so they are set by hand. Tag 1003
    // gets 1 although 1001 names it twice: only the INPUTTAGS link counts, not the set point.
    Sql("UPDATE TAGS SET INPUTREFCNT=1 WHERE TAGID IN (1002, 1003)");
    TLocationRepository repository(db);
    // Clone fills this map from source tag to copied tag, and Relink then uses it to redirect
    // links. It has to run after Clone, when every copied tag is known.
    TTagIdMap tags;
    QString error;
    QStringList made;
    // The callback reports each location as it is made. Here there are two, for 101 and for 102
    // below it.
    const int copy = repository.Clone(101, 2, tags, &error, [&](int source, int id, int parent, const QString&) {
        made << QStringLiteral("%1>%2@%3").arg(source).arg(id).arg(parent);
    });
    // 103 is the highest id in the fixture, so a real copy has a higher one.
    ASSERT_GT(copy, 103) << error.toStdString();
    ASSERT_TRUE(repository.Relink(tags, &error)) << error.toStdString();
    EXPECT_EQ(made.size(), 2);
    QHash<int, int> map;
    for (const auto& [from, to] : tags) {
        map.insert(from, to);
    }
    ASSERT_TRUE(map.contains(1001) && map.contains(1002));
    // The copy has two inputs, 1003 and the copy of 1002. The copied id is the higher, so MAX
    // finds it; had the link still pointed to 1002, MAX would be 1003.
    EXPECT_EQ(Count(QStringLiteral("SELECT MAX(INPUTTAGID) FROM INPUTTAGS WHERE TAGID=%1").arg(map[1001])), map[1002]);
    EXPECT_EQ(Count(QStringLiteral("SELECT SETPOINTTAGID FROM SETPOINTTAGS WHERE TAGID=%1").arg(map[1001])), 1003);
    // All five alarm columns are -1 in the copy, which adds up to -5. Keeping the 5 and 7 of the
    // source with the other three at -1 would give 9.
    EXPECT_EQ(Count(QStringLiteral("SELECT TIMEALARM + HIALARM + LOLOALARM + LOALARM + HIHIALARM FROM TAGS WHERE "
                                   "TAGID=%1")
                        .arg(map[1001])),
              -5);
    EXPECT_EQ(Count("SELECT MIN(INPUTTAGID) FROM INPUTTAGS WHERE TAGID=1001"), 1002);  // the source is untouched
    // Each input counts its users: the copied input its copied user, the outside one both.
    const auto users = [&](int tag) { return Count(QStringLiteral("SELECT INPUTREFCNT FROM TAGS WHERE TAGID=%1").arg(tag)); };
    EXPECT_EQ(users(1002), 1);
    EXPECT_EQ(users(map[1002]), 1);
    EXPECT_EQ(users(1003), 2);
    EXPECT_EQ(users(map[1001]), 0);
    ASSERT_TRUE(repository.Delete(copy, &error)) << error.toStdString();
    EXPECT_EQ(users(1003), 1) << "the deleted copy no longer uses it";
    EXPECT_EQ(users(1002), 1);

    // The root's copy lands below the root and is not copied into itself: every user
    // location is copied once, plus the root's own row.
    const int before = Count("SELECT COUNT(*) FROM LOCATIONS");
    const int userLocations = Count("SELECT COUNT(*) FROM LOCATIONS WHERE LOCID>=101");
    // An empty callback is allowed. The bin is not copied with the root, as its row would make the
    // total one higher than expected below.
    const int rootCopy = repository.Clone(2, 2, tags, &error, {});
    EXPECT_GE(rootCopy, 101) << error.toStdString();
    EXPECT_EQ(Count("SELECT COUNT(*) FROM LOCATIONS"), before + 1 + userLocations);
    EXPECT_EQ(Count(QStringLiteral("SELECT PARENTLOCID FROM LOCATIONS WHERE LOCID=%1").arg(rootCopy)), 2);
}

TEST_P(LocationTreeTest, AdministratorBuildsAndReorganisesLocations) {
    // A name with markup, shown as typed in the heading.
    const QString marked = QStringLiteral("Res \"East\" <b>&</b>");
    Sql(QStringLiteral("UPDATE LOCATIONS SET LOCNAME='%1' WHERE LOCID=103").arg(marked));
    auto form = StartChecked(fixture.administratorName, fixture.administratorPassword);
    ShowAndSettle(*form);
    TLocationTree* tree = Tree(*form);
    ASSERT_NE(tree, nullptr);
    QTreeWidgetItem* reservoir = form->hooks.FindLocationNode(103);
    ASSERT_NE(reservoir, nullptr);
    // The heading follows the current item, so the node has to be selected before the label is
    // read.
    form->NavTree->setCurrentItem(reservoir);
    EXPECT_EQ(form->TitleLabel->text(), marked);
    EXPECT_EQ(form->TitleLabel->textFormat(), Qt::PlainText);
    // Both database runs would write the same picture file, so only the file database saves it.
    if (!IsPostgreSQL()) {
        QDir().mkpath(QORV_SCREENSHOT_DIR);
        form->grab().save(QStringLiteral(QORV_SCREENSHOT_DIR) + "/location_heading_with_markup.png");
    }

    // New location under the root, named by typing.
    form->NavTree->setCurrentItem(form->rootLocationNode);
    // Tree commands act on the current item. The new location is made below it and becomes the
    // current item itself.
    form->RunCommand("LocNewMenu");
    QTreeWidgetItem* created = form->NavTree->currentItem();
    const int id = TVardelMainForm::LocationIdOf(created);
    EXPECT_GE(id, 104);
    // Setting the text has the same effect as editing in place: the name reaches the table and the
    // heading with no further call.
    created->setText(0, "Well 7");
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM LOCATIONS WHERE LOCNAME='Well 7' AND LOCID=%1").arg(id)), 1);
    EXPECT_EQ(form->TitleLabel->text(), "Well 7");

    // Dragged under the reservoir; drops onto itself or the root's id refused.
    EXPECT_FALSE(tree->CanDropLocation(created));
    tree->DropLocation(reservoir);
    EXPECT_EQ(created->parent(), reservoir);
    EXPECT_EQ(Count(QStringLiteral("SELECT PARENTLOCID FROM LOCATIONS WHERE LOCID=%1").arg(id)), 103);
    form->NavTree->setCurrentItem(reservoir);
    EXPECT_FALSE(tree->CanDropLocation(created));  // onto its own descendant
    form->NavTree->setCurrentItem(form->rootLocationNode);
    EXPECT_FALSE(tree->CanDropLocation(reservoir));  // ids below 101 stay

    // Cloned, then deleted into the bin and the bin emptied.
    form->NavTree->setCurrentItem(created);
    // Queues a yes for the question that the command asks.
    ui.answers = {true};
    form->RunCommand("LocCloneMenu");
    ASSERT_EQ(reservoir->childCount(), 2);
    EXPECT_EQ(reservoir->child(1)->text(0), "Clone of: Well 7");
    // Selects the original again, so that the deletion applies to it and not to the clone.
    form->NavTree->setCurrentItem(created);
    form->RunCommand("LocDelMenu");
    EXPECT_EQ(created->parent(), form->deletedItemsNode);
    // The first deletion only moves the location below 3, the bin. The row itself goes when the
    // bin is emptied.
    EXPECT_EQ(Count(QStringLiteral("SELECT PARENTLOCID FROM LOCATIONS WHERE LOCID=%1").arg(id)), 3);
    form->NavTree->setCurrentItem(form->deletedItemsNode);
    ui.answers = {true};
    form->RunCommand("LocClearMenu");
    EXPECT_EQ(form->deletedItemsNode->childCount(), 0);
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM LOCATIONS WHERE LOCID=%1").arg(id)), 0);
    // Emptying the bin starts the clean-up thread. Waiting for it here keeps it from working on
    // the database during the checks that follow.
    ASSERT_NE(tree->CleanupThread(), nullptr);
    EXPECT_TRUE(tree->CleanupThread()->Wait(30000));

    // Selecting a location lists its tags.
    form->NavTree->setCurrentItem(form->hooks.FindLocationNode(101));
    form->SetActivePage(TContentPage::Tags);
    EXPECT_EQ(form->tagsGrid->topLevelItemCount(), 10);
    EXPECT_EQ(form->TitleLabel->text(), "Plant North");
    // The path holds the ancestors alone; the location's own name is in the heading.
    EXPECT_EQ(form->locationPath, "Locations");
    QDir().mkpath(QORV_SCREENSHOT_DIR);
    if (!IsPostgreSQL()) {
        form->grab().save(QStringLiteral(QORV_SCREENSHOT_DIR) + "/location_tree_and_tags_grid.png");
    }
}

TEST_P(LocationTreeTest, SecondCleanupReplacesTheFirstAndStopIsBounded) {
    std::unique_ptr<TCleanupThread> slot;
    TCleanupThread::Options slow;
    // The folder does not exist, so opening fails each time and the thread stays in its opening
    // phase.
    slow.Connect = [] {
        auto database = std::make_unique<TVardelDatabase>();
        database->SetConnectionString("Provider=SQLite;Data Source=/nonexistent/folder/x.db;");
        return database;
    };
    slow.OpenWindowMs = 60000;  // keeps trying to open until asked to stop
    TCleanupThread::Start(slot, nullptr, slow);
    QElapsedTimer clock;
    clock.start();
    // The slot already owns a running thread, which has to be stopped before the new one takes its
    // place.
    TCleanupThread::Start(slot, nullptr, slow);
    ASSERT_NE(slot, nullptr);
    EXPECT_FALSE(slot->Finished());
    slot.reset();
    // The clock covers two stops, one by the second Start and one by reset. Each may take
    // kStopWaitMs, with a second to spare, far less than the 60 seconds of the opening phase.
    EXPECT_LT(clock.elapsed(), 2 * TCleanupThread::kStopWaitMs + 1000);
}

// TEST_P only defines the tests; they run through this instantiation.
QORV_INSTANTIATE_DATABASE_TEST(LocationTreeTest);

}  // namespace
