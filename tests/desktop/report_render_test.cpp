/*
 * Renders reports without a window, from rows added to the fixture database to files in a
 * temporary folder, and checks those files. A test adds its charts, reports, queries and
 * parameters first and then calls Render, which hands the shared context to RenderReport. The file
 * name, the flags and the error text come back in the fixture's members, so they have to be read
 * before the next render. Picture builds a chart picture's name from the same prefix the renderer
 * is given.
 */
#include <gtest/gtest.h>
#include <zip.h>

#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <map>

#include "datastore/sql/connection.h"
#include "desktop/content/reports/report_render.h"
#include "reportengine/charts/chart_template.h"
#include "reportengine/package/content_extension.h"
#include "tests/desktop/content_rows.h"
#include "tests/desktop/support/desktop_fixture.h"
#include "tests/support/summer_time_zone.h"
#include "tests/support/test_database.h"

namespace {

using namespace qorv::testing;

// Both parts go through one call of arg, which fills the places in a single pass; with two calls,
// a percent sign and digit inside the first text would be taken for a place by the second.
QByteArray Stylesheet(const QString& output, const QString& body) {
    return QStringLiteral("<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
                          "%1<xsl:template match=\"/\">%2</xsl:template></xsl:stylesheet>")
        .arg(output, body)
        .toUtf8();
}

const QString kHtmlOutput = QStringLiteral("<xsl:output method=\"html\"/>");

// A file that cannot be opened reads as empty text, so a check that something is missing proves
// little unless another check finds text that must be there.
QString ReadText(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// ZIP_CHECKCONS makes libzip apply stricter consistency checks on opening. An archive that is
// rejected or absent gives an empty map, which the size checks in the test catch.
std::map<std::string, QByteArray> ZipMembers(const QString& path) {
    std::map<std::string, QByteArray> members;
    zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY | ZIP_CHECKCONS, nullptr);
    if (!archive) {
        return members;
    }
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
        zip_stat_t stat;
        zip_stat_index(archive, i, 0, &stat);
        zip_file_t* file = zip_fopen_index(archive, i, 0);
        QByteArray data(static_cast<qsizetype>(stat.size), '\0');
        zip_fread(file, data.data(), data.size());
        zip_fclose(file);
        // The name belongs to the archive, so it is copied into the key before zip_close frees it.
        members[stat.name] = data;
    }
    zip_close(archive);
    return members;
}

// Reports rendered headless into a work folder, on the desktop fixture's database.
class ReportRenderTest : public DatabaseTest {
protected:
    void SetUp() override {
        DatabaseTest::SetUp();
        StartFromDesktopFixture(*this);
        // A fatal failure in a called function only leaves that function, so it has to be looked
        // for here to stop the set-up.
        ASSERT_FALSE(HasFatalFailure());
        context.database = db;
        context.locationId = 101;
        context.periodStart = FixtureValuesDay(db);
        context.periodEnd = context.periodStart + 1;
        context.title = QStringLiteral("Plant North");
        context.roleFlags = 15;
        context.picturePrefix = folder.filePath(QStringLiteral("qorvLumetrax"));
        // The name ends in a placeholder for the extension, which the render replaces according to
        // the content type and hands back in output.
        output = folder.filePath(QStringLiteral("qorvLumetraxrepA.*"));
    }

    bool Render(int reportId) {
        // The message of an earlier render must not pass for this one's. output is not reset, so
        // the next render starts from the last file name.
        error.clear();
        return RenderReport(context, reportId, folder.filePath(QStringLiteral("dat.xml")), output, usesParseXml,
                            edgeModeAllowed, error);
    }
    QString Picture(int reportId, int position) {
        return ReportChartPictureName(context.picturePrefix, reportId, position);
    }

    TSummerTimeZone zone;
    QTemporaryDir folder;
    TReportRenderContext context;
    QString output;
    QString error;
    // Both flags start at the opposite of what the test with the chart pictures expects, so it
    // passes only if the render sets them.
    bool usesParseXml = false;
    bool edgeModeAllowed = true;
};

TEST_P(ReportRenderTest, WithoutStylesheetTheReportXmlIsWrittenWithTheTypesExtension) {
    AddReportRow(db, 5, 101, 5, "plain", "application/xml", QByteArray());
    ASSERT_TRUE(Render(5)) << error.toStdString();
    const QString extension = ContentTypeExtension(db, "application/xml");
    // With an empty extension the name below would look the same as for a type the map lacks.
    ASSERT_FALSE(extension.isEmpty());
    EXPECT_EQ(output, folder.filePath("qorvLumetraxrepA" + extension));
    EXPECT_TRUE(ReadText(output).startsWith("<report name=\"plain\"")) << ReadText(output).left(200).toStdString();
    EXPECT_FALSE(usesParseXml);

    // The same file name takes the next report's extension; a type the map lacks leaves none.
    AddReportRow(db, 6, 101, 6, "odd", "application/x-no-such-type", QByteArray());
    ASSERT_TRUE(Render(6)) << error.toStdString();
    EXPECT_EQ(output, folder.filePath("qorvLumetraxrepA"));
    EXPECT_TRUE(QFile::exists(output));
}

TEST_P(ReportRenderTest, ChartPicturesAreNumberedAmongAllImagesAndTheirSourcesRewritten) {
    AddChartRow(db, 90, 101, 90, "chart", SaveChartTemplate(TChartTemplate()));
    // The three images take positions 1, 2 and 3. plain.png uses up position 2 without a picture
    // being made, so the second chart is Picture(7, 3). That one has a folder before chart.jpg and
    // a second argument, and must still be recognised. The script and the VML group are there for
    // the two flags.
    AddReportRow(db, 7, 101, 7, "pictures", "text/html",
                 Stylesheet(kHtmlOutput, "<html><body><img src=\"chart.jpg?chartid=90\" width=\"200\" height=\"100\"/>"
                                         "<img src=\"plain.png\"/>"
                                         "<img src=\"img/chart.jpg?chartid=90&amp;x=1\" width=\"210\"/>"
                                         "<script>ParseXML()</script><v:group xmlns:v=\"urn:vml\"/></body></html>"));
    ASSERT_TRUE(Render(7)) << error.toStdString();
    EXPECT_TRUE(usesParseXml);
    EXPECT_FALSE(edgeModeAllowed);
    EXPECT_EQ(QImage(Picture(7, 1)).size(), QSize(200, 100));
    EXPECT_FALSE(QFile::exists(Picture(7, 2)));
    EXPECT_EQ(QImage(Picture(7, 3)).size(), QSize(210, 300));  // the chart's own height
    const QString page = ReadText(output);
    EXPECT_TRUE(page.contains("src=\"" + Picture(7, 1) + "\"")) << page.toStdString();
    EXPECT_TRUE(page.contains("src=\"" + Picture(7, 3) + "\"")) << page.toStdString() << Picture(7, 3).toStdString();
    EXPECT_FALSE(page.contains("chart.jpg?")) << page.toStdString();
    EXPECT_TRUE(page.contains("plain.png"));
}

TEST_P(ReportRenderTest, ChartPicturesBeyondTheBoundsFailTheReportBeforeAnyIsDrawn) {
    AddChartRow(db, 90, 101, 90, "chart", SaveChartTemplate(TChartTemplate()));
    QString many;
    for (int i = 0; i < 3000; ++i) {
        // The changing n makes each source different, so the images stay 3000 separate ones even
        // if equal sources were drawn once.
        many += QStringLiteral("<img src=\"chart.jpg?chartid=90&amp;n=%1\" width=\"8000\" height=\"8000\"/>").arg(i);
    }
    AddReportRow(db, 8, 101, 8, "many", "text/html", Stylesheet(kHtmlOutput, "<html><body>" + many + "</body></html>"));
    AddReportRow(db, 9, 101, 9, "huge", "text/html",
                 Stylesheet(kHtmlOutput,
                            "<html><body><img src=\"chart.jpg?chartid=90\" width=\"8000\"/></body></html>"));
    // Report 8 has too many pictures, each as wide as the one in report 9, and must name the
    // count; report 9 has a single picture, so its size alone can fail it.
    const struct {
        int reportId;
        const char* setting;
    } cases[] = {{8, "ReportChartPictureLimit"}, {9, "ReportChartPictureMaxSize"}};
    for (const auto& c : cases) {
        EXPECT_FALSE(Render(c.reportId));
        EXPECT_TRUE(error.contains(QLatin1String(c.setting))) << error.toStdString();
        EXPECT_FALSE(QFile::exists(Picture(c.reportId, 1)));
    }
}

TEST_P(ReportRenderTest, EmptyContentTypeTakesTheStylesheetsMediaType) {
    AddChartRow(db, 90, 101, 90, "chart", SaveChartTemplate(TChartTemplate()));
    // The text method writes no tags, so just the report's name, text, is left, and the img gives
    // no picture.
    AddReportRow(db, 8, 101, 8, "text", QString(),
                 Stylesheet("<xsl:output method=\"text\" media-type=\"text/plain\"/>",
                            "<img src=\"chart.jpg?chartid=90\"/><xsl:value-of select=\"report/@name\"/>"));
    ASSERT_TRUE(Render(8)) << error.toStdString();
    EXPECT_TRUE(output.endsWith(ContentTypeExtension(db, "text/plain")));
    EXPECT_EQ(ReadText(output), "text");
    EXPECT_FALSE(QFile::exists(Picture(8, 1)));
}

TEST_P(ReportRenderTest, PackageMemberGoesIntoACopyOfTheTemplate) {
    const QString templatePath = folder.filePath("template.zip");
    {
        zip_t* archive = zip_open(QFile::encodeName(templatePath).constData(), ZIP_CREATE | ZIP_TRUNCATE, nullptr);
        // zip_source_buffer does not copy the bytes, and they are read in zip_close, so they have
        // to live until then; the 0 after the size tells libzip not to free them.
        static const QByteArray kept = "kept member";
        zip_file_add(archive, "kept.txt", zip_source_buffer(archive, kept.data(), kept.size(), 0), 0);
        zip_close(archive);
    }
    QFile file(templatePath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray packageTemplate = file.readAll();
    const QByteArray stylesheet = Stylesheet(kHtmlOutput, "<p><xsl:value-of select=\"report/@name\"/></p>");
    AddReportRow(db, 9, 101, 9, "bare", "application/zip", stylesheet, "report.htm");
    // Both reports write report.htm, but this one starts from an archive that already has a
    // member, which must survive beside it.
    AddReportRow(db, 10, 101, 10, "templated", "application/zip", stylesheet, "report.htm", packageTemplate);

    ASSERT_TRUE(Render(9)) << error.toStdString();
    EXPECT_TRUE(output.endsWith(".zip"));
    auto members = ZipMembers(output);
    ASSERT_EQ(members.size(), 1u);
    EXPECT_TRUE(members["report.htm"].contains("<p>bare</p>"));

    ASSERT_TRUE(Render(10)) << error.toStdString();
    members = ZipMembers(output);
    ASSERT_EQ(members.size(), 2u);
    EXPECT_EQ(members["kept.txt"], "kept member");
    EXPECT_TRUE(members["report.htm"].contains("<p>templated</p>"));
}

TEST_P(ReportRenderTest, LinkedReportUsesTheDefinitionWithItsOwnParameters) {
    // Report 21 refers to 20 and brings no stylesheet. Stylesheet, query and the text/plain type
    // come from 20, the name and the parameter value from 21: its TAG 1003 gives Digital, and 1001
    // is not used.
    AddReportRow(db, 20, 103, 20, "definition", "text/plain",
                 Stylesheet("<xsl:output method=\"text\"/>",
                            "<xsl:value-of select=\"report/@name\"/>:<xsl:value-of "
                            "select=\"//dataset[@name='names']/row/*[1]\"/>"));
    AddReportQuery(db, 20, "names", "SELECT TAGNAME FROM TAGS WHERE TAGID=:TAG");
    AddDefinitionParameter(db, "reportparams", "REPORTID", 20, "TAG", 3, "1001");
    AddReportRow(db, 21, 101, 20, "linked", "text/html", QByteArray());
    AddDefinitionParameter(db, "reportparams", "REPORTID", 21, "TAG", 3, "1003");
    ASSERT_TRUE(Render(21)) << error.toStdString();
    EXPECT_EQ(ReadText(output), "linked:Digital");
    EXPECT_TRUE(output.endsWith(ContentTypeExtension(db, "text/plain")));
}

TEST_P(ReportRenderTest, FailuresRenderNothing) {
    EXPECT_FALSE(Render(0));
    EXPECT_FALSE(Render(404));
    // Render clears error on entry, so this text comes from report 404.
    EXPECT_FALSE(error.isEmpty());
    AddReportRow(db, 30, 101, 30, "broken query", "application/xml", QByteArray());
    AddReportQuery(db, 30, "bad", "SELECT NOSUCHCOLUMN FROM TAGS");
    // One failing query fails the whole report, so no file with a gap in its data is left behind.
    EXPECT_FALSE(Render(30));
    EXPECT_FALSE(QFile::exists(output));
}

QORV_INSTANTIATE_DATABASE_TEST(ReportRenderTest);

}  // namespace
