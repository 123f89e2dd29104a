/*
 * Sends semicolon-separated request texts through HandleMapAction to a real main window on a test
 * database and looks at what they leave behind: stored rows, the loaded tags, the window's period
 * and location, opened dialogs and status texts. The order matters: rows and scripted dialogs are
 * prepared first, then the window is started as a user on a location, because the user's rights
 * and the selected location decide what a request may do. The host callbacks just count, which
 * separates requests that rebuild the page from those that do not. WriteMapReportXml, which turns
 * a report into XML for the window's period, is tested on its own near the end.
 */
#include <gtest/gtest.h>

#include <QDialog>
#include <QLabel>
#include <QTreeWidget>

#include "datastore/common/date_time.h"
#include "datastore/schema/schema_comments.h"
#include "datastore/sql/connection.h"
#include "datastore/sql/dialect.h"
#include "desktop/datatools/datatools_components.h"
#include "desktop/map/requests/map_requests.h"
#include "desktop/mainwindow/forms/main_form.h"
#include "desktop/mainwindow/shell/dialog_registry.h"
#include "desktop/mainwindow/tags/tags_grid.h"
#include "desktop/tagconfig/tagconfig_components.h"
#include "messenger/qorvmsgr.h"
#include "tests/desktop/content_rows.h"
#include "tests/desktop/support/desktop_window_test.h"
#include "tests/support/summer_time_zone.h"
#include "tests/support/test_messenger.h"

namespace {

using namespace qorv::testing;

// A summer time of the test zone, as the pages write it and as stored.
const char* const kWhenText = "20260712143000";
// A TDateTime counts days with the time as a fraction, so date and time add up, and `kWhen - 1`
// further down means 14:30 on 11 July.
const TDateTime kWhen = EncodeDate(2026, 7, 12) + EncodeTime(14, 30, 0);

// Requests of the Map page on the fixture's location 101, to which tag 57 and the
// calculated tag 60 (twice tag 57) are added; tag 58 lies in location 103 and uses a
// parameter of its own.
class MapRequestsTest : public DesktopWindowTest {
protected:
    // The base class comes first because the queries below use `db`. The tags are inserted before
    // a window is started, so the window finds them when it loads the location.
    void SetUp() override {
        DesktopWindowTest::SetUp();
        locationParameter = ValueOf(db, "SELECT MIN(PARID) FROM PARAMS").toInt();
        otherParameter = ValueOf(db, "SELECT MAX(PARID) FROM PARAMS").toInt();
        // With a single parameter in the fixture, tag 58 would share tag 57's parameter and the
        // tests on a foreign parameter would prove nothing, so the set-up stops here.
        ASSERT_NE(locationParameter, otherParameter);
        // The limits are the same for all three tags and the high limit starts at 90, so a 70, 80
        // or 85 read later must come from the test's own update or from a request. The alarm
        // columns are left out here; the tests that need a raised alarm set them.
        const auto addTag = [this](int id, int location, int parameter, const QByteArray& script) {
            ExecWith(db,
                     "INSERT INTO TAGS (TAGID, LOCID, PARID, TAGCODE, TAGNAME, TAGTYPE, DISPLAYRIGHT, MINRANGE, "
                     "LOLOLIM, LOLIM, HILIM, HIHILIM, MAXRANGE, FACTOR, FACTORMODE, CALCSCRIPT) VALUES (:ID, :LOC, "
                     ":PAR, :CODE, :NAME, 1, 4095, 0, 5, 10, 90, 95, 100, 1, 0, :SCRIPT)",
                     {{"ID", id},
                      {"LOC", location},
                      {"PAR", parameter},
                      {"CODE", QStringLiteral("T%1").arg(id)},
                      {"NAME", QStringLiteral("Tag %1").arg(id)},
                      {"SCRIPT", script}});
        };
        addTag(57, 101, locationParameter, QByteArray());
        addTag(58, 103, otherParameter, QByteArray());
        // The script reads the value column of its first input row. The INPUTTAGS row below makes
        // that input tag 57, so 12.5 stored for tag 57 gives 25 for tag 60.
        addTag(60, 101, locationParameter, "return aInputData[0][2] * 2;");
        db->Execute("INSERT INTO INPUTTAGS (TAGID, INPUTTAGID, ORDERNR) VALUES (60, 57, 1)");
        // The host does no real work here. A test reads the counters to see whether a request
        // asked for the page to be built again or printed.
        host.rebuild = [this] { ++rebuilds; };
        host.printPage = [this] { ++prints; };
    }
    // The scripted dialogs capture this fixture, so one left in the registry could be called by a
    // later test after the fixture is gone. The window is destroyed first, before its dialogs are
    // taken out and before the base class tears down.
    void TearDown() override {
        form.reset();
        for (const char* name : {"TSetValueDlg", "TSetpointDlg", "TDataDlg"}) {
            DesktopDialogs().Unregister(QLatin1String(name));
        }
        // The real setpoints dialog back for the tests that follow.
        RegisterTagConfigComponents();
        DesktopWindowTest::TearDown();
    }

    // Selecting the tree item makes the location current, and the last check confirms it. An
    // ASSERT leaves just this function, so a test goes on after a failed start; the messages shown
    // during the start are printed as the reason.
    void StartAs(const QString& user, const QString& password, int location = 101) {
        form = Start(user, password);
        ASSERT_FALSE(form->StartFailed()) << ui.messages.join("|").toStdString();
        form->NavTree->setCurrentItem(form->hooks.FindLocationNode(location));
        ASSERT_EQ(form->currentLocationId, location);
    }
    void StartAdministrator() { StartAs(fixture.administratorName, fixture.administratorPassword); }

    // The result says whether the text was taken as a request, not whether it changed something:
    // refused and malformed requests give true as well, and the empty text gives false.
    bool Handle(const QString& text) { return HandleMapAction(*form, text, host); }

    QVariant Value(const QString& sql) { return ValueOf(db, sql); }
    int Count(const QString& sql) { return Value(sql).toInt(); }
    // Looks for a row at exactly this time and answers -1 if there is none, which can't be
    // mistaken for a stored value because the tests store positive ones. The time is bound as a
    // parameter, which spares the test the date syntax of the database.
    double History(int tagId, TDateTime time) {
        TADOQuery query(db);
        query.SetSQL(QStringLiteral("SELECT MEASUREDVALUE FROM MEASUREMENTS WHERE TAGID=%1 AND TIMEOFMEASUREMENT=:T")
                         .arg(tagId));
        SetQueryParam(query.Parameters, QStringLiteral("T"), time, true, 0);
        query.Open();
        return query.Eof() ? -1 : query.Fields(0)->AsFloat();
    }
    // A tag without a recent value gives 0, a date so far back that a comparison with the present
    // fails.
    TDateTime RecentTime(int tagId) {
        TADOQuery query(db);
        query.SetSQL(QStringLiteral("SELECT TIMEOFMEASUREMENT FROM RECENTVALUES WHERE TAGID=%1").arg(tagId));
        query.Open();
        return query.Eof() ? 0 : query.Fields(0)->AsDateTime();
    }
    // What the tags grid holds of the tag now.
    TAG* GridTag(int tagId) {
        // Null means the tag is not among those loaded for the current location. The tests look
        // the tag up again after a request and keep no pointer, since a request may load the tags
        // anew.
        for (TAG* tag : form->findChild<TTagsGrid*>()->Tags()) {
            if (tag->TagID == tagId) {
                return tag;
            }
        }
        return nullptr;
    }
    // Registers a dialog that records the tag it was opened for and answers `result`.
    void ScriptDialog(const char* name, int result) {
        // Registering under a name in use replaces the dialog, as happens with TSetpointDlg below.
        // The request is copied so that its period and flag can still be read after the dialog has
        // answered.
        DesktopDialogs().Register(QLatin1String(name), [this, name, result](TDialogRequest& request) {
            opened << QStringLiteral("%1 %2 %3").arg(QLatin1String(name)).arg(*request.objectId).arg(request.locationId);
            openedRequest = request;
            return result;
        });
    }

    // As a member it is in place before SetUp and until after TearDown, so the window's whole life
    // falls within it.
    TSummerTimeZone zone;
    std::unique_ptr<TVardelMainForm> form;
    TMapRequestHost host;
    int rebuilds = 0, prints = 0;
    int locationParameter = 0, otherParameter = 0;
    QStringList opened;
    TDialogRequest openedRequest;
};

TEST_P(MapRequestsTest, AValueWithItsTimeIsStoredAndItsDependantsRecalculated) {
    StartAdministrator();
    // The fields are code, tag, value and time: code 1 stores 12.5 for tag 57 at 14:30 on 12 July
    // 2026.
    EXPECT_TRUE(Handle(QStringLiteral("1;57;12.5;") + kWhenText));
    EXPECT_EQ(History(57, kWhen), 12.5);
    // Tag 60 was not named in the request. Its row at the same time shows that the calculation ran
    // for the stored moment, 12.5 * 2 = 25.
    EXPECT_EQ(History(60, kWhen), 25);
    EXPECT_EQ(Value("SELECT MEASUREDVALUE FROM RECENTVALUES WHERE TAGID=57").toDouble(), 12.5);
    EXPECT_EQ(rebuilds, 1);

    // A time that does not parse stores nothing; a value that is no number says so.
    EXPECT_TRUE(Handle(QStringLiteral("1;57;13;20261345250000")));
    EXPECT_TRUE(Handle(QStringLiteral("1;57;abc;") + kWhenText));
    // The time above has month 13, day 45 and hour 25, and `abc` is no number, so the one row is
    // still the 12.5 from the start. Both requests returned true all the same.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM MEASUREMENTS WHERE TAGID=57"), 1);
    EXPECT_EQ(rebuilds, 1);
    EXPECT_EQ(ui.messages.last(), "Exception : 'abc' is not a valid floating point value");

    // Without a time the value is stored now; a negative code still stores it.
    const TDateTime before = Now();
    EXPECT_TRUE(Handle(QStringLiteral("-1;57;7")));
    // 1.0 / 86400 is one second as a fraction of a day. It allows for a stored time that is less
    // precise than what Now() returns.
    EXPECT_GE(RecentTime(57), before - 1.0 / 86400);
    EXPECT_EQ(Value("SELECT MEASUREDVALUE FROM RECENTVALUES WHERE TAGID=57").toDouble(), 7);
}

TEST_P(MapRequestsTest, RequestsWithoutAValueOpenTheirDialogs) {
    // The value dialog is registered by the data tools; taken out to show the notice.
    DesktopDialogs().Unregister("TSetValueDlg");
    StartAdministrator();
    Handle(QStringLiteral("1;57"));
    EXPECT_EQ(ui.messages.last(), "Set value is not available yet");
    Handle(QStringLiteral("2;57"));
    EXPECT_EQ(ui.dialogsRun.last(), "TSetpointDlg");

    ScriptDialog("TSetValueDlg", QDialog::Accepted);
    ScriptDialog("TSetpointDlg", QDialog::Accepted);
    ScriptDialog("TDataDlg", QDialog::Rejected);
    // The data dialog is expected to receive the window's period, so the period gets values that
    // can be recognised in the recorded request.
    form->startOfPeriod = kWhen - 1;
    form->endOfPeriod = kWhen;
    Handle(QStringLiteral("1;57"));
    Handle(QStringLiteral("9;57;;") + kWhenText);  // a comment without text: the same dialog
    // The two accepted value dialogs make two rebuilds. The notice and the real setpoint dialog at
    // the start of the test added none.
    EXPECT_EQ(rebuilds, 2);
    db->Execute("UPDATE TAGS SET HILIM=70 WHERE TAGID=57");  // as the setpoint dialog would
    Handle(QStringLiteral("2;57"));
    EXPECT_EQ(GridTag(57)->HiLim, 70) << "the tags are read again after the setpoints changed";
    EXPECT_EQ(rebuilds, 3);
    Handle(QStringLiteral("4;57"));
    // An entry holds the dialog name, the tag and the location. The value dialog is given the
    // current location 101, while the setpoint and data dialogs get 0.
    EXPECT_EQ(opened, (QStringList{"TSetValueDlg 57 101", "TSetValueDlg 57 101", "TSetpointDlg 57 0",
                                   "TDataDlg 57 0"}));
    EXPECT_EQ(openedRequest.periodStart, kWhen - 1);
    EXPECT_EQ(openedRequest.periodEnd, kWhen);
    EXPECT_FALSE(openedRequest.flag);
    // The data dialog answered Rejected, so the count stays where the setpoint dialog left it.
    EXPECT_EQ(rebuilds, 3);
    RegisterDataToolsComponents();
}

// Code 20 writes the high limit, code 9 a comment and code 5 the recent value without a history
// row. With 20 and 5 the sign matters: the negative code stores the same way but does not ask for
// a rebuild.
TEST_P(MapRequestsTest, LimitsCommentsAndRecentValues) {
    StartAdministrator();
    EXPECT_TRUE(Handle(QStringLiteral("-20;57;80")));
    EXPECT_EQ(Value("SELECT HILIM FROM TAGS WHERE TAGID=57").toDouble(), 80);
    EXPECT_EQ(rebuilds, 0);
    Handle(QStringLiteral("20;57;85"));
    EXPECT_EQ(Value("SELECT HILIM FROM TAGS WHERE TAGID=57").toDouble(), 85);
    // The loaded tag has to follow the table, or the grid would go on showing the old limit.
    EXPECT_EQ(GridTag(57)->HiLim, 85);
    EXPECT_EQ(rebuilds, 1);

    // The quotes keep the inner semicolon from ending the field, and the percent codes are decoded
    // as UTF-8 after that: %20 is a space and the pair %C3%A4 is one letter.
    Handle(QStringLiteral("9;57;\"a%20b;%C3%A4\";") + kWhenText);
    // The name of the comment column depends on the dialect, so it is asked for instead of being
    // written into the query.
    const QString column = SqlName(db->Dialect, CommentColumnName(db->Dialect));
    EXPECT_EQ(Value(QStringLiteral("SELECT %1 FROM TAGCOMMENTS WHERE TAGID=57").arg(column)).toString(),
              QStringLiteral("a b;\u00e4"));
    EXPECT_EQ(rebuilds, 2);

    Handle(QStringLiteral("-5;57;3.5"));
    EXPECT_EQ(Value("SELECT MEASUREDVALUE FROM RECENTVALUES WHERE TAGID=57").toDouble(), 3.5);
    // The dependent tag is recalculated for a recent value too, 3.5 * 2 = 7, even though the
    // negative code leaves the page alone.
    EXPECT_EQ(Value("SELECT MEASUREDVALUE FROM RECENTVALUES WHERE TAGID=60").toDouble(), 7);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM MEASUREMENTS WHERE TAGID=57"), 0) << "the recent value only";
    EXPECT_EQ(rebuilds, 2);
    Handle(QStringLiteral("5;57;4"));
    EXPECT_EQ(rebuilds, 3);
}

// Code 3 names a location by id and may carry a period, code 6 names it by its code. Both move the
// tree selection and leave the host's rebuild callback alone, because the window's own page change
// shows the new location.
TEST_P(MapRequestsTest, LocationRequestsSetThePeriodAndSelectTheLocation) {
    StartAdministrator();
    int pageChanges = 0;
    // This takes the place of the window's own handler, so page changes are counted instead of
    // carried out.
    form->hooks.ContentPageChange = [&] { ++pageChanges; };
    const TDateTime start = form->startOfPeriod, end = form->endOfPeriod;

    Handle(QStringLiteral("3;101;20260301000000;20260302000000"));
    EXPECT_EQ(form->startOfPeriod, EncodeDate(2026, 3, 1));
    EXPECT_EQ(form->endOfPeriod, EncodeDate(2026, 3, 2));
    // Location 101 was already selected, so the tree reports no change; the request itself has to
    // trigger the page change.
    EXPECT_EQ(pageChanges, 1) << "the selected location's page is built again for the new period";

    // With the old period back in place, the next request can show that one bad time leaves both
    // ends alone while the location still changes.
    form->startOfPeriod = start;
    form->endOfPeriod = end;
    Handle(QStringLiteral("3;102;20260301000000;bad"));
    EXPECT_EQ(form->currentLocationId, 102);
    // The parent is opened so that the newly selected item can be seen in the tree.
    EXPECT_TRUE(form->NavTree->currentItem()->parent()->isExpanded());
    EXPECT_EQ(form->startOfPeriod, start) << "the period stays unless both times parse";

    Handle(QStringLiteral("6;L103"));
    EXPECT_EQ(form->currentLocationId, 103);
    // The selections above have counted page changes, so the counter starts again at 0 for the two
    // targets that do not exist.
    pageChanges = 0;
    Handle(QStringLiteral("6;NOSUCHCODE"));
    Handle(QStringLiteral("3;999"));
    EXPECT_EQ(form->currentLocationId, 103);
    EXPECT_EQ(pageChanges, 0);
    EXPECT_EQ(rebuilds, 0);
}

// The rights that guard a request are the user's on the current location, so a request
// may touch only that location's tags and parameters, and only with the right.
TEST_P(MapRequestsTest, RequestsBeyondTheUsersRightsOrLocationChangeNothing) {
    // With a messenger connected, a refused acknowledgement below cannot be put down to a missing
    // connection.
    TestMessenger::Install();
    TestMessenger messenger;
    // A raised alarm gives code 36 something to acknowledge. Had it gone through, the 17 would
    // have become -17.
    db->Execute("UPDATE TAGS SET HIALARM=17 WHERE TAGID IN (57, 58)");
    // Unit 2 must exist for the other parameter, otherwise code 64 would change nothing simply for
    // want of a unit. OFFSET is a keyword in some SQL dialects, so SqlName writes the column name.
    ExecWith(db,
             QStringLiteral("INSERT INTO DISPLAYUNITS (PARID, UNITNR, FACTOR, %1, UNIT) VALUES (:P, 2, 10, 0, 'x')")
                 .arg(SqlName(db->Dialect, QStringLiteral("OFFSET"))),
             {{"P", otherParameter}});
    ScriptDialog("TDataDlg", QDialog::Rejected);
    ScriptDialog("TSetpointDlg", QDialog::Accepted);
    const QString unchanged = Value(QStringLiteral("SELECT DISPUNIT FROM PARAMS WHERE PARID=%1").arg(otherParameter))
                                  .toString();

    StartAdministrator();
    ASSERT_NE(form->messengerHandle, nullptr);
    // The administrator has the rights, so what stops these requests is that tag 58 and the other
    // parameter do not belong to location 101. Even code 4, which just shows data, is refused
    // here.
    const QStringList elsewhere = {QStringLiteral("1;58;12;") + kWhenText,
                                   QStringLiteral("9;58;x;") + kWhenText,
                                   "5;58;12",
                                   "20;58;80",
                                   "36;58",
                                   "2;58",
                                   "4;58",
                                   QStringLiteral("64;%1;2").arg(otherParameter)};
    for (const QString& request : elsewhere) {
        EXPECT_TRUE(Handle(request)) << request.toStdString();
    }
    // Without the reset, the assignment in StartAs would destroy this window after the viewer's
    // had started, and two windows would be open at once.
    form.reset();

    StartAs(fixture.viewerName, fixture.viewerPassword);
    // If the viewer had the operator right, the list below would test nothing.
    ASSERT_FALSE(form->operatorRight);
    // These name the location's own tag and parameter, so the missing right is the reason for
    // refusal. Code 4 is left out because a viewer may use it, as the end of the test shows.
    const QStringList unentitled = {QStringLiteral("1;57;12;") + kWhenText,
                                    QStringLiteral("9;57;x;") + kWhenText,
                                    "5;57;12",
                                    "20;57;80",
                                    "36;57",
                                    "2;57",
                                    QStringLiteral("64;%1;2").arg(locationParameter)};
    for (const QString& request : unentitled) {
        EXPECT_TRUE(Handle(request)) << request.toStdString();
    }

    // The checks cover both lists at once, hence both tags in the condition.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM RECENTVALUES WHERE TAGID IN (57, 58)"), 0);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM TAGCOMMENTS"), 0);
    // HILIM=80 would betray a limit request and a changed HIALARM an acknowledgement. Tags whose
    // HIALARM is null are not counted, since a comparison with null is not true in SQL.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM TAGS WHERE HILIM=80 OR HIALARM<>17"), 0);
    EXPECT_EQ(Value(QStringLiteral("SELECT DISPUNIT FROM PARAMS WHERE PARID=%1").arg(otherParameter)).toString(),
              unchanged);
    EXPECT_TRUE(opened.isEmpty()) << opened.join("|").toStdString();
    EXPECT_EQ(rebuilds, 0);
    // The viewer may still look at a tag's data and move around.
    Handle(QStringLiteral("4;57"));
    EXPECT_EQ(opened, QStringList{"TDataDlg 57 0"});
}

// An acknowledged alarm keeps its number with the sign turned, 17 to -17. The row is written
// before the messenger is told, so a messenger that refuses does not undo the acknowledgement.
TEST_P(MapRequestsTest, AcknowledgedAlarmsAreStoredThenReportedToTheMessenger) {
    TestMessenger::Install();
    TestMessenger messenger;
    TestMessenger::UseExchangeBounds(2000, 2000);
    db->Execute("UPDATE TAGS SET HIALARM=17, LOALARM=18 WHERE TAGID=57");
    StartAdministrator();
    ASSERT_NE(form->messengerHandle, nullptr);
    // Collects the alarm numbers reported with one status. Status and alarm number are separate
    // fields: code 36 reports with status 17 and code -52 with status 18, so the 17 found twice in
    // the next checks is two different things.
    const auto followUps = [&](int status) {
        QList<int> numbers;
        for (const TestMessengerRequest& request : messenger.Requests()) {
            if (request.IntValue("status") == status) {
                numbers << request.IntValue("sequencenumber");
            }
        }
        return numbers;
    };

    Handle(QStringLiteral("36;57"));
    EXPECT_EQ(Count("SELECT HIALARM FROM TAGS WHERE TAGID=57"), -17);
    EXPECT_EQ(followUps(17), QList<int>{17});
    EXPECT_EQ(rebuilds, 1);
    Handle(QStringLiteral("36;57"));  // nothing raised any more: nothing to tell
    EXPECT_EQ(followUps(17), QList<int>{17});

    // The row is changed behind the window's back, so the next request shows that it goes by the
    // table and not by what was loaded at the start.
    db->Execute("UPDATE TAGS SET HIALARM=19 WHERE TAGID=57");
    Handle(QStringLiteral("-52;57"));
    EXPECT_EQ(Count("SELECT HIALARM FROM TAGS WHERE TAGID=57"), -19);
    EXPECT_EQ(followUps(18), QList<int>{19});
    EXPECT_EQ(rebuilds, 1);

    // A messenger that refuses: the acknowledgement stays stored and the window says
    // the messenger was not told.
    messenger.SetAnswer(TestMessenger::Answer::Refuse);
    Handle(QStringLiteral("51;57"));
    EXPECT_EQ(Count("SELECT LOALARM FROM TAGS WHERE TAGID=57"), -18);
    EXPECT_TRUE(form->StatusLabel->text().contains("Alarm 18 of tag 57 was acknowledged, but the messenger was not told"))
        << form->StatusLabel->text().toStdString();
    // The code is positive and the alarm was stored, yet no rebuild follows the refused report.
    EXPECT_EQ(rebuilds, 1);

    // An alarm column the tags do not have is refused with the reason.
    Handle(QStringLiteral("33;57"));
    EXPECT_TRUE(form->StatusLabel->text().contains("Failed to acknowledge alarm"))
        << form->StatusLabel->text().toStdString();
    // The window is closed before the messenger set-up is taken away. The reset in TearDown then
    // finds nothing left to do.
    form.reset();
    TestMessenger::Uninstall();
}

TEST_P(MapRequestsTest, ADisplayUnitOfTheLocationsParameterIsSelected) {
    ExecWith(db,
             QStringLiteral("INSERT INTO DISPLAYUNITS (PARID, UNITNR, FACTOR, %1, UNIT) VALUES (:P, 2, 10, 1, 'dm')")
                 .arg(SqlName(db->Dialect, QStringLiteral("OFFSET"))),
             {{"P", locationParameter}});
    StartAdministrator();
    Handle(QStringLiteral("64;%1;2").arg(locationParameter));
    EXPECT_EQ(Value(QStringLiteral("SELECT DISPUNIT FROM PARAMS WHERE PARID=%1").arg(locationParameter)).toString(),
              "dm");
    ASSERT_NE(GridTag(57), nullptr);
    EXPECT_EQ(GridTag(57)->DispUnit, "dm") << "the location is loaded again with the new unit";
    // 10 is the FACTOR of the inserted row, so the tag has taken over the unit's conversion
    // together with its name.
    EXPECT_EQ(GridTag(57)->DispFactor, 10);
}

// Code 8 prints the page and code 7 closes the window after a question. Neither needs an object,
// yet both carry a 0, because a request without an id is ignored.
TEST_P(MapRequestsTest, WindowRequestsAndTextsThatAreNoRequest) {
    StartAdministrator();
    form->show();
    EXPECT_FALSE(Handle(QString()));
    // A request has at least a code and an id.
    for (const char* text : {"x", "8", "99;57;1", "8;0"}) {
        EXPECT_TRUE(Handle(QLatin1String(text))) << text;
    }
    // Of the four texts just `8;0` prints: `x` and `8` have no id, and 99 is no known code.
    EXPECT_EQ(prints, 1);
    EXPECT_TRUE(Handle(QString(5000, QLatin1Char('1'))));
    EXPECT_TRUE(form->StatusLabel->text().contains("too long"));

    // The answers are used in order: the first request is declined and leaves the window open, the
    // second is confirmed and closes it.
    ui.answers = {false, true};
    Handle(QStringLiteral("7;0"));
    EXPECT_TRUE(form->isVisible());
    Handle(QStringLiteral("7;0"));
    EXPECT_EQ(ui.questions, (QStringList{"Do you really want to close this application?",
                                         "Do you really want to close this application?"}));
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(rebuilds, 0);
}

TEST_P(MapRequestsTest, ReportXmlForAFrameFollowsTheWindowsPeriod) {
    AddReportRow(db, 201, 101, 0, QStringLiteral("Levels"), QStringLiteral("text/html"), QByteArray());
    // Report 202 is linked to 201 and has no query of its own. Its XML therefore carries its own
    // name with the rows of 201's query.
    AddReportRow(db, 202, 101, 201, QStringLiteral("Levels linked"), QStringLiteral("text/html"), QByteArray());
    AddReportQuery(db, 201, QStringLiteral("tag"), QStringLiteral("SELECT TAGID, TAGNAME FROM TAGS WHERE TAGID=57"));
    StartAdministrator();
    form->startOfPeriod = kWhen - 1;
    form->endOfPeriod = kWhen;
    QString xml;
    ASSERT_TRUE(WriteMapReportXml(*form, 202, xml)) << db->LastError.toStdString();
    EXPECT_TRUE(xml.startsWith("<report name=\"Levels linked\"")) << xml.left(200).toStdString();
    EXPECT_TRUE(xml.contains("<startofperiod>2026-07-11T14:30:00.000</startofperiod>")) << xml.toStdString();
    EXPECT_TRUE(xml.contains("<location>Plant North</location>")) << xml.toStdString();
    EXPECT_TRUE(xml.contains("<TAGNAME>Tag 57</TAGNAME>")) << xml.toStdString();

    // `xml` still holds the report written above, so the empty text shows that a failure clears it
    // and leaves no old report for the caller.
    for (int missing : {0, -1, 999}) {
        EXPECT_FALSE(WriteMapReportXml(*form, missing, xml)) << missing;
        EXPECT_TRUE(xml.isEmpty());
    }
    // One failing query is enough to refuse the whole report, although the first query of 201
    // still works.
    AddReportQuery(db, 201, QStringLiteral("zbroken"), QStringLiteral("SELECT NOSUCHCOLUMN FROM TAGS"));
    EXPECT_FALSE(WriteMapReportXml(*form, 201, xml));
}

// The TEST_P cases above run once the suite is instantiated here with its databases.
QORV_INSTANTIATE_DATABASE_TEST(MapRequestsTest);

}  // namespace
