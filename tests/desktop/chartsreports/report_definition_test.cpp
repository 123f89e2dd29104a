/*
 * Tests how a report definition passes its checks, is written to the database and comes back, and
 * how the file name of a delivery is built. The first three suites work on plain values and drafts
 * in memory. ReportDefinitionSaveTest needs a database: its fixture empties the report tables,
 * then a test fills a draft, saves it, compares the rows by SQL and loads it into a fresh draft.
 * Where a dialog is opened by a command, the handler that plays the user must be in ui.dialogs
 * before the call that shows it.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTreeWidget>
#include <QTemporaryDir>
#include <memory>

#include "datastore/common/date_time.h"
#include "datastore/sql/query.h"
#include "desktop/chartsreports/reports/report_archive.h"
#include "desktop/chartsreports/reports/report_definition_checks.h"
#include "desktop/chartsreports/reports/report_definition_draft.h"
#include "desktop/chartsreports/reports/report_definition_loader.h"
#include "desktop/chartsreports/reports/report_definition_saver.h"
#include "desktop/chartsreports/reports/report_prop_dlg.h"
#include "desktop/chartsreports/reports/report_stylesheets.h"
#include "desktop/mainwindow/shell/dialog_registry.h"
#include "reportengine/delivery/host_types.h"
#include "reportengine/delivery/report_file_name.h"
#include "tests/desktop/chartsreports/chartsreports_test.h"
#include "tests/desktop/chartsreports/report_dialog_scripts.h"
#include "tests/support/summer_time_zone.h"

namespace {

using qorv::testing::ChartsReportsTest;

TEST(ReportFileNameRuleTest, PrefixDateTrailAndLocationCode) {
    // The three instants fall on different days, so the date in a name tells which one was used:
    // 31 January for the delivery, 1 January for the start, 1 February for the end.
    const TDateTime delivery = EncodeDate(2024, 1, 31) + EncodeTime(6, 0, 0);
    const TDateTime start = EncodeDate(2024, 1, 1);
    const TDateTime end = EncodeDate(2024, 2, 1);
    // Mode 0 takes the delivery, 1 the start and 2 the end of the period. The append flag is or-ed
    // into the same number and must not disturb that choice: 2 with the flag still gives
    // 20240201_000000, midnight because the end has no time part.
    const struct {
        const char *prefix, *format, *trail;
        int mode;
        const char* expected;
    } cases[] = {
        {"rep_<LOCCODE>_", "yyyymmdd", ".htm", 0, "rep_L7_20240131.htm"},
        {"rep_<loccode>_", "yyyymmdd", ".htm", 0, "rep_L7_20240131.htm"},
        {"rep_", "yyyymmdd", ".htm", 1, "rep_20240101.htm"},
        {"rep_", "yyyymmdd_hhnnss", ".csv", 2 | kFileNameAppend, "rep_20240201_000000.csv"},
        {"rep_", "", "<LOCCODE>.htm", 0, "rep_L7.htm"},
        {"", "", "", 0, ""},  // the mail body: no file
    };
    // The location code is filled in whatever the case of its placeholder, in the trail as well as
    // in the prefix. An empty format just leaves the date out, so the fifth case gives rep_L7.htm.
    for (const auto& c : cases) {
        EXPECT_EQ(ReportFileName(c.prefix, c.format, c.trail, c.mode, delivery, start, end, "L7"), c.expected)
            << c.prefix << " " << c.mode;
    }
}

// AddReportQuery keeps the list sorted by name without regard to case, so the SQL texts tell the
// two alphas apart: SELECT 1 was added first and stays ahead of SELECT 3.
TEST(ReportDefinitionListTest, SortedQueriesClonesAndDuplicates) {
    TReportDefinitionDraft draft;
    AddReportQuery(draft, {QStringLiteral("beta"), QStringLiteral("SELECT 2")});
    AddReportQuery(draft, {QStringLiteral("Alpha"), QStringLiteral("SELECT 1")});
    AddReportQuery(draft, {QStringLiteral("alpha"), QStringLiteral("SELECT 3")});
    ASSERT_EQ(draft.Queries.size(), 3);
    EXPECT_EQ(draft.Queries[0].Sql, "SELECT 1");
    EXPECT_EQ(draft.Queries[1].Sql, "SELECT 3");  // a duplicate name is kept, after the first
    EXPECT_EQ(draft.Queries[2].Name, "beta");

    // The name of 35 z sorts behind beta and so lands at index 3, the index cloned next. The
    // clone's prefix has 10 characters; 10 + 35 = 45 exceeds the limit of 40, which leaves 25 z in
    // the clone's name.
    AddReportQuery(draft, {QString(35, QLatin1Char('z')), QStringLiteral("SELECT 4"), 30, 2, 0x10});
    // The clone is looked up by the returned index, because the sorted list may put it somewhere
    // other than behind its source.
    const int clone = CloneReportQuery(draft, 3);
    EXPECT_EQ(draft.Queries[clone].Name, (QStringLiteral("Clone of: ") + QString(35, QLatin1Char('z'))).left(40));
    EXPECT_EQ(draft.Queries[clone].Flags, 0x10);
    EXPECT_EQ(draft.Queries[clone].BaseTimeout, 30);
}

// A draft that passes every check: scheduled on host 1 with a plain file name.
void FillReportDraft(TReportDefinitionDraft& draft) {
    draft.Name = QStringLiteral("Daily");
    draft.ContentType = QStringLiteral("text/html");
    draft.LocationCode = QStringLiteral("L7");
    draft.Scheduled = true;
    draft.HostId = 1;
    // The start on 30 January matters to the month cases: a month later there is no such day in
    // February. The schedule date is one day after it, so names built from either date differ.
    draft.StartDate = EncodeDate(2024, 1, 30);
    draft.ScheduleDate = EncodeDate(2024, 1, 31);
    draft.Addressee = QStringLiteral("ops@example.org");
}

// The first check that fails decides the result. The case "no name" clears the content type too
// and still expects Name, which pins the order of the checks.
TEST(ReportDefinitionChecksTest, OkChecksInOrder) {
    // The last column says whether the fault comes with the text about forbidden characters. In
    // the other faulty cases the field alone is what the test relies on. The host type matters as
    // well: a slash in the prefix is refused for a folder and for SMTP but passes for FTP.
    const struct {
        const char* what;
        std::function<void(TReportDefinitionDraft&)> change;
        int hostType;
        TReportField faulty;
        bool message;
    } cases[] = {
        {"passes", [](TReportDefinitionDraft&) {}, htFolder, TReportField::None, false},
        {"no name", [](TReportDefinitionDraft& d) { d.Name.clear(); d.ContentType.clear(); }, htFolder,
         TReportField::Name, false},
        {"no content type", [](TReportDefinitionDraft& d) { d.ContentType.clear(); }, htFolder,
         TReportField::ContentType, false},
        {"packaged without member", [](TReportDefinitionDraft& d) { d.Packaged = true; }, htFolder,
         TReportField::PackageMember, false},
        {"member path", [](TReportDefinitionDraft& d) { d.Packaged = true; d.PackageMember = "xl/worksheets/sheet1.xml"; },
         htFolder, TReportField::None, false},
        {"member colon", [](TReportDefinitionDraft& d) { d.Packaged = true; d.PackageMember = "c:sheet"; }, htFolder,
         TReportField::PackageMember, true},
        {"no host", [](TReportDefinitionDraft& d) { d.HostId = 0; }, htFolder, TReportField::Host, false},
        {"prefix slash on disk", [](TReportDefinitionDraft& d) { d.FileNamePrefix = "a/b"; }, htFolder,
         TReportField::Example, true},
        {"prefix slash on SMTP", [](TReportDefinitionDraft& d) { d.FileNamePrefix = "a/b"; }, htSmtp,
         TReportField::Example, true},
        {"prefix slash on FTP", [](TReportDefinitionDraft& d) { d.FileNamePrefix = "a/b"; }, htFtpPassive,
         TReportField::None, false},
        {"empty name", [](TReportDefinitionDraft& d) { d.FileNamePrefix = d.FileNameFormat = d.FileNameTrail = ""; },
         htFolder, TReportField::Example, false},
        {"mail body", [](TReportDefinitionDraft& d) { d.FileNamePrefix = d.FileNameFormat = d.FileNameTrail = ""; d.MailBody = true; },
         htSmtp, TReportField::None, false},
        {"no addressee", [](TReportDefinitionDraft& d) { d.Addressee.clear(); }, htSmtp, TReportField::Addressee,
         false},
        {"hour 25", [](TReportDefinitionDraft& d) { d.StartTimeText = "25:00:00"; }, htFolder,
         TReportField::StartTime, false},
        {"end of 30 January plus a month",
         [](TReportDefinitionDraft& d) { d.FormatModeIndex = 2; d.PeriodUnitIndex = 4; }, htFolder,
         TReportField::None, false},
        {"unscheduled skips the schedule", [](TReportDefinitionDraft& d) { d.Scheduled = false; d.HostId = 0; },
         htFolder, TReportField::None, false},
    };
    for (const auto& c : cases) {
        // Each case starts from a newly filled draft, so a change made by one case cannot hide or
        // cause a fault in the next.
        TReportDefinitionDraft draft;
        FillReportDraft(draft);
        c.change(draft);
        // The last argument is true just for the SMTP cases, among them the one that expects a
        // missing addressee to be reported.
        const TReportOkCheck check = CheckReportDefinition(draft, c.hostType, c.hostType == htSmtp);
        EXPECT_EQ(check.Faulty, c.faulty) << c.what;
        EXPECT_EQ(check.Message.startsWith("The following characters are not allowed in file names:\n"), c.message)
            << c.what;
    }
    // The two messages list different characters. A package member may contain slashes, as
    // xl/worksheets/sheet1.xml does above, so its list lacks them; the list for a file name on
    // disk has both.
    TReportDefinitionDraft member;
    FillReportDraft(member);
    member.PackageMember = QStringLiteral("a|b");
    EXPECT_EQ(CheckReportDefinition(member, htFolder, false).Message,
              "The following characters are not allowed in file names:\n< > : * ? \" |");
    // The member has to be emptied first, because its fault would be reported ahead of the one in
    // the trail.
    member.PackageMember.clear();
    member.FileNameTrail = QStringLiteral(":");
    EXPECT_EQ(CheckReportDefinition(member, htFolder, false).Message,
              "The following characters are not allowed in file names:\n\\ / < > : * ? \" |");
}

// ValidateSchedule turns the typed texts into times and builds the example name on the way. The
// test sets just the prefix, so the date format and .htm in the expected names come from the
// draft's defaults.
TEST(ReportDefinitionChecksTest, ScheduleTimesAndExample) {
    TReportDefinitionDraft draft;
    FillReportDraft(draft);
    draft.FileNamePrefix = QStringLiteral("rep_<LOCCODE>_");
    // The part that is not a number counts as zero and the parts around it keep their values:
    // 06:3x:15 is read as 06:00:15 and the schedule remains valid.
    draft.StartTimeText = QStringLiteral("06:3x:15");
    draft.ScheduleTimeText = QStringLiteral("07:00:00");
    TScheduleCheck check = ValidateSchedule(draft, QString());
    EXPECT_TRUE(check.Valid);
    EXPECT_DOUBLE_EQ(check.Start, EncodeDate(2024, 1, 30) + EncodeTime(6, 0, 15));  // "3x" is no number
    EXPECT_EQ(check.Example, "rep_L7_20240131.htm");
    // Format mode 2 names the file by the end of the period instead of the delivery, so the
    // example moves from 20240131 to 20240229. The added month is cut to the last day of February,
    // the 29th in the leap year 2024.
    draft.FormatModeIndex = 2;
    draft.PeriodUnitIndex = 4;  // months: 30 January ends on 29 February
    EXPECT_EQ(ValidateSchedule(draft, QString()).Example, "rep_L7_20240229.htm");
    // A number out of its range is a fault, unlike the unreadable part above: 60 minutes make the
    // schedule invalid, and ScheduleFaulty tells that the delivery time is the wrong one, not the
    // start.
    draft.ScheduleTimeText = QStringLiteral("07:60:00");
    check = ValidateSchedule(draft, QStringLiteral("before"));
    EXPECT_FALSE(check.Valid);
    EXPECT_TRUE(check.ScheduleFaulty);
}

// Save and Load pass fixed dates, so the expected rows and defaults do not depend on the day the
// tests run.
class ReportDefinitionSaveTest : public ChartsReportsTest {
protected:
    // The desktop fixture's reports are left out: ids then start at 1.
    void SetUp() override {
        // The base fixture comes first because the deletes need its database. The parameters and
        // queries go before the reports they belong to.
        ChartsReportsTest::SetUp();
        for (const char* table : {"reportparams", "reportqueries", "reports"}) {
            Exec(QStringLiteral("DELETE FROM %1").arg(QLatin1String(table)));
        }
    }
    void Fill(TReportDefinitionDraft& draft) {
        FillReportDraft(draft);
        draft.LocationId = 101;
        // The line ends are mixed on purpose: the tests can then see that they come back uniform.
        draft.Stylesheet = QStringLiteral("<a>\nb\r\n</a>");
    }
    // Returns the id of the saved report, or 0 when the save failed, with the reason in error if
    // the caller wants it. The times are passed ready made and do not go through ValidateSchedule;
    // a test about typed times has to call SaveReportDefinition itself.
    int Save(const TReportDefinitionDraft& draft, QString* error = nullptr) {
        QString message;
        const TReportSaveTimes times{EncodeDate(2024, 1, 30), EncodeDate(2024, 1, 31) + EncodeTime(6, 0, 0)};
        const int id = SaveReportDefinition(db, draft, times, message);
        if (error) {
            *error = message;
        }
        return id;
    }
    // Reads the report into a new draft owned by the caller. 1 March 2024 stands for the current
    // day; a report without a start date gets the day before, 29 February. The load is checked
    // with EXPECT, since a gtest ASSERT cannot be used in a function that returns a value, so the
    // draft is returned even after a failed load.
    std::unique_ptr<TReportDefinitionDraft> Load(int id) {
        auto draft = std::make_unique<TReportDefinitionDraft>();
        draft->ReportId = id;
        draft->LocationId = 101;
        QString error;
        EXPECT_TRUE(LoadReportDefinition(db, *draft, EncodeDate(2024, 3, 1), error)) << error.toStdString();
        return draft;
    }
};

TEST_P(ReportDefinitionSaveTest, NewReportRowsQueriesAndParameters) {
    TReportDefinitionDraft draft;
    Fill(draft);
    // Longer than what is kept: the save cuts the 300 characters to 254 rather than failing.
    draft.Description = QString(300, QLatin1Char('d'));
    draft.FormatModeIndex = 2;
    draft.Append = true;
    // Added as c, a, b, the queries stand in the list as a, b, c. After the first is removed, the
    // save numbers the rest by position, which gives 1 for b and 2 for c without a gap.
    for (const char* name : {"c", "a", "b"}) {
        AddReportQuery(draft, {QLatin1String(name), QStringLiteral("SELECT '%1' AS Q").arg(QLatin1String(name)), 60,
                               0, 0x10});
    }
    draft.Queries.removeFirst();  // "a"
    // The value is no integer although the type is; the save stores the text as it was typed.
    draft.Parameters.append(new TReportParameter("LEVEL", TReportParameter::ptInteger, "12abc", "Level"));
    ASSERT_EQ(Save(draft), 1);
    // The save takes the draft as const, so the new id is known from the return value alone and
    // the draft still counts as new.
    EXPECT_EQ(draft.ReportId, 0);
    // A report that shares nothing links to itself, hence LINKID 1. Period type 4 belongs to list
    // index 2, the days; the two differ by 2 for scheduled reports. File name mode 18 is the 2 of
    // the period's end plus 16 for append.
    EXPECT_EQ(Rows("SELECT REPORTID, LINKID, ORDERNR, PERIODTYPE, FILENAMEMODE, DELIVERYERROR FROM reports"),
              QStringList{"1|1|1|4|18|-1"});
    EXPECT_EQ(Rows("SELECT REPORTDESCRIPTION FROM reports").value(0).size(), 254);
    EXPECT_EQ(Rows("SELECT QUERYID, QUERYNAME, QUERYFLAGS FROM reportqueries ORDER BY QUERYID"),
              (QStringList{"1|b|16", "2|c|16"}));
    EXPECT_EQ(Rows("SELECT PARNAME, PARVALUE FROM reportparams"), QStringList{"LEVEL|12abc"});
    const auto loaded = Load(1);
    // The lone line feed became a CR LF pair, the existing pair was not doubled, and the last line
    // got an end of its own.
    EXPECT_EQ(ReportStylesheetBytes(loaded->Stylesheet), QByteArray("<a>\r\nb\r\n</a>\r\n"));
    EXPECT_TRUE(loaded->Scheduled);
    EXPECT_EQ(loaded->PeriodUnitIndex, 2);
    EXPECT_EQ(loaded->FormatModeIndex, 2);
    EXPECT_TRUE(loaded->Append);
    EXPECT_EQ(loaded->Queries.size(), 2);
    EXPECT_EQ(loaded->LocationCode.isEmpty(), false);
}

TEST_P(ReportDefinitionSaveTest, UnscheduledMailBodyAndNoQueries) {
    TReportDefinitionDraft draft;
    Fill(draft);
    draft.Scheduled = false;
    draft.HostId = 3;
    draft.MailBody = true;
    draft.HighPriority = true;
    ASSERT_EQ(Save(draft), 1);
    // An unscheduled report has period type 0 but keeps its host. The mode 32 comes from the high
    // priority: a mail body without it is stored with mode 0 in a later test. The three name parts
    // become null, as the mail body needs no file.
    EXPECT_EQ(Rows("SELECT PERIODTYPE, HOSTID, FILENAMEMODE, FILENAMEPREFIX, FILENAMEFORMAT, FILENAMETRAIL FROM reports"),
              QStringList{"0|3|32|<null>|<null>|<null>"});
    TADOQuery times(db);
    times.SetSQL(QStringLiteral("SELECT STARTTIME, SCHEDULETIME FROM reports"));
    times.Open();
    // Save passed real times, yet both columns hold 0 because the report is not scheduled.
    EXPECT_DOUBLE_EQ(times.Fields(0)->AsFloat(), 0);
    EXPECT_DOUBLE_EQ(times.Fields(1)->AsFloat(), 0);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM reportqueries"), 0);
    const auto loaded = Load(1);
    EXPECT_FALSE(loaded->Scheduled);
    EXPECT_TRUE(loaded->MailBody);
    // With no schedule stored, loading offers usable defaults: days as the unit, and the day
    // before the given date at midnight as the start.
    EXPECT_EQ(loaded->PeriodUnitIndex, kReportDayUnitIndex);
    EXPECT_DOUBLE_EQ(loaded->StartDate, EncodeDate(2024, 2, 29));
    EXPECT_EQ(loaded->StartTimeText, "00:00:00");
}

TEST_P(ReportDefinitionSaveTest, LinkedSaveWritesSharedPartsIntoTheTemplate) {
    TReportDefinitionDraft base;
    Fill(base);
    AddReportQuery(base, {QStringLiteral("Old"), QStringLiteral("SELECT 1")});
    base.Parameters.append(new TReportParameter("LEVEL", TReportParameter::ptInteger, "5", "Level"));
    ASSERT_EQ(Save(base), 1);
    // Inserted by SQL so that LINKID 1 makes it a clone of the first report. Its own content type
    // text/plain differs from the template's, which shows below whose value the load takes.
    Exec("INSERT INTO reports (REPORTID, LOCID, LINKID, ORDERNR, REPORTNAME, CONTENTTYPE) VALUES (2, 101, 1, 2, "
         "'Linked', 'text/plain')");
    // A parameter's value belongs to each report: the clone has 7 where the template has 5.
    Exec("INSERT INTO reportparams (REPORTID, PARNAME, PARTYPE, PARVALUE) VALUES (2, 'LEVEL', 3, '7')");

    auto linked = Load(2);
    ASSERT_EQ(linked->Link, TReportLinkState::Linked);
    EXPECT_EQ(linked->ContentType, "text/html");  // the template's
    ASSERT_EQ(linked->Parameters.size(), 1);
    EXPECT_EQ(linked->Parameters[0]->Value, "7");
    linked->ContentType = QStringLiteral("text/csv");
    linked->Stylesheet = QStringLiteral("<x/>");
    linked->Queries.clear();
    AddReportQuery(*linked, {QStringLiteral("New"), QStringLiteral("SELECT 2")});
    // A parameter added in the clone has to reach the template as well, since the definitions are
    // shared. Both reports get EXTRA with the value v, while LEVEL keeps 5 in the template and 7
    // in the clone.
    auto* added = new TReportParameter("EXTRA", TReportParameter::ptString, "v", QString());
    added->Edited = true;
    linked->Parameters.append(added);
    ASSERT_EQ(Save(*linked), 2);
    // The query list is replaced as a whole and stored under the template's id; the clone has no
    // query rows of its own.
    EXPECT_EQ(Rows("SELECT REPORTID, QUERYNAME FROM reportqueries"), QStringList{"1|New"});
    EXPECT_EQ(Rows("SELECT REPORTID, PARNAME, PARVALUE FROM reportparams ORDER BY REPORTID, PARNAME"),
              (QStringList{"1|EXTRA|v", "1|LEVEL|5", "2|EXTRA|v", "2|LEVEL|7"}));
    EXPECT_EQ(Rows("SELECT CONTENTTYPE FROM reports ORDER BY REPORTID"), (QStringList{"text/csv", "text/csv"}));
    EXPECT_EQ(Load(1)->Link, TReportLinkState::Template);
    EXPECT_EQ(Load(1)->Stylesheet, "<x/>\r\n");
}

TEST_P(ReportDefinitionSaveTest, FailedNewSaveStaysNewAndDeletesNothingOnRetry) {
    TReportDefinitionDraft draft;
    Fill(draft);
    draft.ContentType = QString(300, QLatin1Char('x'));  // too long for the column on PostgreSQL; SQLite keeps it
    QString error;
    // On PostgreSQL this gives 0 and on SQLite 1. The id taken by the other program, first + 1, is
    // then 1 or 2, so the retry must get at least 2 or 3. On either database the draft still has
    // report id 0, and the second save makes a new report.
    const int first = Save(draft, &error);
    if (first == 0) {
        EXPECT_FALSE(error.isEmpty());
        EXPECT_EQ(Count("SELECT COUNT(*) FROM reports"), 0);
    }
    // Another program takes the next id meanwhile: the retry takes a fresh one.
    Exec(QStringLiteral("INSERT INTO reports (REPORTID, LOCID, LINKID, ORDERNR, REPORTNAME) VALUES (%1, 101, %1, %1, "
                        "'Other')")
             .arg(first + 1));
    draft.ContentType = QStringLiteral("text/html");
    const int retry = Save(draft, &error);
    EXPECT_GT(retry, first + 1) << error.toStdString();
    // The foreign row must survive: a retry that cleaned up under the id it tried before would
    // delete another program's report.
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM reports WHERE REPORTNAME='Other'")), 1);
}

TEST_P(ReportDefinitionSaveTest, LoadingEdgeCases) {
    // LINKID 9 names no report, and no stylesheet is given. The load repairs both in the draft:
    // the report links to itself and gets the identity stylesheet.
    Exec("INSERT INTO reports (REPORTID, LOCID, LINKID, ORDERNR, REPORTNAME, CONTENTTYPE, HOSTID, PERIODTYPE, "
         "PERIODCNT, DISPLAYRIGHT) VALUES (5, 101, 9, 5, 'Orphan', 'text/xml', 3, 6, 1, 17)");
    const auto orphan = Load(5);
    EXPECT_EQ(orphan->LinkId, 5);  // the template is gone
    EXPECT_EQ(orphan->Link, TReportLinkState::Unlinked);
    EXPECT_TRUE(orphan->Scheduled);
    EXPECT_EQ(orphan->PeriodUnitIndex, 4);  // months
    EXPECT_EQ(orphan->DisplayRight, 17);
    EXPECT_EQ(orphan->Stylesheet, IdentityReportStylesheet());
    EXPECT_EQ(orphan->Stylesheet.count(QLatin1Char('\n')), 4);

    // With report id 0 there is no row to read, and the load fills in what a new report starts
    // with. The display right 0x0F is 15, the value the dialog test below finds in its saved row.
    TReportDefinitionDraft fresh;
    fresh.LocationId = 101;
    QString error;
    ASSERT_TRUE(LoadReportDefinition(db, fresh, EncodeDate(2024, 3, 1), error));
    EXPECT_EQ(fresh.ContentType, "text/html");
    EXPECT_EQ(fresh.DisplayRight, 0x0F);
    EXPECT_DOUBLE_EQ(fresh.StartDate, EncodeDate(2024, 2, 29));
    EXPECT_EQ(fresh.Stylesheet, DesignReportStylesheet());
}

TEST_P(ReportDefinitionSaveTest, TheDialogSchedulesANewReportOnAPickedHostAndReopensIt) {
    Exec("INSERT INTO REPORTHOSTS (HOSTID, HOSTNAME, HOSTTYPE, HOSTADR) VALUES (1, 'Mail', 2, 'smtp.example.org')");
    Exec("INSERT INTO REPORTHOSTS (HOSTID, HOSTNAME, HOSTTYPE, HOSTADR) VALUES (2, 'Disk', 0, '/srv/reports')");
    int reportId = 0;
    // The handler runs when the dialog is shown and its return value becomes the dialog's result.
    // The cast to a reference throws if some other dialog turns up.
    ui.dialogs.push_back([&](QDialog& shown) {
        auto& dialog = dynamic_cast<TReportPropDlg&>(shown);
        EXPECT_EQ(dialog.ReportControl->tabText(dialog.ReportControl->count() - 1), "Schedule");
        EXPECT_EQ(dialog.ContentTypeBox->currentText(), "text/html");
        // Item 0 works as a shortcut and does not stay ticked itself: afterwards item 4 is ticked,
        // item 5 is not, and item 0 is clear again.
        dialog.DispBox->item(0)->setCheckState(Qt::Checked);  // Anybody
        EXPECT_EQ(dialog.DispBox->item(4)->checkState(), Qt::Checked);
        EXPECT_EQ(dialog.DispBox->item(5)->checkState(), Qt::Unchecked);
        EXPECT_EQ(dialog.DispBox->item(0)->checkState(), Qt::Unchecked);
        dialog.nameEdit->setText("Daily");
        dialog.ScheduleCB->setChecked(true);
        // The hosts list opens inside hostBtnClick, so its handler has to be queued right before
        // that call.
        ui.dialogs.push_back(qorv::testing::PickReportHostNamed(QStringLiteral("Disk")));
        dialog.hostBtnClick();
        EXPECT_EQ(dialog.HostBox->currentText(), "Disk");
        EXPECT_FALSE(dialog.includeBox->isVisibleTo(&dialog));
        // A refused OK leaves the dialog open with the field marked red. The same dialog is then
        // corrected and accepted by the second OK.
        dialog.StartTimeEdit->setText("25:00:00");
        dialog.OkBtnClick();
        EXPECT_TRUE(MarkedRed(dialog.StartTimeEdit));
        dialog.StartTimeEdit->setText("06:00:00");
        dialog.OkBtnClick();
        return dialog.result();
    });
    TDialogRequest request;
    request.database = db;
    request.locationId = 101;
    // The dialog reads the id through this pointer, 0 for a new report, and writes the new one
    // back to it.
    request.objectId = &reportId;
    request.flag = true;
    ASSERT_EQ(DesktopDialogs().Show("TReportPropDlg", request), QDialog::Accepted);
    EXPECT_EQ(reportId, 1);
    EXPECT_EQ(Rows("SELECT REPORTNAME, HOSTID, PERIODTYPE, DISPLAYRIGHT FROM reports"), QStringList{"Daily|2|4|15"});

    // The last argument leaves the Schedule page out. The controls of that page are filled all the
    // same, and OK needs them to write the schedule back.
    TReportPropDlg reopened(nullptr, db, nullptr, &reportId, 101, 0, 1, 0, 0, QString(), false);
    EXPECT_EQ(reopened.nameEdit->text(), "Daily");
    EXPECT_EQ(reopened.HostBox->currentText(), "Disk");
    EXPECT_TRUE(reopened.ScheduleCB->isChecked());
    EXPECT_EQ(reopened.StartTimeEdit->text(), "06:00:00");
    EXPECT_EQ(reopened.ReportControl->count(), 5);  // no Schedule page
    SaveScreenshot(reopened, QStringLiteral("report_properties_reopened"));
    reopened.OkBtnClick();  // writes the loaded schedule back unchanged
    EXPECT_EQ(Rows("SELECT REPORTNAME, HOSTID, PERIODTYPE, DISPLAYRIGHT FROM reports"), QStringList{"Daily|2|4|15"});
}

// The times as typed, also on the days the clocks change.
TEST_P(ReportDefinitionSaveTest, ScheduleTimesReopenToTheSecond) {
    // Lives until the end of the test, so validating, saving and loading all happen in this time
    // zone. In Central European time 02:30 is skipped on 29 March 2026 and comes twice on 25
    // October 2026.
    const qorv::testing::TSummerTimeZone zone;
    const struct {
        TDateTime day;
        const char* time;
    } cases[] = {{EncodeDate(2024, 1, 30), "06:30:15"}, {EncodeDate(2024, 1, 30), "23:59:59"},
                 {EncodeDate(2024, 1, 30), "00:00:01"}, {EncodeDate(2026, 3, 29), "02:30:00"},
                 {EncodeDate(2026, 10, 25), "02:30:00"}};
    for (const auto& [day, time] : cases) {
        // Every round needs an empty table, as the save is expected to return id 1 each time.
        Exec("DELETE FROM reports");
        TReportDefinitionDraft draft;
        Fill(draft);
        draft.StartDate = draft.ScheduleDate = day;
        draft.StartTimeText = QLatin1String(time);
        draft.ScheduleTimeText = QLatin1String(time);
        const TScheduleCheck check = ValidateSchedule(draft, QString());
        ASSERT_TRUE(check.Valid) << time;
        QString error;
        ASSERT_EQ(SaveReportDefinition(db, draft, {check.Start, check.Schedule}, error), 1) << error.toStdString();
        const auto loaded = Load(1);
        EXPECT_EQ(loaded->StartTimeText, time);
        EXPECT_EQ(loaded->ScheduleTimeText, time);
        EXPECT_DOUBLE_EQ(loaded->StartDate, draft.StartDate);
    }
}

// A scheduled report that goes into the mail's body has no file name. Its editor shows
// the choice ticked and, with or without the Schedule page, saves it unchanged.
TEST_P(ReportDefinitionSaveTest, AScheduledMailBodyReportSavesUnchangedWithOrWithoutTheSchedulePage) {
    Exec("INSERT INTO REPORTHOSTS (HOSTID, HOSTNAME, HOSTTYPE, HOSTADR) VALUES (1, 'Mail', 2, 'smtp.example.org')");
    TReportDefinitionDraft draft;
    Fill(draft);
    // Opened without the Schedule page the dialog may show the preview, which compiles the stylesheet.
    draft.Stylesheet = QStringLiteral(
        "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
        "<xsl:template match=\"/\">report</xsl:template></xsl:stylesheet>");
    draft.MailBody = true;
    ASSERT_EQ(Save(draft), 1);
    const char* const columns =
        "SELECT HOSTID, PERIODTYPE, FILENAMEMODE, FILENAMEPREFIX, FILENAMEFORMAT, FILENAMETRAIL, ADDRESSEE FROM reports";
    const QStringList saved = Rows(columns);
    ASSERT_EQ(saved, QStringList{"1|4|0|<null>|<null>|<null>|ops@example.org"});
    // Both rounds open the same row. The first must leave it as saved, or the second would start
    // from something else.
    for (const bool schedulePage : {true, false}) {
        SCOPED_TRACE(schedulePage);
        int reportId = 1;
        TReportPropDlg dialog(nullptr, db, nullptr, &reportId, 101, 0, 1, 0, 0, QString(), schedulePage);
        EXPECT_TRUE(dialog.includeBox->isChecked());
        EXPECT_EQ(dialog.FormatGroup->isEnabled(), false);
        dialog.OkBtnClick();
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        // An empty file name marks this field as faulty in other reports; the ticked mail body is
        // what excuses it here.
        EXPECT_FALSE(MarkedRed(dialog.ExampleEdit));
        EXPECT_EQ(Rows(columns), saved);
    }
    EXPECT_TRUE(ui.messages.isEmpty()) << ui.messages.join('\n').toStdString();
}

// A report archive whose query deletes rows, and a substitute-text parameter changed
// after its query passed: refused at save, naming the query; nothing written.
TEST_P(ReportDefinitionSaveTest, AWritingQueryFromAnArchiveOrASubstitutedParameterIsRefusedAtSave) {
    // SQLite speaks of a readonly database and PostgreSQL of a read-only transaction; either will
    // do, as long as the query is named in quotes.
    const auto refusedNamingRows = [](const QString& error) {
        return error.contains(QStringLiteral("\"rows\"")) && (error.contains(QStringLiteral("readonly database")) ||
                                                               error.contains(QStringLiteral("read-only transaction")));
    };
    TReportDefinitionDraft source;
    Fill(source);
    AddReportQuery(source, {QStringLiteral("rows"), QStringLiteral("DELETE FROM reportqueries"), 60, 0, 0});
    QTemporaryDir folder;
    const QString archive = folder.filePath(QStringLiteral("deleting.jrd"));
    ASSERT_TRUE(WriteZipMembers(archive, ReportArchiveMembers(source, {})));
    QFile file(archive);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    TReportDefinitionDraft imported;
    Fill(imported);
    QString error;
    // The import itself accepts the definition with the deleting query. The refusal comes from the
    // save, which returns 0.
    ASSERT_EQ(ImportReportDefinition(file.readAll(), archive, {}, db->Dialect, EncodeDate(2024, 1, 30), imported, error),
              TReportImportResult::Definition)
        << error.toStdString();
    ASSERT_EQ(imported.Queries.size(), 1);
    EXPECT_EQ(Save(imported, &error), 0);
    EXPECT_TRUE(refusedNamingRows(error)) << error.toStdString();

    TReportDefinitionDraft substituted;
    Fill(substituted);
    // The whole text of the query is the parameter, so its value decides what runs: first a
    // SELECT, which passes, then a DELETE under the same query name.
    AddReportQuery(substituted, {QStringLiteral("rows"), QStringLiteral(":Q"), 60, 0, 0});
    substituted.Parameters.append(new TReportParameter(QStringLiteral("Q"), TReportParameter::ptSubstitute,
                                                       QStringLiteral("SELECT 1 AS x"), QString()));
    ASSERT_GT(Save(substituted, &error), 0) << error.toStdString();
    substituted.Parameters.last()->Value = QStringLiteral("DELETE FROM reportqueries");
    EXPECT_EQ(Save(substituted, &error), 0);
    EXPECT_TRUE(refusedNamingRows(error)) << error.toStdString();
    // The one row is that of the first, successful save. It shows that the DELETE had no effect
    // and that the refused save left no query behind; the transaction must be closed too.
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM reportqueries")), 1);
    EXPECT_FALSE(db->InTransaction());
}

// The TEST_P bodies above run just for the databases supplied here.
QORV_INSTANTIATE_DATABASE_TEST(ReportDefinitionSaveTest);

}  // namespace
