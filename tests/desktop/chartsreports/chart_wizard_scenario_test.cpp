// A new chart from start to finish: the wizard on two tags (left top, right bottom),
// saved from the Charts page, drawn by the page and as a chart picture; exported to an
// archive, imported into another database, linked to its tags, saved and drawn there.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QLegend>
#include <QtCharts/QLegendMarker>
#include <algorithm>

#include "datastore/sql/query.h"
#include "desktop/chartsreports/charts/chart_prop_dlg.h"
#include "desktop/chartsreports/chartsreports_components.h"
#include "desktop/chartsreports/dialogs/chart_tag_selector_dlg.h"
#include "desktop/chartsreports/dialogs/report_tag_selector_dlg.h"
#include "desktop/content/charts/charts_page.h"
#include "reportengine/charts/chart_render.h"
#include "tests/desktop/content_page_test.h"

namespace {

using namespace qorv::testing;

// The wizard's first two series colours.
const QColor kScenarioFirstColor(0x75, 0x70, 0xB3);
// The two colours differ by 114 + 71 + 41 = 226 over the three channels, far enough apart that no
// pixel can count as near both.
const QColor kScenarioSecondColor(0xE7, 0x29, 0x8A);

// Pixels of the picture within a JPEG's tolerance of the colour.
int PixelsNear(const QImage& picture, const QColor& color) {
    int count = 0;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            const QColor p = picture.pixelColor(x, y);
            // Adds up the differences of the three channels. For the first colour (117, 112, 179),
            // a pixel (130, 125, 190) differs by 13 + 13 + 11 = 37 and counts, while (140, 135,
            // 195) differs by 62 and does not.
            if (std::abs(p.red() - color.red()) + std::abs(p.green() - color.green()) +
                    std::abs(p.blue() - color.blue()) < 60) {
                ++count;
            }
        }
    }
    return count;
}

class ChartWizardScenarioTest : public ContentPageTest {
protected:
    void SetUp() override {
        ContentPageTest::SetUp();
        RegisterChartsReportsComponents();
    }

    // The tags' values of the fixture day, sorted, as a series drawn from them holds them.
    QList<double> StoredValues(int tagId) {
        // The query names no period, so the comparison with a drawn day holds only while the
        // fixture stores no values of the tag outside that day.
        QList<double> values;
        TADOQuery rows(db);
        rows.SetSQL(QStringLiteral("SELECT MEASUREDVALUE FROM MEASUREMENTS WHERE TAGID=%1").arg(tagId));
        rows.Open();
        for (; !rows.Eof(); rows.Next()) {
            values << rows.Fields(0)->AsFloat();
        }
        std::sort(values.begin(), values.end());
        return values;
    }
    // Sorted like StoredValues, so the two lists compare by value alone, whatever order the rows
    // and points came in.
    static QList<double> SeriesValues(const TChartSeries& series) {
        QList<double> values;
        for (const TChartPoint& point : series.Points) {
            values << point.Y;
        }
        std::sort(values.begin(), values.end());
        return values;
    }

    // The page shows the chart with the two tags' values, and its picture holds both
    // series' colours.
    void ExpectBothSeriesDrawn(TChartsPage& page, int chartId) {
        // The fatal checks here leave only this helper; the calling test goes on. The series count
        // is checked before the indexing below.
        ASSERT_TRUE(page.ChartShown());
        const TChartTemplate& shown = page.ShownTemplate();
        ASSERT_EQ(shown.Series.size(), 2);
        EXPECT_EQ(shown.Series[0].Title, QStringLiteral("Level"));
        EXPECT_EQ(shown.Series[0].VerticalAxis, QStringLiteral("left"));
        EXPECT_EQ(shown.Series[1].Title, QStringLiteral("Pressure"));
        EXPECT_EQ(shown.Series[1].VerticalAxis, QStringLiteral("custom1"));
        EXPECT_EQ(SeriesValues(shown.Series[0]), StoredValues(1001));
        EXPECT_EQ(SeriesValues(shown.Series[1]), StoredValues(1005));
        // Rules out that the value comparisons above passed on empty lists.
        EXPECT_EQ(StoredValues(1001).size(), 12);

        QTemporaryDir folder;
        const QString file = folder.filePath(QStringLiteral("chart.jpg"));
        ASSERT_TRUE(RenderChartToJpeg(db, 101, yesterday, yesterday + 1, chartId, file, 640, 480))
            << db->LastError.toStdString();
        const QImage picture(file);
        // Also catches an unreadable file, which would load as a null image of size 0 x 0.
        ASSERT_EQ(picture.size(), QSize(640, 480));
        EXPECT_GT(PixelsNear(picture, kScenarioFirstColor), 100);
        EXPECT_GT(PixelsNear(picture, kScenarioSecondColor), 100);
    }

    // Takes the highest id as the newest chart, so it has to be called right after a save. MAX
    // over an empty table is NULL, which is why callers check that the result is above 0.
    int NewestChartId() { return ValueOf(db, "SELECT MAX(CHARTID) FROM charts").toInt(); }
};

TEST_P(ChartWizardScenarioTest, WizardChartDrawsHereAndThroughAnArchiveInAnotherDatabase) {
    auto form = Open(fixture.administratorName, fixture.administratorPassword, TContentPage::Charts);
    auto* page = form->findChild<TChartsPage*>();
    ASSERT_NE(page, nullptr);

    // The wizard: Level on the left top axis, Pressure on the right bottom one.
    ui.dialogs.push_back([](QDialog& shown) {
        auto& selector = dynamic_cast<TChartTagSelectorDlg&>(shown);
        const struct {
            int axis;
            const char* name;
        } ticks[] = {{0, "Level"}, {3, "Pressure"}};
        // Sets every row of every axis, not just the two wanted ones, because the selector opens
        // with the first tag already ticked on axis 0. Both axis and name must match: "Level" is
        // ticked on axis 0 and stays unticked on axis 3.
        for (int axis = 0; axis < kChartAxes; ++axis) {
            QTreeWidget* grid = selector.tagsGrids[axis];
            for (int row = 0; row < grid->topLevelItemCount(); ++row) {
                bool ticked = false;
                for (const auto& tick : ticks) {
                    ticked = ticked || (tick.axis == axis && grid->topLevelItem(row)->text(3) == tick.name);
                }
                grid->topLevelItem(row)->setCheckState(0, ticked ? Qt::Checked : Qt::Unchecked);
            }
        }
        selector.OkBtnClick();
        return selector.result();
    });
    // Queued after the selector's handler because the properties dialog opens once the wizard is
    // done; each handler casts to the dialog it expects, so the order matters.
    ui.dialogs.push_back([this](QDialog& shown) {
        auto& dialog = dynamic_cast<TChartPropDlg&>(shown);
        dialog.nameEdit->setText(QStringLiteral("Level and pressure"));
        if (!IsPostgreSQL()) {
            QDir().mkpath(QStringLiteral(QORV_SCREENSHOT_DIR));
            dialog.resize(1000, 600);
            dialog.grab().save(QStringLiteral(QORV_SCREENSHOT_DIR "/chart_properties_wizard.png"));
        }
        dialog.OkBtnClick();
        return dialog.result();
    });
    // Chart id 0 asks for a new chart, which brings up the wizard first. Later calls with an
    // existing id go straight to the properties dialog.
    page->EditChart(0, 101);
    EXPECT_TRUE(ui.messages.isEmpty()) << ui.messages.join(QLatin1Char('|')).toStdString();
    const int chartId = NewestChartId();
    ASSERT_GT(chartId, 0);
    EXPECT_EQ(ValueOf(db, QStringLiteral("SELECT COUNT(*) FROM chartqueries WHERE CHARTID=%1").arg(chartId)).toInt(),
              2);
    ExpectBothSeriesDrawn(*page, chartId);
    // The legend's entries switch their series off and on again.
    ASSERT_FALSE(page->Charts().isEmpty());
    const QList<QLegendMarker*> markers = page->Charts().first()->legend()->markers();
    // Checked before markers[1] is used.
    ASSERT_EQ(markers.size(), 2);
    // Emitting the signal stands in for a mouse click on the legend entry, and the effect is
    // checked straight after it.
    emit markers[1]->clicked();
    EXPECT_FALSE(markers[1]->series()->isVisible());
    EXPECT_LT(markers[1]->labelBrush().color().alphaF(), 1.0);  // dimmed, not gone
    emit markers[1]->clicked();
    EXPECT_TRUE(markers[1]->series()->isVisible());

    QTemporaryDir folder;
    const QString archive = folder.filePath(QStringLiteral("wizard.jcd"));
    // Supplies the file name that the export would otherwise ask for; the import further down is
    // given the same archive.
    ui.fileNames = {archive};
    ui.dialogs.push_back([](QDialog& shown) {
        dynamic_cast<TChartPropDlg&>(shown).ExportBtnClick();
        return int(QDialog::Rejected);
    });
    page->EditChart(chartId, 101);
    ASSERT_TRUE(QFile::exists(archive)) << ui.messages.join(QLatin1Char('|')).toStdString();

    // Another database: the fixture again, its tags known by other codes.
    form.reset();
    // The form was destroyed first, so nothing of the page still works on the old database. The
    // page pointer dangles from there until it is looked up again in the new form.
    fixture = StartFromDesktopFixture(*this);
    // A fatal failure inside the helper ends only the helper, so the test has to stop here itself.
    ASSERT_FALSE(HasFatalFailure());
    // Has to precede the next Open, so that the application finds the new database.
    UseDatabaseInRegistry(testDatabase->ConnectionString());
    // T1001 becomes NT1001 while the tag ids stay the same. The codes in the archive then match no
    // tag here, so the import has to ask for links.
    TADOQuery recode(db);
    recode.SetSQL(QStringLiteral("UPDATE TAGS SET TAGCODE='N' || TAGCODE"));
    recode.ExecSQL();
    // Shows that the chart is not there yet, so the one found at the end must come from the
    // archive.
    ASSERT_EQ(ValueOf(db, "SELECT COUNT(*) FROM charts WHERE CHARTNAME='Level and pressure'").toInt(), 0);

    form = Open(fixture.administratorName, fixture.administratorPassword, TContentPage::Charts);
    page = form->findChild<TChartsPage*>();
    ASSERT_NE(page, nullptr);
    ui.messages.clear();
    ui.fileNames = {archive};
    ui.dialogs.push_back([](QDialog&) { return int(QDialog::Rejected); });  // the wizard: no tags
    QStringList linkedParameters;
    // The wizard was cancelled just before, yet the properties dialog still opens, and the archive
    // is imported into that new chart.
    ui.dialogs.push_back([this, &linkedParameters](QDialog& shown) {
        auto& dialog = dynamic_cast<TChartPropDlg&>(shown);
        // The link dialog opens from within ImportBtnClick, so its handler goes to the front of
        // the queue before that click.
        ui.dialogs.push_front([&linkedParameters](QDialog& shown) {
            auto& links = dynamic_cast<TReportTagSelectorDlg&>(shown);
            for (int row = 0; row < links.tagsGrid->topLevelItemCount(); ++row) {
                linkedParameters << links.tagsGrid->topLevelItem(row)->text(0);
                // The first row is linked to the level tag and any other row to the pressure tag.
                // This relies on the row order, which the check of linkedParameters after
                // EditChart confirms.
                links.LinkEdit(row)->setText(row == 0 ? QStringLiteral("NT1001") : QStringLiteral("NT1005"));
            }
            links.OkBtnClick();
            return links.result();
        });
        dialog.ImportBtnClick();
        dialog.OkBtnClick();
        return dialog.result();
    });
    page->EditChart(0, 101);
    EXPECT_TRUE(ui.messages.isEmpty()) << ui.messages.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(linkedParameters, (QStringList{"TAGCODELT001", "TAGCODERB001"}));
    const int importedId = NewestChartId();
    ASSERT_GT(importedId, 0);
    EXPECT_EQ(ValueOf(db, QStringLiteral("SELECT CHARTNAME FROM charts WHERE CHARTID=%1").arg(importedId)).toString(),
              QStringLiteral("Level and pressure"));
    // Reads the expected values from the second database. Ids 1001 and 1005 still apply, since
    // only the codes were changed.
    ExpectBothSeriesDrawn(*page, importedId);
}

QORV_INSTANTIATE_DATABASE_TEST(ChartWizardScenarioTest);

}  // namespace
