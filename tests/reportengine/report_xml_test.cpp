// The report XML document: a stored report end to end (golden files, the same on every
// database), the period widening, and how failing queries end a report.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>

#include <libxml/parser.h>
#include <libxml/tree.h>

#include "reportengine/stylesheet/large_text.h"
#include "reportengine/stylesheet/report_xml_input.h"
#include "reportengine/stylesheet/report_xml_tree.h"
#include "reportengine/stylesheet/xml_sandbox.h"
#include "reportengine/stylesheet/xsl_document.h"
#include "reportengine/stylesheet/xsl_text.h"
#include "reportengine/xml/report_xml.h"
#include "tests/reportengine/report_fixture.h"
#include "tests/support/hostile_queries.h"

namespace qorv::testing {
namespace {

// Fills a test database with rows, stored queries and parameters, has the report builder turn them
// into an XML document, and compares the outcome with golden files or literal fragments. The tests
// share the fixture's db, queries and parameters: AddQuery and the Load functions fill the two
// lists, the builder reads them, and a failure leaves its reason in db->LastError. Tests that try
// several query sets empty the list with FreeReportQueries before each case. The same document is
// also written as a tree and as a file, and both must agree with the text. A second suite checks
// how parameters merge with those of a linked definition.
QByteArray Golden(const char* name) {
    QFile file(QStringLiteral(QORV_REPORTENGINE_TEST_DIR "/golden/") + name);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return file.readAll();
}

// TDateTime counts in days, so the date and the time's fraction of a day simply add up: At(10, 30)
// is 1 June 2024 plus 0.4375. Times made here differ only in their clock time.
TDateTime At(int hour, int minute, int second = 0, int millisecond = 0) {
    return EncodeDate(2024, 6, 1) + EncodeTime(hour, minute, second, millisecond);
}

// XPath is case-sensitive, so NAME and V match only if the row elements carry those capitals, also
// on a database that folds unquoted names to lower case. The Export dataset is read through its
// csv element instead of rows. To XSLT the marker :FACTOR is plain text; the parameters are handed
// to LoadXslFromStream before the stylesheet is parsed.
const char* const kStoredStylesheet =
    "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">\n"
    "<xsl:output method=\"html\" media-type=\"text/html\"/>\n"
    "<xsl:template match=\"/report\"><html><head><title><xsl:value-of select=\"@name\"/></title></head><body>\n"
    "<p>factor :FACTOR, <xsl:value-of select=\"location\"/> from <xsl:value-of select=\"startofperiod\"/></p>\n"
    "<table><xsl:for-each select=\"datasets/dataset[@name='Data']/row\">"
    "<tr><td><xsl:value-of select=\"NAME\"/></td><td><xsl:value-of select=\"V\"/></td></tr></xsl:for-each></table>\n"
    "<pre><xsl:value-of select=\"datasets/dataset[@name='Export']/csv\"/></pre></body></html>\n"
    "</xsl:template></xsl:stylesheet>\n";

class ReportXmlTest : public ReportDatabaseTest {
protected:
    // The header arguments are fixed, so two calls with the same queries and data give the same
    // text; the file and tree tests rely on that when they repeat these arguments by hand. The
    // default period is one hour, without grouping.
    bool Build(QByteArray& xml, TDateTime start = At(10, 0), TDateTime end = At(11, 0), int groupBy = 0,
               int viewMode = 0) {
        // The quotes in the report name must come back unchanged in LastError, as the expected
        // reasons below show. The null at the end stands for no list of location rights and yields
        // an empty locations element.
        return BuildReportXml(db, xml, 101, start, end, groupBy, viewMode, queries, "Daily \"report\"", "Site A",
                              "Region\\North", "", parameters, 640, 480, 2, 15, nullptr);
    }
};

// Goes the whole way from tables to finished page: queries and parameters are loaded as stored,
// the document is built, and the stylesheet is read back from its column and applied to that
// document.
TEST_P(ReportXmlTest, StoredReportBecomesItsDocumentAndPage) {
    // Row 1 lies exactly on the start of the period and row 5 exactly on its end; the Data query
    // uses >= and <, so the first is in and the last is out. Row 3 has no time and comes in
    // through T IS NULL. Row 4 holds the last millisecond before the end, and its 1e-9 is too
    // small for the six decimals of a number.
    AddData(1, At(10, 0), 12.5, "a<b & c\r\nline 2");
    AddData(2, At(10, 30, 0, 250), 100.0, QString::fromUtf8("Température"));
    AddData(3, QVariant(), QVariant(), QVariant());
    AddData(4, At(10, 59, 59, 999), 1e-9, "");
    AddData(5, At(11, 0), 7.0, "after the period");
    Exec("UPDATE RPTDATA SET N = 7 WHERE ID = 1");
    Exec("INSERT INTO reports (REPORTID, LINKID, REPORTNAME, REPORTFILE) VALUES (5, 5, 'Daily', :XSL)",
         {{"XSL", QByteArray(kStoredStylesheet)}});
    // Name, flags and SQL of each query. :COLUMNS has to be put into the SQL as text, because a
    // bound value cannot name columns. With FACTOR at 2.50 the limit on V is 250, which 12.5, 100
    // and 1e-9 all pass. Summary returns columns named COUNT(*) and max value, which no XML
    // element may be called.
    const char* queryRows[][3] = {
        {"Data", "0",
         "SELECT ID, N, T, :COLUMNS FROM RPTDATA WHERE T IS NULL OR (T >= :startOfPeriod AND T < :endOfPeriod "
         "AND V < :FACTOR * 100) ORDER BY ID"},
        {"Summary", "0",
         "SELECT COUNT(*) AS \"COUNT(*)\", MAX(V) AS \"max value\" FROM RPTDATA WHERE NAME <> :TITLE"},
        {"Export", "1", "SELECT NAME, V FROM RPTDATA WHERE ID < 5 ORDER BY ID"},
    };
    for (const auto& row : queryRows) {
        Exec("INSERT INTO reportqueries (REPORTID, QUERYID, QUERYNAME, QUERYFLAGS, QUERYDATA) "
             "VALUES (5, 1, :NAME, :FLAGS, :SQL)",
             {{"NAME", row[0]}, {"FLAGS", QString(row[1]).toInt()}, {"SQL", QByteArray(row[2])}});
    }
    // The title holds < and &, so it must survive both as a value compared in SQL and as text in
    // the document.
    AddParameter("reportparams", "REPORTID", 5, "TITLE", 1, "a<b & c");
    AddParameter("reportparams", "REPORTID", 5, "FACTOR", 6, "2.50");
    AddParameter("reportparams", "REPORTID", 5, "COLUMNS", 16, "V, NAME");

    // Loading is asserted, not just expected: without queries or parameters the comparisons below
    // would only add noise to the real message.
    ASSERT_TRUE(LoadReportQueries(db, 5, queries)) << db->LastError.toStdString();
    ASSERT_TRUE(LoadReportParameters(db, 5, 5, parameters, false));
    // The rights are local objects and the list holds bare pointers to them, so they have to live
    // until BuildReportXml has returned.
    TLocationRight siteA("Site A", "", 101, 3, 0), siteB("Site B", "B1", 102, 1, 0);
    const QList<TLocationRight*> rights = {&siteA, &siteB};
    db->RootUrl = "http://example.org:8080/";
    QByteArray xml;
    ASSERT_TRUE(BuildReportXml(db, xml, 101, At(10, 0), At(11, 0), 0, 0, queries, "Daily \"report\"", "Site A",
                               "Region\\North", QString::fromUtf8("Description é"), parameters, 640, 480, 2, 15,
                               &rights))
        << db->LastError.toStdString();
    // One golden file serves each database, so a difference in NULL handling, name folding or
    // number types shows up here as a difference in bytes.
    EXPECT_EQ(xml, Golden("stored_report.xml"));

    TADOQuery* row = NewQuery(db, true);
    row->SetSQL("SELECT REPORTFILE FROM reports WHERE REPORTID=5");
    row->Open();
    TXslDocument stylesheet;
    // The field belongs to the open query, so its bytes are taken before FreeQuery. Reading them
    // from the table instead of using the constant also checks that the stylesheet comes through
    // storage intact.
    ASSERT_TRUE(stylesheet.Load(LoadXslFromStream(db, row->FieldByName("REPORTFILE")->AsBytes(), parameters)));
    FreeQuery(db, row);
    EXPECT_EQ(GetXslMediaType(db, stylesheet), "text/html");
    QByteArray page;
    ASSERT_TRUE(stylesheet.Transform(xml, page)) << stylesheet.ErrorText().toStdString();
    EXPECT_EQ(page, Golden("stored_report.htm"));
}

// Rows 11 and 13 lie 4.5 minutes outside the period, row 14 lies 6 minutes after it. A groupBy of
// 10 must take in the first two but not the third, which fits a widening by half of ten minutes on
// either side.
TEST_P(ReportXmlTest, GroupByWidensTheQueryPeriodUnlessTheViewModeForbidsIt) {
    AddData(11, At(9, 55, 30), 1, "");
    AddData(12, At(10, 30), 1, "");
    AddData(13, At(11, 4, 30), 1, "");
    AddData(14, At(11, 6), 1, "");
    // Being CSV only, the dataset has neither col nor row elements, so its csv follows the opening
    // tag directly and the ids can be compared as one string.
    AddQuery("Rows", "SELECT ID FROM RPTDATA WHERE T >= :startOfPeriod AND T <= :endOfPeriod ORDER BY ID",
             kQueryCsvOnly);
    // View modes 4 and 8 keep the period as asked, mode 1 still widens it, and with a groupBy of 0
    // there is nothing to widen by.
    struct Case {
        int groupBy, viewMode;
        const char* csv;
    } cases[] = {
        {10, 0, "11\r\n12\r\n13\r\n"}, {10, 1, "11\r\n12\r\n13\r\n"}, {10, 4, "12\r\n"},
        {10, 8, "12\r\n"},             {0, 0, "12\r\n"},
    };
    for (const Case& c : cases) {
        QByteArray xml;
        ASSERT_TRUE(Build(xml, At(10, 0), At(11, 0), c.groupBy, c.viewMode)) << db->LastError.toStdString();
        // The widening concerns the queries alone: the header keeps 10:00 and 11:00 even in the
        // cases where rows from outside that hour are returned.
        EXPECT_TRUE(xml.contains("<startofperiod>2024-06-01T10:00:00.000</startofperiod>"
                                 "<endofperiod>2024-06-01T11:00:00.000</endofperiod>"));
        // The fragment runs from the opening tag to the end of the CDATA section, so one row too
        // many fails as surely as one missing.
        EXPECT_TRUE(xml.contains(QByteArray("<dataset name=\"Rows\"><csv><![CDATA[") + c.csv + "]]></csv>"))
            << c.groupBy << "/" << c.viewMode << ": " << xml.toStdString();
    }
}

// A failed build returns false but still hands over a closed document that ends its datasets with
// the failing one. Both ways to fail are tried, an empty result where that is prohibited and SQL
// the database rejects, next to an empty result that is allowed.
TEST_P(ReportXmlTest, FailingQueryEndsTheReportWithItsReason) {
    AddData(1, At(10, 30), 1, "x");
    const QString noRows = "SELECT ID FROM RPTDATA WHERE ID < 0";
    const QString rows = "SELECT ID FROM RPTDATA";
    struct Case {
        const char* what;
        QString firstSql;
        int firstFlags;
        QString secondSql;
        int secondFlags;
        const char* reason;     // end of LastError; empty: the report is built
        // A query that ran names its columns even when it found no rows, so an empty First keeps
        // its col element. Bad SQL fails before the columns are known and leaves just an empty
        // csv. CSV-only datasets have no col element in either case.
        const char* contains;  // in the document
    } cases[] = {
        {"prohibited empty first", noRows, kQueryProhibitEmpty, rows, 0,
         "Daily \"report\", Failed to create XML data because dataset First is empty!",
         "<dataset name=\"First\"><col name=\"ID\"/><csv><![CDATA[]]></csv></dataset></datasets>"},
        {"prohibited empty after rows", rows, 0, noRows, kQueryProhibitEmpty | kQueryCsvOnly,
         "Failed to create XML data because dataset Second is empty!",
         "<dataset name=\"Second\"><csv><![CDATA[]]></csv></dataset></datasets>"},
        {"bad SQL", "SELECT NOSUCHCOLUMN FROM RPTDATA", 0, rows, 0,
         "Daily \"report\", Failed to create XML Data! Exception: ",
         "<dataset name=\"First\"><csv><![CDATA[]]></csv></dataset></datasets>"},
        {"empty but allowed", noRows, 0, rows, kQueryCsvOnly, "",
         "<dataset name=\"First\"><col name=\"ID\"/><csv><![CDATA[]]></csv></dataset>"
         "<dataset name=\"Second\"><csv><![CDATA[1\r\n]]></csv></dataset></datasets>"},
    };
    for (const Case& c : cases) {
        FreeReportQueries(db, queries);
        AddQuery("First", c.firstSql, c.firstFlags);
        AddQuery("Second", c.secondSql, c.secondFlags);
        // Without this a message from the previous case could satisfy the check below.
        db->LastError.clear();
        QByteArray xml;
        const bool built = Build(xml);
        // An empty reason marks a case that must succeed.
        EXPECT_EQ(built, QByteArray(c.reason).isEmpty()) << c.what;
        if (!built) {
            // Searched for anywhere in LastError, because after "Exception: " comes the database's
            // own text, which differs from one database to the next.
            EXPECT_TRUE(db->LastError.contains(QString::fromUtf8(c.reason))) << c.what << ": "
                                                                              << db->LastError.toStdString();
            // Where First fails, Second has no flags, so its dataset would open with a col element
            // had it run. In the case where Second itself fails it is CSV only and has no such
            // element.
            EXPECT_FALSE(xml.contains("\"Second\"><col")) << c.what << ": later queries are skipped";
        }
        // The fragments end with the closing datasets tag, so nothing can follow the dataset they
        // name.
        EXPECT_TRUE(xml.contains(c.contains)) << c.what << ": " << xml.toStdString();
        // The closing elements are written after a failure too, so the text stays well formed.
        EXPECT_TRUE(xml.endsWith("<locations></locations></report>\r\n")) << c.what;
    }
}

// Every report query runs read-only, whoever builds the document (no caller can forget
// it): a delete, or a statement that would leave a lock, setting or file behind or end
// another session, fails the report with the database's message and nothing remains.
TEST_P(ReportXmlTest, StoredQueriesThatWriteFailAndLeaveNothingBehind) {
    db->Execute("CREATE TABLE MEASUREMENTS (TAGID INTEGER, MEASUREDVALUE FLOAT)");
    db->Execute("INSERT INTO MEASUREMENTS VALUES (1010, 1.5)");
    const THostileQueries hostile(*testDatabase, db);
    for (const QString& sql : hostile.Statements()) {
        SCOPED_TRACE(sql.toStdString());
        FreeReportQueries(db, queries);
        AddQuery("First", sql, 0);
        db->LastError.clear();
        QByteArray xml;
        EXPECT_FALSE(Build(xml));
        EXPECT_TRUE(db->LastError.contains("Failed to create XML Data! Exception: ")) << db->LastError.toStdString();
        // Only the plain delete has to be refused with the wording of a write refusal; the other
        // statements may be turned down for reasons of their own.
        if (sql == THostileQueries::Delete()) {
            EXPECT_TRUE(hostile.IsWriteRefusal(db->LastError)) << db->LastError.toStdString();
        }
        // Checked after each statement and not once at the end, so that the trace names the one
        // that left something behind.
        hostile.ExpectNothingLeft();
    }
}

// The tree built while the document is written is the one the parser makes of its text.
TEST_P(ReportXmlTest, TreeBuiltWhileWritingIsTheTreeOfTheText) {
    // The characters ]]> would end the CDATA section that carries the CSV if they were written as
    // they stand. The line end, tab and quotes matter for the row elements, where they are text.
    AddData(1, At(10, 0), 12.5, "a<b & c]]>\r\nline 2\t\"q\" 'a'");
    // On 29 March 2026 at 2:30 central European clocks skip that time, and on 25 October 2026 they
    // pass it twice. The stored times must go through unshifted in both forms. The value -0.000001
    // is the smallest step that six decimals can show.
    AddData(2, EncodeDate(2026, 3, 29) + EncodeTime(2, 30, 0, 0), -0.000001, QString::fromUtf8("Température"));
    AddData(3, EncodeDate(2026, 10, 25) + EncodeTime(2, 30, 0, 500), 1e15, "<![CDATA[x]]>");
    AddData(4, QVariant(), QVariant(), QVariant());
    // Yields 12000 rows without filling a table. At about 22 bytes a row the CSV passes the 256
    // KiB checked at the end of the test.
    const QString generated =
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 12000) "
        "SELECT i, i * 0.125 AS V, 'row <' || i AS NAME FROM n";
    const QString stored = "SELECT ID, N, T, V, NAME FROM RPTDATA ORDER BY ID";
    const QString none = "SELECT ID, T FROM RPTDATA WHERE ID < 0";
    const struct {
        const char* what;
        std::vector<std::pair<QString, int>> queries;
    } cases[] = {
        {"rows and CSV with NULLs, markup and clock changes", {{stored, 0}, {stored, kQueryCsvOnly}}},
        {"empty results", {{none, 0}, {none, kQueryCsvOnly}}},
        {"a CSV longer than what is kept in memory at once", {{generated, kQueryCsvOnly}, {stored, 0}}},
    };
    // Plain text (its one text node is taken over as it stands), plain text in another
    // encoding (written out and converted), and HTML.
    const auto stylesheetFor = [](const char* output) {
        // The two bytes C3 A9 are é in UTF-8 but a single byte in ISO-8859-1, so the text after
        // each CSV shows whether the output was really converted.
        return QByteArray("<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">") +
               output +
               "<xsl:template match=\"/\"><xsl:for-each select=\"report/datasets/dataset\">"
               "<xsl:value-of select=\"csv\"/><xsl:text>|\xC3\xA9|</xsl:text></xsl:for-each>"
               "</xsl:template></xsl:stylesheet>";
    };
    const QByteArray stylesheets[] = {stylesheetFor("<xsl:output method=\"text\"/>"),
                                      stylesheetFor("<xsl:output method=\"text\" encoding=\"ISO-8859-1\"/>"),
                                      stylesheetFor("<xsl:output method=\"html\"/>")};
    InitXmlSandbox();
    // Takes over the document and frees it, so a caller must not use it afterwards. A null
    // document gives an empty result, which the isEmpty check below turns into a failure.
    const auto dump = [](xmlDocPtr doc) {
        xmlChar* text = nullptr;
        int size = 0;
        if (doc) {
            xmlDocDumpMemory(doc, &text, &size);
            xmlFreeDoc(doc);
        }
        // Copies the text, since libxml's own buffer is freed on the next line.
        QByteArray dumped(reinterpret_cast<const char*>(text), size);
        xmlFree(text);
        return dumped;
    };
    for (const auto& c : cases) {
        FreeReportQueries(db, queries);
        for (const auto& [sql, flags] : c.queries) {
            AddQuery(QStringLiteral("Q%1").arg(queries.size()), sql, flags);
        }
        QByteArray text;
        ASSERT_TRUE(Build(text, EncodeDate(2024, 1, 1), EncodeDate(2027, 1, 1))) << db->LastError.toStdString();
        TReportXmlTree tree;
        // The arguments repeat those of Build, because the header is part of the comparison. The
        // extra last argument hands the writer the tree's own sections.
        ASSERT_TRUE(WriteReportXml(db, tree, 101, EncodeDate(2024, 1, 1), EncodeDate(2027, 1, 1), 0, 0, queries,
                                   "Daily \"report\"", "Site A", "Region\\North", "", parameters, 640, 480, 2, 15,
                                   nullptr, &tree.Sections()))
            << db->LastError.toStdString();
        // Parsed with the report's own options, since options decide how the tree looks, for
        // example whether a CDATA section becomes a plain text node.
        const QByteArray parsed = dump(xmlReadMemory(text.constData(), static_cast<int>(text.size()), "report.xml",
                                                     nullptr, ReportXmlParseOptions()));
        ASSERT_FALSE(parsed.isEmpty()) << c.what;
        // TakeDocument gives the document away and dump frees it. For this reason each stylesheet
        // below gets a newly written tree.
        EXPECT_EQ(dump(tree.TakeDocument()), parsed) << c.what;

        // And through stylesheets that take the CSV texts, into a text of either kind.
        for (const QByteArray& stylesheetText : stylesheets) {
            TXslDocument stylesheet;
            ASSERT_TRUE(stylesheet.Load(stylesheetText));
            TReportXmlTree again;
            ASSERT_TRUE(WriteReportXml(db, again, 101, EncodeDate(2024, 1, 1), EncodeDate(2027, 1, 1), 0, 0,
                                       queries, "Daily \"report\"", "Site A", "Region\\North", "", parameters, 640,
                                       480, 2, 15, nullptr, &again.Sections()));
            QByteArray fromText;
            TLargeText fromTree;
            ASSERT_TRUE(stylesheet.Transform(text, fromText, true)) << stylesheet.ErrorText().toStdString();
            ASSERT_TRUE(stylesheet.Transform(again, fromTree, true)) << stylesheet.ErrorText().toStdString();
            // The transformation from the tree must give the same bytes as the one from the text,
            // whichever way the result is stored.
            EXPECT_EQ(fromTree.View(), fromText) << c.what << "\n" << stylesheetText.toStdString();
            // Makes sure the long case really is long; for the others it is enough that something
            // was written, and even empty datasets give the fixed text between them.
            EXPECT_GT(fromText.size(), QByteArray(c.what).startsWith("a CSV") ? 256 * 1024 : 0) << c.what;
        }
    }
}

// Replaces the clock, so the time limit is reached without waiting.
TEST_P(ReportXmlTest, QueryReadingLongerThanItsTimeLimitFails) {
    for (int id = 1; id <= 3; ++id) {
        AddData(id, At(10, 30), id, "x");
    }
    // The last argument is the limit of 2 seconds. With 1.1 s between looks, the third look comes
    // 2.2 s after the first and is the first one past the limit.
    AddQuery("Slow", "SELECT ID FROM RPTDATA ORDER BY ID", 0, 2);
    qint64 now = 0;
    SetReportXmlClock([&now] { return now += 1100; });  // each look at the clock: 1.1 s later
    QByteArray xml;
    const bool built = Build(xml);
    // The clock holds a reference to the local variable and is shared with later tests, so it is
    // put back before an expectation can fail or the function ends.
    SetReportXmlClock({});
    EXPECT_FALSE(built);
    EXPECT_TRUE(db->LastError.endsWith("Failed to create XML data for dataset Slow due to a query timeout!"))
        << db->LastError.toStdString();
    // The two rows read in time stay in the document and the third is missing; the csv element
    // still follows them.
    EXPECT_TRUE(xml.contains("<row><ID>1</ID></row><row><ID>2</ID></row><csv>")) << xml.toStdString();
}

// A failed write must leave the previous file as it was, which is why the same path is written
// twice, first with success and then with failure.
TEST_P(ReportXmlTest, FileIsReplacedOnlyByAWholeDocument) {
    AddData(1, At(10, 30), 1, "x");
    QTemporaryDir folder;
    const QString path = folder.filePath("report.xml");
    AddQuery("Rows", "SELECT ID FROM RPTDATA");
    QByteArray expected;
    ASSERT_TRUE(Build(expected));
    ASSERT_TRUE(WriteReportXmlFile(db, path, 101, At(10, 0), At(11, 0), 0, 0, queries, "Daily \"report\"", "Site A",
                                   "Region\\North", "", parameters, 640, 480, 2, 15, nullptr));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), expected);
    file.close();

    // Added to the same list, so the Rows dataset has been produced by the time Empty fails; a
    // writer working directly on the target would have damaged it by then.
    AddQuery("Empty", "SELECT ID FROM RPTDATA WHERE ID < 0", kQueryProhibitEmpty);
    EXPECT_FALSE(WriteReportXmlFile(db, path, 101, At(10, 0), At(11, 0), 0, 0, queries, "Daily \"report\"",
                                    "Site A", "", "", parameters, 640, 480, 2, 15, nullptr));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), expected);
    // The folder does not exist, and with an empty query list no query can be the cause, so the
    // failure has to come from creating the file.
    EXPECT_FALSE(WriteReportXmlFile(db, folder.filePath("missing/report.xml"), 101, At(10, 0), At(11, 0), 0, 0,
                                    {}, "R", "", "", "", parameters, 0, 0, 0, 0, nullptr));
    EXPECT_TRUE(db->LastError.contains(" Failed to create XML file! Exception: ")) << db->LastError.toStdString();
}

QORV_INSTANTIATE_DATABASE_TEST(ReportXmlTest);

// Needs nothing beyond the common fixture, but as a suite of its own it has to be instantiated for
// the databases separately.
class ReportParametersTest : public ReportDatabaseTest {};

// The linked definition supplies the names, their spelling and the defaults; the object's own rows
// only override values and descriptions. Object 7 linked to 5 gets TAGID 17 from the definition,
// while its UNIT row sets Unit to F with C kept as the linked value. EXTRA is dropped, because
// definition 5 does not have it.
TEST_P(ReportParametersTest, LinkedDefinitionDecidesWhichParametersExist) {
    AddParameter("reportparams", "REPORTID", 5, "TAGID", 3, "17", "tag");
    AddParameter("reportparams", "REPORTID", 5, "Unit", 1, "C", "unit");
    AddParameter("reportparams", "REPORTID", 7, "UNIT", 1, "F", "own unit");  // differs only in case
    AddParameter("reportparams", "REPORTID", 7, "EXTRA", 1, "x");             // unknown to the definition
    AddParameter("reportparams", "REPORTID", 8, "TAGID", 3, "1");             // its definition 9 has none
    // The same id 5 in another table: the chart flag decides which of the two tables is read.
    AddParameter("chartparams", "CHARTID", 5, "XAXISOVERRUN", 1, "10%");
    struct Case {
        int objectId, linkedId;
        bool chart;
        const char* expected;  // name=value/linked value/description;...
    } cases[] = {
        {5, 5, false, "TAGID=17/17/tag;Unit=C/C/unit;"},
        {7, 5, false, "TAGID=17/17/tag;Unit=F/C/own unit;"},
        {8, 9, false, ""},
        {5, 5, true, "XAXISOVERRUN=10%/10%/;"},
    };
    for (const Case& c : cases) {
        // Each load has to replace what the list held before, otherwise parameters of the previous
        // case would appear in the joined string.
        ASSERT_TRUE(LoadReportParameters(db, c.objectId, c.linkedId, parameters, c.chart));
        QString loaded;
        for (const TReportParameter* p : parameters) {
            loaded += QStringLiteral("%1=%2/%3/%4;").arg(p->Name, p->Value, p->LinkedValue, p->Description);
            EXPECT_FALSE(p->Edited);
        }
        EXPECT_EQ(loaded, c.expected) << c.objectId << "/" << c.linkedId;
    }
    // After the loop the list still holds the chart case, so this is the type of XAXISOVERRUN.
    EXPECT_EQ(parameters[0]->Type, 1);
    // With its table gone the load must fail, and it must also empty the list, which until then
    // held the chart parameter.
    db->Execute("DROP TABLE reportparams");
    EXPECT_FALSE(LoadReportParameters(db, 5, 5, parameters, false));
    EXPECT_TRUE(parameters.isEmpty());
}

QORV_INSTANTIATE_DATABASE_TEST(ReportParametersTest);

}  // namespace
}  // namespace qorv::testing
