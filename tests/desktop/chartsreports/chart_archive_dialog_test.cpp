// The chart definition editor's "Export ..." and "Import ...": a chart exported from
// the Charts page comes back as a new chart that saves and draws.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QTabWidget>
#include <QTemporaryDir>

#include "datastore/sql/query.h"
#include "desktop/chartsreports/archives/chart_archive.h"
#include "desktop/chartsreports/charts/chart_definition_rules.h"
#include "desktop/chartsreports/charts/chart_prop_dlg.h"
#include "desktop/chartsreports/chartsreports_components.h"
#include "desktop/content/charts/charts_page.h"
#include "reportengine/charts/chart_render.h"
#include "tests/desktop/chartsreports/report_zip_files.h"
#include "tests/desktop/content_page_test.h"

namespace {

using namespace qorv::testing;

// Base fixture for the archive dialog tests. It builds on the scripted page fixture, where queued
// entries in ui.dialogs and ui.fileNames take the place of a user, and prepares what the chart
// dialogs need.
class ChartArchiveDialogTest : public ContentPageTest {
protected:
    void SetUp() override {
        ContentPageTest::SetUp();
        RegisterChartsReportsComponents();
        // Needs db, so it runs after the base SetUp. The day serves as the period start for the
        // dialogs and the rendering below, with yesterday + 1 as the end.
        yesterday = qorv::testing::FixtureValuesDay(db);
    }
};

TEST_P(ChartArchiveDialogTest, ExportedChartImportsAsANewChartThatSavesAndDraws) {
    TChartTemplate chart;
    chart.Bottom.DateTime = true;
    TChartSeries series;
    series.Name = QStringLiteral("Level");
    chart.Series.append(series);
    // The source chart gets id 30 at location 101. Its query deliberately uses NVL, so the import
    // has a function call to translate before the new chart can draw.
    AddChartRow(db, 30, 101, 30, "archived", SaveChartTemplate(chart));
    AddChartQuery(db, 30, 1,
                  QStringLiteral("SELECT TIMEOFMEASUREMENT, NVL(MEASUREDVALUE, 0) AS MEASUREDVALUE FROM MEASUREMENTS "
                                 "WHERE TAGID=1001 AND TIMEOFMEASUREMENT>=:StartOfPeriod AND "
                                 "TIMEOFMEASUREMENT<:EndOfPeriod ORDER BY TIMEOFMEASUREMENT"));
    AddChartSeries(db, 30, 1, "level");
    auto form = Open(fixture.administratorName, fixture.administratorPassword, TContentPage::Charts);
    auto* page = form->findChild<TChartsPage*>();
    ASSERT_NE(page, nullptr);

    QTemporaryDir folder;
    const QString archive = folder.filePath(QStringLiteral("levels.jcd"));
    // The target file exists already, so the export has to replace its content. The later check
    // for "PK", the signature that opens a zip file, would fail if the old text were still in
    // front.
    QFile old(archive);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("previous content");
    old.close();
    ui.fileNames = {archive};
    // Queued before EditChart because that call shows the dialog and runs the callback. Returning
    // Rejected leaves the source chart unsaved; only the exported file matters here.
    ui.dialogs.push_back([](QDialog& shown) {
        auto& dialog = dynamic_cast<TChartPropDlg&>(shown);
        dialog.ExportBtnClick();
        return int(QDialog::Rejected);
    });
    page->EditChart(30, 101);
    // The page itself cannot run the source chart's NVL on these databases; only the
    // archive steps must not fail.
    EXPECT_FALSE(ui.messages.join(QLatin1Char('|')).contains(QLatin1String("Failed")))
        << ui.messages.join(QLatin1Char('|')).toStdString();
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_TRUE(old.readAll().startsWith("PK"));
    old.close();

    ui.fileNames = {archive};
    // Callbacks are used in order: the first answers the wizard that a new chart starts with, the
    // second drives the properties dialog. Swapping them would make the dynamic_cast throw.
    ui.dialogs.push_back([](QDialog&) { return int(QDialog::Rejected); });  // the new-chart wizard's tags
    ui.dialogs.push_back([](QDialog& shown) {
        auto& dialog = dynamic_cast<TChartPropDlg&>(shown);
        dialog.ImportBtnClick();
        QDir().mkpath(QStringLiteral(QORV_SCREENSHOT_DIR));
        dialog.grab().save(QStringLiteral(QORV_SCREENSHOT_DIR "/chart_properties_imported.png"));
        dialog.OkBtnClick();
        // Hands back the dialog's own result instead of a fixed Accepted, so a save that OK
        // refused is not reported to the page as done.
        return dialog.result();
    });
    // Chart id 0 asks for a new chart, so the import must end up in a row of its own and not in
    // chart 30.
    page->EditChart(0, 101);
    // The page itself cannot run the source chart's NVL on these databases; only the
    // archive steps must not fail.
    EXPECT_FALSE(ui.messages.join(QLatin1Char('|')).contains(QLatin1String("Failed")))
        << ui.messages.join(QLatin1Char('|')).toStdString();
    // The highest id is taken to be the imported chart. It has to lie above 30, otherwise no row
    // was added after the source chart.
    const int newId = ValueOf(db, "SELECT MAX(CHARTID) FROM charts").toInt();
    ASSERT_GT(newId, 30);
    EXPECT_EQ(ValueOf(db, QStringLiteral("SELECT CHARTNAME FROM charts WHERE CHARTID=%1").arg(newId)).toString(),
              QStringLiteral("archived"));
    // NVL(MEASUREDVALUE, 0) must have become COALESCE(MEASUREDVALUE, 0) during the import; the
    // rendering below runs this stored query on the test database.
    EXPECT_TRUE(ValueOf(db, QStringLiteral("SELECT QUERYDATA FROM chartqueries WHERE CHARTID=%1").arg(newId))
                    .toString()
                    .contains(QLatin1String("COALESCE(MEASUREDVALUE")));
    const QString picture = folder.filePath(QStringLiteral("chart.jpg"));
    // Draws from the saved rows by id, not from the dialog's draft, over one day at 320 by 240.
    ASSERT_TRUE(RenderChartToJpeg(db, 101, yesterday, yesterday + 1, newId, picture, 320, 240))
        << db->LastError.toStdString();
    EXPECT_GT(QFile(picture).size(), 0);
}

// An archive that is empty, no zip, or holds no chart settings says so and opens
// nothing: no parameter linking follows and the draft stays as it was.
TEST_P(ChartArchiveDialogTest, ABrokenOrEmptyArchiveSaysSoAndOpensNothing) {
    QTemporaryDir folder;
    const struct {
        const char* trace;
        QByteArray bytes;
    } cases[] = {
        {"empty", QByteArray()},
        {"no zip", QByteArray("[SETTINGS]\ntype=chart\n")},
        {"no settings", ZipWithMembers({{QStringLiteral("other.txt"), QByteArray("x")}})},
    };
    // Must be queued before the dialog is constructed, since chart id 0 brings up the wizard at
    // once.
    ui.dialogs.push_back([](QDialog&) { return int(QDialog::Rejected); });  // the new-chart wizard's tags
    int chartId = 0;
    TChartPropDlg dialog(nullptr, db, nullptr, &chartId, 101, yesterday, yesterday + 1, false);
    dialog.nameEdit->setText(QStringLiteral("kept"));
    // Gives the draft a parameter, so a linking step started by mistake would have something to
    // work on.
    dialog.Draft().Parameters.append(new TReportParameter(QStringLiteral("TAGCODE1"), 0, QStringLiteral("T1"), {}));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.trace);
        const QString archive = folder.filePath(QStringLiteral("broken.jcd"));
        QFile file(archive);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.bytes);
        file.close();
        // Cleared in each round: the wizard has already left its entry in dialogsRun, and the
        // checks below count only what this archive caused.
        ui.messages.clear();
        ui.dialogsRun.clear();
        ui.fileNames = {archive};
        dialog.ImportBtnClick();
        // An ASSERT, because the next line reads element 0 and would go out of range on an empty
        // list.
        ASSERT_EQ(ui.messages.size(), 1);
        EXPECT_TRUE(ui.messages[0].startsWith(QLatin1String("Failed to import chart definition!"))) << ui.messages[0].toStdString();
        EXPECT_EQ(ui.dialogsRun, QStringList());  // no linking dialog
        EXPECT_EQ(dialog.nameEdit->text(), QStringLiteral("kept"));
    }
}

// The imported queries run when the preview page is shown, not behind another page.
TEST_P(ChartArchiveDialogTest, ImportRefreshesThePreviewOnlyWhenItIsShown) {
    TChartDefinitionDraft source;
    source.Name = QStringLiteral("broken");
    // The query names a table that does not exist, so running it produces a message. That makes
    // the message list a detector for whether the preview ran.
    AddDraftQuery(source, QStringLiteral("Missing"), QStringLiteral("SELECT X FROM NO_SUCH_TABLE"), 60, 0);
    QTemporaryDir folder;
    const QString archive = folder.filePath(QStringLiteral("broken.jcd"));
    ASSERT_TRUE(WriteZipMembers(archive, ChartArchiveMembers(source)));
    ui.dialogs.push_back([](QDialog&) { return int(QDialog::Rejected); });  // the new-chart wizard's tags
    int chartId = 0;
    TChartPropDlg dialog(nullptr, db, nullptr, &chartId, 101, yesterday, yesterday + 1, false);
    // Puts another page in front before the import, so that the preview is hidden while the
    // archive is read.
    dialog.ChartControl->setCurrentIndex(0);
    ui.messages.clear();
    ui.fileNames = {archive};
    dialog.ImportBtnClick();
    // The query has arrived in the list although nothing was run, which separates a delayed
    // preview from an import that failed silently.
    EXPECT_EQ(dialog.qryBox->count(), 1);
    EXPECT_TRUE(ui.messages.isEmpty()) << ui.messages.join(QLatin1Char('|')).toStdString();
    // Switching to the preview page triggers the postponed run, and the missing table yields
    // exactly one message.
    dialog.ChartControl->setCurrentWidget(dialog.PreviewSheet);
    EXPECT_EQ(ui.messages.size(), 1);
}

QORV_INSTANTIATE_DATABASE_TEST(ChartArchiveDialogTest);

}  // namespace
