// Building a report: queries into the report XML, the stylesheet, the media type,
// linked definitions, packages, the file name and the build's failures.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <map>

#include "datastore/common/password_scrambling.h"
#include "datastore/sql/stored_run_bounds.h"
#include "reportscheduler/report_builder.h"
#include "tests/reportscheduler/scheduler_fixture.h"
#include "tests/reportscheduler/zip_helpers.h"
#include "tests/support/hostile_queries.h"

namespace {

using qorv::testing::SchedulerTest;
using qorv::testing::ZipMembers;
using qorv::testing::ZipWith;

// The period is half open: a value at its start belongs to it, one at its end to the next. The
// sorting gives the rows a fixed order to compare.
const char* const kValuesSql =
    "SELECT TAGID, MEASUREDVALUE FROM MEASUREMENTS WHERE TIMEOFMEASUREMENT >= :startOfPeriod AND "
    "TIMEOFMEASUREMENT < :endOfPeriod ORDER BY TIMEOFMEASUREMENT";

// The first line is the report's description, then each row of dataset V becomes
// "TAGID;MEASUREDVALUE". With no rows only the description line is left.
const char* const kCsvXsl =
    "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">\n"
    "<xsl:output method=\"text\" encoding=\"ISO-8859-1\" media-type=\"text/csv\"/>\n"
    "<xsl:template match=\"/\"><xsl:value-of select=\"report/description\"/><xsl:text>&#10;</xsl:text>"
    "<xsl:for-each select=\"report/datasets/dataset[@name='V']/row\"><xsl:value-of select=\"TAGID\"/>;"
    "<xsl:value-of select=\"MEASUREDVALUE\"/><xsl:text>&#10;</xsl:text></xsl:for-each></xsl:template>\n"
    "</xsl:stylesheet>\n";

class ReportBuild : public SchedulerTest {
protected:
    // The host address ends in a backslash and the password is stored scrambled, so the tests can
    // see both undone in the built report.
    void SetUp() override {
        SchedulerTest::SetUp();
        AddHost(1, 0, "/srv/reports\\", "sender@example.org", "login", ScramblePassword("s3cret"));
        AddReport(1, 1, Start(), Start() + kMinute * 60);
        AddQuery(1, 1, "V", kValuesSql);
    }
    static TDateTime Start() { return BaseTime(); }
    // The period runs one hour from Start(). The prefix holds the location code's placeholder in
    // small letters and the date format is empty by default, which gives R_PLANT_.txt.
    TReportTask Task(int id = 1, int mode = 0, const QString& format = {}) {
        return TReportTask(id, 101, 1, 0, QStringLiteral("Report %1").arg(id), mode, "R_<loccode>_", format,
                           ".txt", "", Start(), Start() + 60 * kMinute, 3, 1, -1, Start() + 2);
    }
    // Repeated builds write into the same built, so a test can tell whether anything of an earlier
    // build survives.
    bool Build(TReportTask& task) { return BuildReport(db, task, Start() + 2, built); }

    TBuiltReport built;
};

TEST_P(ReportBuild, StoredMeasurementsGoThroughTheStylesheetInItsOwnEncoding) {
    // The stylesheet is passed as a QByteArray, which Run binds as a blob; the description is
    // bound as ordinary text.
    SetReport(1, "REPORTFILE=:xsl, REPORTDESCRIPTION=:d", {{"xsl", QByteArray(kCsvXsl)}, {"d", "Temp °C"}});
    AddMeasurement(7, 1.5, Start());
    // Minute 59 is inside the hour. The two rows with value 9, at minute 60 and one minute before
    // the start, must not appear.
    AddMeasurement(7, 2.25, Start() + 59 * kMinute);
    AddMeasurement(7, 9, Start() + 60 * kMinute);  // the next period's
    AddMeasurement(7, 9, Start() - kMinute);
    TReportTask task = Task();
    ASSERT_TRUE(Build(task)) << qPrintable(task.ErrorText);
    // The literal is split because a hex escape takes in each hex digit that follows, and C is
    // one. B0 is the degree sign as a single ISO-8859-1 byte; UTF-8 would need two.
    EXPECT_EQ(built.Report, QByteArray("Temp \xB0" "C\n7;1.5\n7;2.25\n"));
    EXPECT_EQ(built.ContentType, "text/csv");
    EXPECT_EQ(built.HostAddress, "/srv/reports");
    EXPECT_EQ(built.UserName, "sender@example.org");
    EXPECT_EQ(built.UserCode, "login");
    EXPECT_EQ(built.UserPsw, "s3cret");
    EXPECT_EQ(built.FileName, "R_PLANT_.txt");
}

TEST_P(ReportBuild, AnEmptyStylesheetGivesTheReportXmlAndTheColumnsContentTypeWins) {
    TReportTask task = Task();
    ASSERT_TRUE(Build(task)) << qPrintable(task.ErrorText);
    EXPECT_TRUE(built.Report.startsWith("<report name=\"Report 1\"")) << built.Report.left(80).constData();
    EXPECT_TRUE(built.Report.contains("<dataset name=\"V\">"));
    EXPECT_EQ(built.ContentType, "text/xml");
    // The task stays as it was, so the new content type can only come from the REPORTS row, which
    // the build reads again.
    SetReport(1, "CONTENTTYPE='application/x-mine'");
    ASSERT_TRUE(Build(task));
    EXPECT_EQ(built.ContentType, "application/x-mine");
}

// The path above the location, as the desktop's location tree shows it; a parent loop
// ends the walk.
TEST_P(ReportBuild, TheReportXmlCarriesThePathAboveTheLocation) {
    // Location 101 now hangs below 3, and 3 below 2. The path lists the ancestors from the top
    // down and leaves out the location itself.
    Run("INSERT INTO LOCATIONS (LOCID, PARENTLOCID, LOCCODE, LOCNAME) VALUES (3, 2, 'NORTH', 'Plant North')");
    Run("UPDATE LOCATIONS SET PARENTLOCID=3 WHERE LOCID=101");
    TReportTask task = Task();
    ASSERT_TRUE(Build(task)) << qPrintable(task.ErrorText);
    EXPECT_TRUE(built.Report.contains("<locationpath>Locations\\Plant North</locationpath>"))
        << built.Report.left(400).constData();
    // Closes a loop from 101 over 3 and 2 back to 101. The walk has to stop there with the same
    // path as before.
    Run("UPDATE LOCATIONS SET PARENTLOCID=101 WHERE LOCID=2");
    ASSERT_TRUE(Build(task)) << qPrintable(task.ErrorText);
    EXPECT_TRUE(built.Report.contains("<locationpath>Locations\\Plant North</locationpath>"));
}

TEST_P(ReportBuild, ALinkedReportUsesTheDefinitionWithItsOwnLocationPeriodAndParameterValues) {
    // Writes five fields with bars between them: location, parameter P, start of the period,
    // number of rows in V, and the bare text ":P". The last one shows that parameters are also
    // replaced in the stylesheet's own text.
    const char* xsl =
        "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
        "<xsl:output method=\"text\"/><xsl:template match=\"/\"><xsl:value-of select=\"report/location\"/>|"
        "<xsl:value-of select=\"report/params/param[@name='P']\"/>|<xsl:value-of select=\"report/startofperiod\"/>|"
        "<xsl:value-of select=\"count(report/datasets/dataset[@name='V']/row)\"/>|:P</xsl:template></xsl:stylesheet>";
    SetReport(1, "REPORTFILE=:xsl, CONTENTTYPE='text/x-def', FILENAMEINPACKAGE='out.txt'", {{"xsl", QByteArray(xsl)}});
    Run("INSERT INTO REPORTPARAMS (REPORTID, PARNAME, PARTYPE, PARVALUE, PARDESCRIPTION) VALUES "
        "(1, 'P', 1, 'definition', '')");
    Run("INSERT INTO LOCATIONS (LOCID, PARENTLOCID, LOCCODE, LOCNAME) VALUES (102, 2, 'SITE2', 'Site two')");
    // Report 2 starts a day later than report 1 and has no query of its own, so the rows it counts
    // come from report 1's query run over report 2's period.
    AddReport(2, 1, Start() + 1, Start() + 1 + kMinute * 60);
    SetReport(2, "LINKID=1, LOCID=102");
    Run("INSERT INTO REPORTPARAMS (REPORTID, PARNAME, PARTYPE, PARVALUE, PARDESCRIPTION) VALUES "
        "(2, 'P', 1, 'own', '')");
    AddMeasurement(7, 1, Start() + 1 + kMinute);
    // Prefix and trail come from the linked report's task, so its file is SITE2.zip although the
    // content is defined by report 1.
    TReportTask task(2, 102, 1, 0, "Linked", 0, "<LOCCODE>", "", ".zip", "", Start() + 1, Start() + 1, 3, 1, -1,
                     Start());
    ASSERT_TRUE(Build(task)) << qPrintable(task.ErrorText);
    EXPECT_EQ(built.ContentType, "text/x-def");
    EXPECT_EQ(built.FileName, "SITE2.zip");
    const auto members = ZipMembers(built.Report);
    ASSERT_EQ(members.size(), 1u);
    // The name of location 102, report 2's value for P, its start on the next day, the one
    // measurement a minute later, and P's value once more in place of ":P".
    EXPECT_EQ(members.at("out.txt"), QByteArray("Site two|own|2024-03-06T10:00:00.000|1|own"));
}

TEST_P(ReportBuild, APackageHoldsTheMemberAloneOrBesideTheTemplatesMembers) {
    SetReport(1, "REPORTFILE=:xsl, FILENAMEINPACKAGE='data.csv'", {{"xsl", QByteArray(kCsvXsl)}});
    TReportTask task = Task();
    ASSERT_TRUE(Build(task)) << qPrintable(task.ErrorText);
    auto members = ZipMembers(built.Report);
    ASSERT_EQ(members.size(), 1u);
    // No measurements were added, so the stylesheet leaves only the description that AddReport
    // stores.
    EXPECT_EQ(members.at("data.csv"), QByteArray("About it\n"));

    // With a template the report joins the members already in it; the name data.csv is still set
    // from the first step.
    SetReport(1, "PACKAGETEMPLATE=:zip", {{"zip", ZipWith("readme.txt", "kept")}});
    ASSERT_TRUE(Build(task)) << qPrintable(task.ErrorText);
    members = ZipMembers(built.Report);
    ASSERT_EQ(members.size(), 2u);
    EXPECT_EQ(members.at("readme.txt"), QByteArray("kept"));
    EXPECT_EQ(members.at("data.csv"), QByteArray("About it\n"));

    // A template that is no zip archive fails the build instead of sending the report without it.
    SetReport(1, "PACKAGETEMPLATE=:zip", {{"zip", QByteArray("no zip")}});
    EXPECT_FALSE(Build(task));
    EXPECT_EQ(task.ErrorText, "Failed to pack report!");
    EXPECT_TRUE(built.Report.isEmpty());
}

TEST_P(ReportBuild, FailuresNameTheirStepAndLeaveNothingOfTheLastBuild) {
    TReportTask good = Task();
    // A good build first fills built, so the empty fields after the failure below show that it was
    // cleared.
    ASSERT_TRUE(Build(good));
    ASSERT_FALSE(built.Report.isEmpty());

    struct Case {
        const char* name;
        std::function<void()> change;
        const char* prefix;
    };
    const Case cases[] = {
        // Each case adds to the ones before, in the order the build meets them.
        {"stylesheet that does not parse", [&] { SetReport(1, "REPORTFILE=:xsl", {{"xsl", QByteArray("<x")}}); }, "3. "},
        {"empty query that must give rows", [&] { Run("UPDATE REPORTQUERIES SET QUERYFLAGS=16"); }, "2. "},
        {"empty host address", [&] { Run("UPDATE REPORTHOSTS SET HOSTADR='' WHERE HOSTID=1"); }, "3. "},
        {"report deleted after it was queued", [&] { Run("DELETE FROM REPORTS WHERE REPORTID=1"); }, "3. Report 1 not found"},
    };
    // Earlier faults stay in place, so the prefix tells which one is met first. With a broken
    // stylesheet and an empty query together the error starts with "2. ", as the queries run
    // before the stylesheet.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.change();
        // A new task each time, so an error text left by the case before cannot pass for this
        // one's.
        TReportTask task = Task();
        EXPECT_FALSE(Build(task));
        EXPECT_TRUE(task.ErrorText.startsWith(c.prefix)) << qPrintable(task.ErrorText);
        EXPECT_TRUE(built.Report.isEmpty());
        EXPECT_TRUE(built.FileName.isEmpty());
        EXPECT_TRUE(built.HostAddress.isEmpty());
    }
}

// A stored query that deletes, or tries to leave a lock, setting or file behind or to
// end another session: the scheduled build fails with the database's message and
// nothing of it remains.
TEST_P(ReportBuild, AStoredQueryThatWritesFailsAndLeavesNothingBehind) {
    // Gives a deleting query a row it could remove.
    AddMeasurement(7, 1.5, Start());
    const qorv::testing::THostileQueries hostile(*testDatabase, db);
    for (const QString& sql : hostile.Statements()) {
        SCOPED_TRACE(sql.toStdString());
        Run("UPDATE REPORTQUERIES SET QUERYDATA=:sql WHERE REPORTID=1", {{"sql", sql.toUtf8()}});
        TReportTask task = Task();
        EXPECT_FALSE(Build(task));
        EXPECT_TRUE(task.ErrorText.startsWith("2. ")) << qPrintable(task.ErrorText);
        // The plain delete must fail with the database's own refusal to write; for the other
        // statements the failing step is enough.
        if (sql == qorv::testing::THostileQueries::Delete()) {
            EXPECT_TRUE(hostile.IsWriteRefusal(task.ErrorText)) << qPrintable(task.ErrorText);
        }
        EXPECT_TRUE(built.Report.isEmpty());
        // Checked after each statement, so anything left behind is reported with the statement
        // that left it.
        hostile.ExpectNothingLeft();
    }
}

// A scheduled build whose stored query passes the program's bounds (stored time-outs
// of 900 s and 60 s a day): it fails at step 2 with the reason within the ceiling.
TEST_P(ReportBuild, StoredQueriesPastTheProgramsBoundsFailTheBuildInTime) {
    // The bounds are set through free functions and outlast the fixture, so the old ones are kept
    // and put back before the last build.
    const TStoredRunBounds saved = StoredRunBounds();
    SetStoredRunBounds({2, 1024 * 1024, 256 * 1024});
    // The report itself asks for far more time than the bounds grant, so a build that ends early
    // was ended by the bounds.
    Run("UPDATE REPORTQUERIES SET BASETIMEOUT=900, DAYTIMEOUT=60 WHERE REPORTID=1");
    for (const auto& c : qorv::testing::BoundBreakers(IsPostgreSQL())) {
        SCOPED_TRACE(c.what);
        Run("UPDATE REPORTQUERIES SET QUERYDATA=:sql WHERE REPORTID=1", {{"sql", c.sql.toUtf8()}});
        TReportTask task = Task();
        QElapsedTimer clock;
        clock.start();
        EXPECT_FALSE(Build(task));
        // A generous limit for a busy machine, yet far below the 900 s stored with the query.
        EXPECT_LT(clock.elapsed(), 60000);
        EXPECT_TRUE(task.ErrorText.startsWith("2. ")) << qPrintable(task.ErrorText);
        EXPECT_TRUE(qorv::testing::ShowsBoundFailure(c, task.ErrorText)) << qPrintable(task.ErrorText);
        EXPECT_TRUE(built.Report.isEmpty());
    }
    SetStoredRunBounds(saved);
    TReportTask good = Task();
    // After all the broken runs an ordinary query builds again, so they have left the connection
    // usable.
    Run("UPDATE REPORTQUERIES SET QUERYDATA=:sql WHERE REPORTID=1", {{"sql", QByteArray(kValuesSql)}});
    EXPECT_TRUE(Build(good)) << qPrintable(good.ErrorText);
}

TEST(ReportFileNameTest, DateFromTheModeAndLocationCodeInAnyCase) {
    // This test runs without the fixture, so it sets the time zone itself.
    qputenv("TZ", "Europe/Berlin");
    ::tzset();
    // A one-day period across the change to summer time.
    const TDateTime start = EncodeDate(2024, 3, 30) + EncodeTime(12, 0, 0);
    // Now, the period's start and its end fall on three different dates, so the date in the name
    // tells which of them was used.
    const TDateTime now = EncodeDate(2024, 4, 2) + EncodeTime(8, 0, 0);
    struct Case {
        int mode;
        const char* format;
        const char* prefix;
        const char* expected;
    };
    // Mode 0 takes the present time, 1 the period's start and 2 its end; an empty format leaves
    // the date out. 0x12 has 2 in its low four bits, and its result ends in 1200: a day's period
    // runs from noon to noon by the clock although the change takes an hour out of it.
    const Case cases[] = {
        {0, "", "R_<LOCCODE>_", "R_PLANT_.csv"},
        {0, "yyyymmdd", "<LocCode>-", "PLANT-20240402.csv"},
        {1, "yyyymmdd", "<loccode>-", "PLANT-20240330.csv"},
        {2, "yyyymmdd", "x", "x20240331.csv"},
        {0x12, "yyyymmddhhnn", "", "202403311200.csv"},  // only the low four bits choose
    };
    for (const Case& c : cases) {
        // The task is given only the start and the period; NextStartTime is worked out from them.
        TReportTask task(1, 101, 1, 0, "R", c.mode, c.prefix, c.format, ".csv", "", start, start, 4, 1, -1, now);
        EXPECT_EQ(ReportFileName(task.FileNamePrefix, task.FileNameFormat, task.FileNameTrail, task.FileNameMode, now,
                                 task.StartTime, task.NextStartTime, "PLANT"), c.expected) << c.mode << " " << c.format;
    }
}

QORV_INSTANTIATE_DATABASE_TEST(ReportBuild);

}  // namespace
