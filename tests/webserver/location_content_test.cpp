// Reports (transformed, packed, bare XML), digital assets and the map page over a real
// database: rights, links, chart pictures inside reports, and nothing echoed unescaped.
#include <gtest/gtest.h>
#include <zip.h>

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include "datastore/schema/schema_logs_assets.h"
#include "datastore/schema/schema_reports.h"
#include "datastore/sql/stored_run_bounds.h"
#include "reportengine/package/package_member.h"
#include "tests/support/hostile_queries.h"
#include "tests/webserver/picture_fixture.h"
#include "webserver/core/web_settings.h"
#include "webserver/pages/map_page.h"
#include "webserver/pages/report_page.h"
#include "webserver/pages/web_pages.h"

using namespace qorv::testing;

namespace {

// The result shows in separate elements what the tests look for: name, size, link root and number
// of rows. The text :LIMIT is no XSLT; it is replaced by the report's parameter of that name. The
// picture's address uses chartid and a title, which the page must rewrite.
const char* const kStylesheet =
    "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
    "<xsl:output method=\"html\" media-type=\"text/html\"/>"
    "<xsl:template match=\"/report\"><html><body><h1><xsl:value-of select=\"@name\"/></h1>"
    "<p id=\"size\"><xsl:value-of select=\"@width\"/>x<xsl:value-of select=\"@height\"/></p>"
    "<p id=\"limit\">:LIMIT</p><p id=\"root\"><xsl:value-of select=\"rooturl\"/></p>"
    "<p id=\"rows\"><xsl:value-of select=\"count(datasets/dataset/row)\"/></p>"
    "<img src=\"chart.jpg?chartid=12&amp;title=x\"/></body></html></xsl:template></xsl:stylesheet>";

// The names and contents of a zip file's members.
std::map<std::string, std::string> ZipMembers(const std::string& bytes) {
    // The zip library opens the archive by its path, so the bytes go through a file in a folder
    // that is deleted when the function returns.
    QTemporaryDir folder;
    const QString path = folder.filePath("package.zip");
    QFile file(path);
    // An empty map stands for failure, so the callers' checks on the number of members fail too.
    if (!file.open(QIODevice::WriteOnly)) return {};
    file.write(bytes.data(), static_cast<qint64>(bytes.size()));
    // Closing writes out what is still buffered; otherwise the library could find a file that is
    // cut short.
    file.close();
    std::map<std::string, std::string> members;
    int error = 0;
    zip_t* archive = zip_open(path.toUtf8().constData(), ZIP_RDONLY, &error);
    if (!archive) return {};
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
        zip_stat_t stat;
        zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &stat);
        // The size is that of the unpacked content, so one read can fill the whole string.
        std::string content(stat.size, '\0');
        zip_file_t* member = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0);
        zip_fread(member, content.data(), stat.size);
        zip_fclose(member);
        // The name belongs to the archive and is copied into the map's key before the archive is
        // closed.
        members[stat.name] = content;
    }
    zip_close(archive);
    return members;
}

// Fixture that adds reports, queries, parameters and a measured tag to the picture pages' data,
// then starts the server and logs the administrator in. Tests add further reports and assets while
// the server runs.
class LocationContentTest : public PicturePagesTest {
protected:
    void SetUp() override {
        PicturePagesTest::SetUp();
        // The tables must exist before the rows below are inserted. The chain stops at the first
        // check that fails, so the error printed belongs to that table. A fatal failure here also
        // keeps the test body from running.
        ASSERT_TRUE(CheckReportsTable(db) && CheckReportParamsTable(db) && CheckReportQueriesTable(db) &&
                    CheckDigitalAssetsTable(db))
            << db->LastError.toStdString();
        AddTag({1001, 101, "Temp <b>", 0, 0, 100, 5, 10, 90, 95});
        // Half a day old and worth 50: below report 21's limit of 60 but not below the
        // definition's 10, so the number of rows tells which limit was used.
        AddValue(1001, Now() - 0.5, 50);
        // Report 20: the definition; 21 links to it with its own name, size and limit.
        AddReport(20, 0, 0xFFF, "Definition", kStylesheet, "", "");
        // The stylesheet is left empty and the type and member name are filled with values that
        // must not be used, because these come from report 20.
        AddReport(21, 20, 0xFFF, "Own <name>", "", "text/plain", "ignored.txt");
        // The right 0xFF0 shuts the administrator out, so requests for this report must be
        // refused.
        AddReport(22, 0, 0xFF0, "Hidden", kStylesheet, "", "");
        // The query is stored with the definition only; :LIMIT is filled from the parameters of
        // the report that was asked for.
        Exec("INSERT INTO reportqueries (REPORTID, QUERYNAME, QUERYDATA) VALUES (20, 'values', :SQL)",
             {{"SQL", QByteArray("SELECT TAGID, MEASUREDVALUE FROM measurements WHERE MEASUREDVALUE < :LIMIT")}});
        Exec("INSERT INTO reportparams (REPORTID, PARNAME, PARTYPE, PARVALUE) VALUES (20, 'LIMIT', 6, '10')");
        Exec("INSERT INTO reportparams (REPORTID, PARNAME, PARTYPE, PARVALUE) VALUES (21, 'LIMIT', 6, '60')");
        // The order matters: the pages are registered on the dispatcher before the server starts,
        // and the log-in needs a running server.
        MakeDispatcher();
        RegisterWebPages(*dispatcher);
        StartServer();
        ASSERT_TRUE(admin.LogIn("ADMINISTRATOR", kAdminPassword));
    }

    // The size follows from the ID, so a page shows whose row was used: report 21 is 321 by 221
    // and its definition 320 by 220. A link of 0 means that the report stands on its own.
    void AddReport(int id, int link, int right, const QString& name, const QByteArray& xsl, const QString& type,
                   const QString& member, const QByteArray& packageTemplate = QByteArray()) {
        // The refresh rate of 5 comes back as max-age=4 on the report's page and as 5000
        // milliseconds on the map page.
        Exec("INSERT INTO reports (REPORTID, LINKID, LOCID, DISPLAYRIGHT, REPORTNAME, REPORTDESCRIPTION, WIDTH, HEIGHT, "
             "DISPLAYMODE, CONTENTTYPE, FILENAMEINPACKAGE, REPORTFILE, PACKAGETEMPLATE, ORDERNR, JPGX, JPGY, REFRESHRATE) "
             "VALUES (:ID, :LINK, 101, :RIGHT, :NAME, 'about it', :W, :H, 0, :TYPE, :MEMBER, :XSL, :TPL, :ID, 5, 6, 5)",
             {{"ID", id}, {"LINK", link}, {"RIGHT", right}, {"NAME", name}, {"W", 300 + id}, {"H", 200 + id},
              {"TYPE", type}, {"MEMBER", member}, {"XSL", xsl}, {"TPL", packageTemplate}});
    }

    // An asset with its own content passes its own ID as link; another ID makes it borrow that
    // asset's content. The order number equals the ID, so menus list assets by ID.
    void AddAsset(int id, int loc, int link, int mode, int right, const QString& name, const QString& description,
                  TDateTime time, const QString& type, const QByteArray& data) {
        Exec("INSERT INTO DIGITALASSETS (ASSETID, LOCID, LINKID, ORDERNR, ASSETNAME, DISPLAYMODE, DISPLAYRIGHT, "
             "JPGX, JPGY, WIDTH, HEIGHT, TIMEOFASSET, CONTENTTYPE, DESCRIPTION, ASSETDATA) VALUES (:ID, :LOC, :LINK, :ID, "
             ":NAME, :MODE, :RIGHT, 10, 20, 30, 40, :T_TIME, :TYPE, :DESCRIPTION, :DATA)",
             {{"ID", id}, {"LOC", loc}, {"LINK", link}, {"NAME", name}, {"MODE", mode}, {"RIGHT", right},
              {"T_TIME", time}, {"TYPE", type}, {"DESCRIPTION", description}, {"DATA", data}});
    }

    // Created together with the fixture, before SetUp starts the server, so it is of use only
    // after the log-in at the end of SetUp.
    Browser admin = NewBrowser();
};

TEST_P(LocationContentTest, ReportXmlAnswersEmptyMissingHiddenAndBuiltReports) {
    // A request without an item is no error and gives an empty report element.
    EXPECT_EQ(admin.Get("/report.xml")->body, "<?xml version=\"1.0\"?><report/>");
    EXPECT_EQ(admin.Get("/report.xml?itemid=99")->status, 404);
    // A report that exists but is hidden gives 403, unlike the 404 for an unknown one.
    EXPECT_EQ(admin.Get("/report.xml?itemid=22")->status, 403);
    const std::string host = "127.0.0.1:" + std::to_string(port);
    // The Referer names the server's own host and port, so the link root is taken from it, without
    // the page and the query.
    auto own = admin.Get("/report.xml?itemid=21", {{"Referer", "http://" + host + "/index.htm?x=1"}});
    ASSERT_EQ(own->status, 200);
    EXPECT_EQ(own->get_header_value("Content-Type"), "text/xml; charset=utf-8");
    // The name and size are those of report 21, not of its definition, and the angle brackets are
    // escaped inside the attribute.
    EXPECT_NE(own->body.find("name=\"Own &#60;name&#62;\" width=\"321\" height=\"221\""), std::string::npos) << own->body;
    EXPECT_NE(own->body.find("<rooturl>http://" + host + "/</rooturl>"), std::string::npos) << own->body;
    // A Referer of another site does not choose the report's links.
    auto foreign = admin.Get("/report.xml?itemid=21", {{"Referer", "http://evil.example:80/page"}});
    EXPECT_NE(foreign->body.find("<rooturl></rooturl>"), std::string::npos) << foreign->body;
    EXPECT_EQ(RootUrlOf("  https://host:8443/a/b?c  "), "https://host:8443/");
    EXPECT_EQ(RootUrlOf(""), "");
}

// The database's and the stylesheet processor's messages go to the log file only.
TEST_P(LocationContentTest, FailingReportsAnswerWithTheErrorNumberAndNoInternals) {
    AddReport(23, 0, 0xFFF, "Broken query", kStylesheet, "", "");
    Exec("INSERT INTO reportqueries (REPORTID, QUERYNAME, QUERYDATA) VALUES (23, 'values', :SQL)",
         {{"SQL", QByteArray("SELECT SECRETCOLUMN FROM NOSUCHTABLE")}});
    // The text breaks off inside an attribute, so it cannot be parsed as a stylesheet.
    AddReport(24, 0, 0xFFF, "Broken stylesheet", "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"bad", "", "");
    // More chart pictures than one report may ask for (ReportChartPictureLimit, 100).
    QByteArray manyPictures = kStylesheet;
    const QByteArray picture = "<img src=\"chart.jpg?chartid=12\" width=\"8000\"/>";
    // The stylesheet holds one "<img ", which becomes 3000 new pictures followed by the original,
    // 3001 in all. The inserted text is not searched again.
    manyPictures.replace("<img ", picture.repeated(3000) + "<img ");
    AddReport(25, 0, 0xFFF, "Many pictures", manyPictures, "", "");
    // Each case gives the page, the error number the reply must show and a text it must not show.
    // A failing query gives E018 for both the XML and the HTML page; E019 belongs to the
    // stylesheet step, so it is tried on the HTML page only.
    const struct {
        const char* page;
        const char* code;
        const char* internal;
    } cases[] = {
        {"/report.xml?itemid=23", "E018", "NOSUCHTABLE"},
        {"/report.htm?itemid=23", "E018", "NOSUCHTABLE"},
        {"/report.htm?itemid=24", "E019", "xsl"},
        {"/report.htm?itemid=25", "E019", "ReportChartPictureLimit"},
    };
    for (const auto& c : cases) {
        auto result = admin.Get(c.page);
        EXPECT_EQ(result->status, 500) << c.page;
        EXPECT_NE(result->body.find(c.code), std::string::npos) << c.page << " " << result->body;
        // Compared without regard to case, since a database may report the table's name in another
        // case than the query used.
        EXPECT_EQ(QString::fromStdString(result->body).indexOf(c.internal, 0, Qt::CaseInsensitive), -1)
            << c.page << " " << result->body;
    }
    QFile log(WebServerLogFile());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray logged = log.readAll();
    EXPECT_TRUE(logged.contains("NOSUCHTABLE")) << "the details are in the log file";
    EXPECT_TRUE(logged.contains("ReportChartPictureLimit"));
}

TEST_P(LocationContentTest, AStoredQueryThatDeletesFailsWithTheDatabasesMessageAndEveryRowStays) {
    AddReport(25, 0, 0xFFF, "Deleting", kStylesheet, "", "");
    Exec("INSERT INTO reportqueries (REPORTID, QUERYNAME, QUERYDATA) VALUES (25, 'values', :SQL)",
         {{"SQL", QByteArray("DELETE FROM MEASUREMENTS")}});
    const int rows = CountRows("MEASUREMENTS");
    // With an empty table the equal counts at the end would prove nothing.
    ASSERT_GT(rows, 0);
    // The old log is removed so that the message found below can only come from this request.
    QFile::remove(WebServerLogFile());
    EXPECT_EQ(admin.Get("/report.htm?itemid=25")->status, 500);
    QFile log(WebServerLogFile());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(log.readAll());
    // Each database has its own words for refusing to write. Finding them shows that the database
    // itself stopped the statement.
    EXPECT_TRUE(text.contains(IsPostgreSQL() ? "read-only transaction" : "readonly database")) << text.toStdString();
    EXPECT_EQ(CountRows("MEASUREMENTS"), rows);
}

// Stored report queries past the program's bounds (stored time-outs of 900 s and 60 s
// a day over 27 years): each page fails with E018 within the ceiling, the reason in the
// log, and the server answers the next request.
TEST_P(LocationContentTest, StoredReportQueriesEndWithinTheProgramsBounds) {
    // The bounds are set by a free function and not held by the fixture, so they are saved here
    // and put back at the end for the tests that follow.
    const TStoredRunBounds saved = StoredRunBounds();
    SetStoredRunBounds({2, 1024 * 1024, 256 * 1024});
    AddReport(26, 0, 0xFFF, "Unbounded", kStylesheet, "", "");
    // The query stored here is only a stand-by; the loop replaces it before each request, while
    // the long time-outs stay in place.
    Exec(
        "INSERT INTO reportqueries (REPORTID, QUERYNAME, BASETIMEOUT, DAYTIMEOUT, QUERYDATA) "
        "VALUES (26, 'values', 900, 60, 'SELECT 1')");
    for (const auto& c : BoundBreakers(IsPostgreSQL())) {
        SCOPED_TRACE(c.what);
        Exec("UPDATE reportqueries SET QUERYDATA=:SQL WHERE REPORTID=26", {{"SQL", c.sql.toUtf8()}});
        // Cleared for each query, so that the reason found in the log belongs to the current one.
        QFile::remove(WebServerLogFile());
        QElapsedTimer clock;
        clock.start();
        // The period runs from 1 January 2000 to 18 December 2026, which is 9848 days. At 60 s a
        // day that comes to 590,880 s, so a query that ends within the 60 s checked below was not
        // ended by its stored time-outs.
        auto result = admin.Get("/report.htm?itemid=26&sop=20000101000000&eop=20261218000000");
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, 500);
        EXPECT_NE(result->body.find("E018"), std::string::npos) << result->body;
        EXPECT_LT(clock.elapsed(), 60000);
        QFile log(WebServerLogFile());
        ASSERT_TRUE(log.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(log.readAll());
        EXPECT_TRUE(ShowsBoundFailure(c, text)) << text.toStdString();
        // The empty report needs no query, so this only asks whether the server still answers.
        EXPECT_EQ(admin.Get("/report.xml")->status, 200);
    }
    SetStoredRunBounds(saved);
}

TEST_P(LocationContentTest, LinkedReportUsesTheDefinitionsQueriesAndStylesheetWithItsOwnValues) {
    // The start of the period is passed along to check that it turns up again in the picture's
    // address.
    auto page = admin.Get("/report.htm?itemid=21&sop=20000101000000");
    ASSERT_EQ(page->status, 200) << page->body;
    // Content type from the definition: empty there, so the stylesheet's.
    EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
    // The file name is made of the report's own name and the extension for HTML, although the
    // report's own row says text/plain.
    EXPECT_EQ(page->get_header_value("Content-Disposition"), "inline; filename=\"Own <name>.htm\"");
    EXPECT_EQ(page->get_header_value("Cache-Control"), "max-age=4, must-revalidate");
    EXPECT_NE(page->body.find("<h1>Own &lt;name&gt;</h1>"), std::string::npos) << page->body;
    EXPECT_NE(page->body.find("<p id=\"size\">321x221</p>"), std::string::npos);
    // The limit of 60 comes from report 21 and replaces the text :LIMIT that stands in the
    // definition's stylesheet.
    EXPECT_NE(page->body.find("<p id=\"limit\">60</p>"), std::string::npos);
    // The stored value 50 is below 60, so it gives one row; with the definition's limit of 10 it
    // would not be counted.
    EXPECT_NE(page->body.find("<p id=\"rows\">1</p>"), std::string::npos);
    // The stylesheet's chartid=12 becomes itemid=12, the title is gone, and 640 by 480 is filled
    // in as no size was given. The page's own parameters follow, so itemid appears twice.
    EXPECT_NE(page->body.find("src=\"chart.jpg?itemid=12&amp;width=640&amp;height=480&amp;itemid=21&amp;"
                              "sop=20000101000000\""),
              std::string::npos)
        << page->body;

    EXPECT_NE(admin.Get("/report.htm")->body.find("content.css"), std::string::npos);
    EXPECT_EQ(admin.Get("/report.htm?itemid=99")->status, 404);
    auto hidden = admin.Get("/report.htm?itemid=22");
    // The HTML page answers a hidden report with 500 and no text, where the XML page gives 403.
    EXPECT_EQ(hidden->status, 500);
    EXPECT_TRUE(hidden->body.empty());
}

TEST_P(LocationContentTest, PackagedReportsHoldTheResultWithAndWithoutATemplate) {
    QTemporaryDir folder;
    const QString templateFile = folder.filePath("template.zip");
    // The template has to be a real zip file, so it is made with the report engine's own writer
    // and then stored as bytes.
    ASSERT_TRUE(WritePackageMember(templateFile, "styles.xml", "<styles/>", QByteArray()));
    QFile file(templateFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    AddReport(30, 0, 0xFFF, "Plain", kStylesheet, "application/zip", "word/report.html");
    AddReport(31, 0, 0xFFF, "Templated", kStylesheet, "application/zip", "word/report.html", file.readAll());
    auto reply = admin.Get("/report.zip?itemid=30");
    ASSERT_EQ(reply->status, 200) << reply->body;
    auto plain = ZipMembers(reply->body);
    // Without a template the package holds only the report, under the member name given in its
    // row.
    ASSERT_EQ(plain.size(), 1u);
    EXPECT_NE(plain["word/report.html"].find("<h1>Plain</h1>"), std::string::npos);
    auto templated = ZipMembers(admin.Get("/reportx.zip?itemid=31")->body);
    // The template's own member must survive beside the added report.
    EXPECT_EQ(templated.size(), 2u);
    EXPECT_EQ(templated["styles.xml"], "<styles/>");
    EXPECT_NE(templated["word/report.html"].find("<h1>Templated</h1>"), std::string::npos);
    // The packages are built in the tempdata folder next to the web root, and no file may be left
    // there after the replies.
    EXPECT_TRUE(QDir(webRoot.path() + "/../tempdata").entryList(QDir::Files).isEmpty());
}

TEST_P(LocationContentTest, AssetMenuListsByModeAndPeriod) {
    const TDateTime inside = EncodeDate(2024, 3, 31) + 0.5;  // the day summer time starts
    // Mode 0 is listed whatever the period, so this asset from 2001 also appears for 2024.
    AddAsset(40, 101, 40, 0, 0xFFF, "Always", "", EncodeDate(2001, 1, 1), "image/png", "x");
    AddAsset(41, 101, 41, 2, 0xFFF, "In period", "with <note>", inside, "image/png", "x");
    // Five days later is 5 April, past the requested end of 1 April, and mode 2 is listed only
    // within the period.
    AddAsset(42, 101, 42, 2, 0xFFF, "Out of period", "", inside + 5, "image/png", "x");
    // Modes 1 and 3 belong to the map page, so neither is listed, although both dates lie within
    // the period.
    AddAsset(43, 101, 43, 1, 0xFFF, "On the map", "", inside, "image/png", "x");
    AddAsset(44, 101, 44, 3, 0xFFF, "On the map too", "", inside, "image/png", "x");
    AddAsset(45, 101, 45, 0, 0xFF0, "Hidden", "", inside, "image/png", "x");
    auto menu = admin.Get("/digitalassetsmenu.htm?locid=101&sop=20240331000000&eop=20240401000000");
    ASSERT_EQ(menu->status, 200);
    EXPECT_NE(menu->body.find("<select  id=\"itemlist\" onchange=\"ShowContent();\">\r\n"
                              "<OPTION VALUE=\"40\" SELECTED >Always\r\n"
                              "<OPTION VALUE=\"41\">In period (with &lt;note&gt;)\r\n</select>"),
              std::string::npos)
        << menu->body;
    // In this period of 2001 only asset 40 is left, and a list with a single item is disabled.
    auto one = admin.Get("/digitalassetsmenu.htm?locid=101&sop=20010101000000&eop=20010102000000");
    EXPECT_NE(one->body.find("<select disabled id=\"itemlist\""), std::string::npos) << one->body;
    auto none = admin.Get("/digitalassetsmenu.htm?locid=103");
    EXPECT_NE(none->body.find("<tr><td></td></tr></table>\r\n<script>ShowContent();</script>"), std::string::npos)
        << none->body;
}

TEST_P(LocationContentTest, LinkedAssetsUseTheLinksLocationAndAreServedSafely) {
    // SMITH may view location 101 only; asset 51 there links to the PDF 50 of location 102.
    Exec("INSERT INTO locationusers (LOCID, USERID, ACCESSRIGHT) VALUES (101, 2, 1)");
    AddAsset(50, 102, 50, 0, 0x001, "Manual", "", Now(), "application/pdf", "%PDF-1.4 manual");
    // The type and the data of this row are decoys: the page and the content must both come from
    // asset 50.
    AddAsset(51, 101, 50, 0, 0x001, "Manual link", "", Now(), "text/plain", "");
    AddAsset(52, 101, 52, 0, 0x001, "Page", "", Now(), "text/html", "<script>alert(1)</script>");
    // The capitals check that the type is compared without regard to case. The empty data is used
    // further down for the empty reply.
    AddAsset(53, 101, 53, 0, 0x001, "Film", "", Now(), "Video/MP4", "");
    AddAsset(54, 101, 54, 0, 0x001, "Odd", "", Now(), "application/x-unknown", "");
    AddAsset(55, 101, 55, 0, 0x001, "Style", "", Now(), "text/xsl", "<xsl:stylesheet/>");
    AddAsset(56, 101, 56, 0, 0x001, "Photo", "", Now(), "image/png", "png");
    AddAsset(57, 101, 57, 0, 0x001, "Drawing", "", Now(), "image/svg+xml", "<svg/>");
    AddAsset(58, 101, 58, 0, 0x001, "Sheet", "", Now(), "application/vnd.ms-excel", "xls");
    Browser smith = NewBrowser();
    ASSERT_TRUE(smith.LogIn("SMITH", "Sm1th"));
    // The width and height set the frame's size, and the stray parameter holds characters that
    // would end the attribute if they were not escaped.
    auto page = smith.Get("/digitalasset.htm?itemid=51&width=300&height=200&x=\"<b>");
    EXPECT_NE(page->body.find("<iframe frameborder=\"no\" src=\"digitalcontent.pdf?itemid=51&amp;itemid=51&amp;"
                              "width=300&amp;height=200&amp;x=&quot;&lt;b&gt;\" style=\"position:absolute; left:0px; "
                              "top:0px; width:300px; height:200px;\"></iframe>"),
              std::string::npos)
        << page->body;
    // The encoded slash and equals sign must stay encoded in the frame's address. Without a size
    // in the request, 640 by 480 is used.
    page = smith.Get("/digitalasset.htm?itemid=51&note=a%2Fb%3Dc");
    EXPECT_NE(page->body.find("src=\"digitalcontent.pdf?itemid=51&amp;itemid=51&amp;note=a%2Fb%3Dc\" style=\"position:"
                              "absolute; left:0px; top:0px; width:640px; height:480px;\""),
              std::string::npos)
        << page->body;
    // The same PDF is refused when asked for directly, since the right is checked on the location
    // of the asset named in the request.
    EXPECT_TRUE(smith.Get("/digitalasset.htm?itemid=50")->body.empty()) << "the PDF's own location is not SMITH's";
    EXPECT_NE(smith.Get("/digitalasset.htm?itemid=53")->body.find("<embed frameborder"), std::string::npos);
    // A type without a known extension falls back to .htm in the address.
    EXPECT_NE(smith.Get("/digitalasset.htm?itemid=54")->body.find("src=\"digitalcontent.htm?"), std::string::npos);

    auto pdf = smith.Get("/digitalcontent.pdf?itemid=51");
    EXPECT_EQ(pdf->body, "%PDF-1.4 manual");
    EXPECT_EQ(pdf->get_header_value("Content-Type"), "application/pdf");
    // This tells the browser to keep to the declared type and not to guess another from the
    // content.
    EXPECT_EQ(pdf->get_header_value("X-Content-Type-Options"), "nosniff");
    EXPECT_EQ(pdf->get_header_value("Cache-Control"), "max-age=3600");
    EXPECT_FALSE(pdf->has_header("Content-Security-Policy"));
    // Everything but pictures, sound, film and PDF is sandboxed.
    for (const auto& [item, sandboxed] : {std::pair{52, true}, {55, true}, {56, false}, {57, true}, {58, true}}) {
        auto content = smith.Get("/digitalcontent.htm?itemid=" + std::to_string(item));
        // A missing header reads as an empty string, which is how its absence is checked. An SVG
        // drawing can carry script, so item 57 is sandboxed although its type begins with image/.
        EXPECT_EQ(content->get_header_value("Content-Security-Policy"), sandboxed ? "sandbox" : "") << item;
    }
    EXPECT_TRUE(smith.Get("/digitalcontent.pdf?itemid=50")->body.empty());
    EXPECT_TRUE(smith.Get("/digitalcontent.htm?itemid=53")->body.empty()) << "an empty blob gives an empty reply";
}

TEST_P(LocationContentTest, MapPageWritesItsItemsWithAndWithoutTheViewRight) {
    // The colour has red in its lowest byte, so 255 is written as #FF0000. The refresh rate of 0
    // becomes 60 seconds.
    db->Execute("UPDATE locations SET MAPRIGHT=640, MAPBOTTOM=480, MAPCOLOR=255, REFRESHRATE=0 WHERE LOCID=101");
    db->Execute("INSERT INTO locations (LOCID, PARENTLOCID, LOCNAME, LOCCODE, DISPLAYRIGHT, MAPX, MAPY) "
                "VALUES (104, 101, 'Sub <1>', 'S1', 4095, 70, 80)");
    // The two charts differ only in their ID and refresh rate: 5 gives 5000 milliseconds, and the
    // 0 of chart 61 gives 60000.
    Exec("INSERT INTO charts (CHARTID, LOCID, LINKID, DISPLAYMODE, DISPLAYRIGHT, JPGX, JPGY, WIDTH, HEIGHT, REFRESHRATE, "
         "ORDERNR) VALUES (:ID, 101, :ID, 1, 4095, 1, 2, 300, 200, 5, :ID)",
         {{"ID", 60}});
    Exec("INSERT INTO charts (CHARTID, LOCID, LINKID, DISPLAYMODE, DISPLAYRIGHT, JPGX, JPGY, WIDTH, HEIGHT, REFRESHRATE, "
         "ORDERNR) VALUES (:ID, 101, :ID, 1, 4095, 1, 2, 300, 200, 0, :ID)",
         {{"ID", 61}});
    // Display mode 1 puts the report on the map, where the page calls it an instrument.
    db->Execute("UPDATE reports SET DISPLAYMODE=1 WHERE REPORTID=20");
    // The link leads to an asset of another location. The row has no type of its own, so the
    // extension .mp4 and the embed element must come from asset 71.
    AddAsset(70, 101, 71, 1, 0xFFF, "Clip", "", Now(), "", "");
    AddAsset(71, 102, 71, 0, 0xFFF, "Film", "", Now(), "Video/MP4", "data");
    AddTag({1002, 101, "Wind", 6, 0, 720, 0, 400, 720, 720, 0xFFF, ""});
    AddValue(1002, Now(), 10);  // compared as 370: below the low limit of 400
    // The map page is expected to show the 10.0 as it was measured, although the alarm is judged
    // on 370.
    Exec("INSERT INTO recentvalues (TAGID, TIMEOFMEASUREMENT, MEASUREDVALUE) VALUES (1002, :T_TIME, 10)", {{"T_TIME", Now()}});

    httplib::Request request;
    request.target = "/map.htm?locid=101&sop=1";
    auto context = AdminContext();
    httplib::Response reply;
    // The page is called directly and not through the server, so the test can change the rights in
    // the context between calls.
    ServeMapPage(*context, 101, request, reply);
    const std::string& page = reply.body;
    ASSERT_EQ(reply.status, -1) << page;  // untouched: the server sends 200
    EXPECT_NE(page.find("width:640px; height:480px; overflow-x:hidden; overflow-y:hidden; background-color:#FF0000;"),
              std::string::npos);
    EXPECT_NE(page.find("<embed frameborder=\"no\" src=\"digitalcontent.mp4?itemid=70&amp;locid=101&amp;sop=1\""),
              std::string::npos)
        << page;
    EXPECT_NE(page.find("aCharts[0]= new Array(5000,0,0,'chart.jpg?itemid=60"), std::string::npos) << page;
    EXPECT_NE(page.find("aCharts[1]= new Array(60000,0,0,"), std::string::npos);
    // The script's arrays count from 0 but the element IDs from 1, so aCharts[1] belongs to
    // CHART2.
    EXPECT_NE(page.find("<img id=\"CHART2\""), std::string::npos);
    EXPECT_NE(page.find("aInstruments[0]= new Array(5000,0,0);"), std::string::npos);
    EXPECT_NE(page.find("id=\"INS1\" src=\"report.htm?itemid=20&amp;locid=101&amp;sop=1\""), std::string::npos);
    EXPECT_NE(page.find("onclick=\"ShowLocation(104)\">Sub &lt;1&gt;</td>"), std::string::npos);
    EXPECT_NE(page.find(">Temp &lt;b&gt;</td>"), std::string::npos);
    EXPECT_NE(page.find("<td id=\"TAGVAL1002\" colspan=\"2\" class=\"VALUE_ALARM\" onclick=\"EditValue(1002)\">10.0</td>"),
              std::string::npos)
        << page;
    // The script gets the IDs of the tags shown on the map in one list; without the view right
    // this list must be empty.
    EXPECT_NE(page.find("var sTagIDs=\"1001,1002\";"), std::string::npos);
    EXPECT_NE(page.find("var iTagRefreshRate=60000;"), std::string::npos);

    // Without the view right the charts and tag values disappear, while reports and the links to
    // sublocations stay.
    context->CanView = false;
    httplib::Response limited;
    ServeMapPage(*context, 101, request, limited);
    EXPECT_EQ(limited.body.find("CHART1"), std::string::npos);
    EXPECT_EQ(limited.body.find("TAGVAL"), std::string::npos);
    EXPECT_NE(limited.body.find("var sTagIDs=\"\";"), std::string::npos);
    EXPECT_NE(limited.body.find("INS1"), std::string::npos);
    EXPECT_NE(limited.body.find("ShowLocation(104)"), std::string::npos);

    // Percent signs of the request's own parameters are never taken for placeholders.
    context->CanView = true;
    // In a format string %2F would read as the place of a second argument followed by an F, which
    // is why an encoded slash is used here.
    request.target = "/map.htm?locid=101&note=a%2Fb%3Dc";
    httplib::Response percent;
    ServeMapPage(*context, 101, request, percent);
    // Each text reaches past the parameters into the style, because a percent sign taken for a
    // placeholder would also shift the positions and sizes behind it.
    for (const char* url : {"digitalcontent.mp4?itemid=70&amp;locid=101&amp;note=a%2Fb%3Dc\" style=\"position:absolute; "
                            "left:10px; top:20px; width:30px; height:40px;",
                            "chart.jpg?itemid=60&amp;width=300&amp;height=200&amp;locid=101&amp;note=a%2Fb%3Dc\" "
                            "style=\"position:absolute; left:1px; top:2px;",
                            "report.htm?itemid=20&amp;locid=101&amp;note=a%2Fb%3Dc\" style=\"position:absolute; left:5px;"}) {
        EXPECT_NE(percent.body.find(url), std::string::npos) << url << "\n" << percent.body;
    }

    httplib::Response missing;
    // An unknown location still gives a page, with 800 by 600 pixels, a white background and no
    // map picture.
    ServeMapPage(*context, 999, request, missing);
    EXPECT_NE(missing.body.find("width:800px; height:600px; overflow-x:hidden; overflow-y:hidden; "
                                "background-color:#FFFFFF;"),
              std::string::npos);
    EXPECT_EQ(missing.body.find("MAPIMG"), std::string::npos);
}

TEST_P(LocationContentTest, MapPictureIsTheLocationsOwnOrTheDefault) {
    // Location 101 has no picture of its own yet, so the file in the web root must be sent.
    WriteWebFile("defaultmap.jpg", "default picture");
    auto picture = admin.Get("/map.jpg?locid=101");
    ASSERT_EQ(picture->status, 200);
    EXPECT_EQ(picture->body, "default picture");
    EXPECT_EQ(picture->get_header_value("Cache-Control"), "max-age=86400");
    Exec("UPDATE locations SET JPGFILE=:PICTURE WHERE LOCID=101", {{"PICTURE", QByteArray("own picture")}});
    picture = admin.Get("/map.jpg?locid=101");
    EXPECT_EQ(picture->body, "own picture");
    EXPECT_EQ(picture->get_header_value("Content-Type"), "image/jpeg");
    // The map page names the picture by its location only; the choice between own and default
    // picture is made when the picture is requested.
    EXPECT_NE(admin.Get("/map.htm?locid=101")->body.find("src=\"map.jpg?locid=101\"/>"), std::string::npos);
}

QORV_INSTANTIATE_DATABASE_TEST(LocationContentTest);

}  // namespace
