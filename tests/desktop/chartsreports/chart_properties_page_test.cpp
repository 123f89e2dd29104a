/*
 * Stores chart rows in the test database, opens the Charts page on them and drives the properties
 * dialog the way a user would, then compares what the page, the dialog's preview and the rendered
 * picture show. Handlers for the modal dialogs are queued in ui.dialogs before EditChart is
 * called, because EditChart opens the dialogs and the handlers act inside them. One test follows
 * an edited query and series binding into the database and both drawings. The other measures label
 * and plot readability on canvases of several sizes.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTemporaryDir>
#include <cmath>

#include "datastore/sql/query.h"
#include "desktop/chartsreports/charts/chart_editor_dlg.h"
#include "desktop/chartsreports/charts/chart_definition_draft.h"
#include "desktop/chartsreports/charts/chart_prop_dlg.h"
#include "desktop/chartsreports/charts/chart_wizard.h"
#include "desktop/chartsreports/chartsreports_components.h"
#include "desktop/chartsreports/dialogs/chart_qry_dlg.h"
#include "desktop/content/charts/chart_views.h"
#include "desktop/content/charts/charts_page.h"
#include "reportengine/charts/chart_render.h"
#include "tests/desktop/content_page_test.h"
#include "tests/support/chart_readability.h"

namespace {

using namespace qorv::testing;

// Two kinds of placeholder: %1 is filled in by QString::arg with the tag id, while :StartOfPeriod
// and :EndOfPeriod stay in the stored text as named parameters. The period is half open, so a
// value measured exactly at its end belongs to the next period.
const char* const kTagValuesQuery =
    "SELECT TIMEOFMEASUREMENT, MEASUREDVALUE FROM MEASUREMENTS WHERE TAGID=%1 AND "
    "TIMEOFMEASUREMENT>=:StartOfPeriod AND TIMEOFMEASUREMENT<:EndOfPeriod ORDER BY TIMEOFMEASUREMENT";

class ChartPropertiesPageTest : public ContentPageTest {
protected:
    // The base SetUp has to come first, since FixtureValuesDay reads db.
    void SetUp() override {
        ContentPageTest::SetUp();
        RegisterChartsReportsComponents();
        yesterday = qorv::testing::FixtureValuesDay(db);
    }
};

// From the Charts page: the chart's query and a series' query change in the editor,
// OK saves, and the page and the JPEG renderer draw the new definition.
TEST_P(ChartPropertiesPageTest, AChangedQueryAndSeriesBindingReachThePageAndThePicture) {
    TChartTemplate chart;
    chart.Bottom.DateTime = true;
    for (const char* name : {"Level", "Other"}) {
        TChartSeries series;
        series.Name = QLatin1String(name);
        chart.Series.append(series);
    }
    // The template holds two series, but only "level" gets a chartseries row. The count of 2
    // checked after the edit therefore needs the save to have written a row for "Other" too.
    AddChartRow(db, 20, 101, 20, "edited", SaveChartTemplate(chart));
    AddChartQuery(db, 20, 1, QString::fromLatin1(kTagValuesQuery).arg(1001));
    AddChartSeries(db, 20, 1, "level");
    auto form = Open(fixture.administratorName, fixture.administratorPassword, TContentPage::Charts);
    auto* page = form->findChild<TChartsPage*>();
    ASSERT_NE(page, nullptr);

    ui.dialogs.push_back([this](QDialog& shown) {
        auto& dialog = dynamic_cast<TChartPropDlg&>(shown);
        // Queued at the front, so this handler is the next one taken when qryChangeBtnClick opens
        // the query editor. It must be in place before that click; the chart editor's handler
        // below follows the same pattern.
        ui.dialogs.push_front([](QDialog& editor) {
            auto& query = dynamic_cast<TChartQryDlg&>(editor);
            query.qryEdit->setPlainText(QString::fromLatin1(kTagValuesQuery).arg(1002));
            query.OkBtnClick();
            return query.result();
        });
        dialog.qryBox->setCurrentRow(0);
        dialog.qryChangeBtnClick();
        ui.dialogs.push_front([](QDialog& shown) {
            auto& editor = dynamic_cast<TChartEditorDlg&>(shown);
            // Both indexes count from 0: series 1 is "Other", query 0 is the chart's single query.
            editor.SeriesQuery(1) = 0;  // "Other" joins "Level" on the query
            editor.OkBtnClick();
            return editor.result();
        });
        dialog.chartBtnClick();
        QDir().mkpath(QStringLiteral(QORV_SCREENSHOT_DIR));
        dialog.grab().save(QStringLiteral(QORV_SCREENSHOT_DIR "/chart_properties_edited.png"));
        dialog.OkBtnClick();
        return dialog.result();
    });
    page->EditChart(20, 101);
    EXPECT_TRUE(ui.messages.isEmpty()) << ui.messages.join(QLatin1Char('|')).toStdString();

    EXPECT_EQ(ValueOf(db, "SELECT COUNT(*) FROM chartseries WHERE CHARTID=20").toInt(), 2);
    EXPECT_TRUE(ValueOf(db, "SELECT QUERYDATA FROM chartqueries WHERE CHARTID=20").toString().contains("TAGID=1002"));
    ASSERT_TRUE(page->ChartShown());
    ASSERT_EQ(page->ShownTemplate().Series.size(), 2);
    // Checked before the comparison below, which two empty point lists would also pass.
    EXPECT_FALSE(page->ShownTemplate().Series[1].Points.isEmpty());
    EXPECT_EQ(page->ShownTemplate().Series[1].Points, page->ShownTemplate().Series[0].Points);

    QTemporaryDir folder;
    const QString picture = folder.filePath(QStringLiteral("chart.jpg"));
    ASSERT_TRUE(RenderChartToJpeg(db, 101, yesterday, yesterday + 1, 20, picture, 320, 240))
        << db->LastError.toStdString();
    EXPECT_GT(QFile(picture).size(), 0);
}

// What a canvas shows: its texts and plots, with a screenshot of the window around it.
TChartReadability ShownReadability(TChartCanvas* canvas, QWidget& window, const QString& screenshot) {
    // The canvas lays itself out again once its new size has settled.
    const QDeadlineTimer deadline(10000);
    // Each pass handles events for at most 50 ms, until the scene is as large as the viewport in
    // whole pixels. If that never happens, the loop ends after 10 seconds and the check below
    // reports the two sizes instead of the test hanging.
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    } while (canvas->sceneRect().size().toSize() != canvas->viewport()->size() && !deadline.hasExpired());
    // Not fatal, so the screenshot is still written when the layout did not settle.
    EXPECT_EQ(canvas->sceneRect().size().toSize(), canvas->viewport()->size());
    QDir().mkpath(QStringLiteral(QORV_SCREENSHOT_DIR));
    window.grab().save(QStringLiteral(QORV_SCREENSHOT_DIR "/") + screenshot);
    return ReadabilityOfScene(*canvas->scene(), canvas->Charts());
}

// A wizard chart (a tag on both left plots, a calculated tag on the right) on the Charts
// page at the window's default size and in the dialog's preview, also as a 320 x 240
// instrument: laid out as its picture of that size is, no label is cut short and every
// plot keeps a usable height.
TEST_P(ChartPropertiesPageTest, AWizardChartShowsEveryLabelOnThePageAndInThePreview) {
    TChartDefinitionDraft draft;
    TWizardSlots axisTags;
    axisTags[0].append({QStringLiteral("T1001"), 1001});
    axisTags[1].append({QStringLiteral("T1001"), 1001});
    axisTags[2].append({QStringLiteral("T1002"), 1002});
    BuildWizardDraft(axisTags,
                     {{1001, QStringLiteral("T1001"), QStringLiteral("Tank level"), 1, QStringLiteral("m")},
                      {1002, QStringLiteral("T1002"), QStringLiteral("Calc one tank"), 5, QStringLiteral("m3")}},
                     QString(), draft);
    // Gives every series 25 hourly points, with hour 24 falling on the end of the day. The
    // remainder runs from 0 to 8, so values stay between 10 and 90. For s = 1 and hour = 5, 10 % 9
    // is 1 and the value is 10 + 80 * 1 / 8 = 20; hour = 4 gives remainder 8 and the value 90.
    for (int s = 0; s < draft.Chart.Series.size(); ++s) {
        for (int hour = 0; hour <= 24; ++hour) {
            draft.Chart.Series[s].Points.append({yesterday + hour / 24.0, 10.0 + 80.0 * ((hour * (s + 1)) % 9) / 8});
        }
    }
    AddChartRow(db, 30, 101, 30, "wizard", SaveChartTemplate(draft.Chart));
    auto form = Open(fixture.administratorName, fixture.administratorPassword, TContentPage::Charts);
    auto* page = form->findChild<TChartsPage*>();
    ASSERT_NE(page, nullptr);
    form->resize(1008, 636);
    form->show();
    ContentPageTest::Focus(form->chartsGrid, 30);
    ASSERT_TRUE(page->ChartShown());
    ASSERT_EQ(page->Charts().size(), 2);
    TChartReadability seen = ShownReadability(page->ShownCanvas(), *form, QStringLiteral("charts_page_wizard.png"));
    EXPECT_EQ(seen.elided, QStringList());
    // A plot must keep a fifth of the canvas height, for example 100 pixels on a canvas of 500.
    EXPECT_GE(seen.smallestPlotHeight, page->ShownCanvas()->height() / 5.0);
    // An empty list of cut labels proves nothing if no text was drawn, so a minimum number of
    // texts is required as well.
    EXPECT_GT(seen.shownTexts, 10);

    // Captures by reference are fine here because the handler runs during the EditChart call
    // below, while page and seen still exist.
    ui.dialogs.push_back([&](QDialog& shown) {
        auto& dialog = dynamic_cast<TChartPropDlg&>(shown);
        dialog.resize(800, 606);
        dialog.show();
        auto* canvas = dialog.findChild<TChartCanvas*>(QStringLiteral("shownChart"));
        EXPECT_NE(canvas, nullptr);
        // An ASSERT macro returns without a value and would not compile in this lambda, which
        // returns int, so the null case is left by hand.
        if (!canvas) {
            return int(QDialog::Rejected);
        }
        seen = ShownReadability(canvas, dialog, QStringLiteral("chart_properties_preview.png"));
        EXPECT_EQ(seen.elided, QStringList());
        EXPECT_GE(seen.smallestPlotHeight, canvas->height() / 5.0);
        dialog.widthSpin->setValue(320);
        dialog.heightSpin->setValue(240);
        dialog.InstrumentBox->setChecked(true);
        EXPECT_EQ(canvas->size(), QSize(320, 240));
        // At least as readable as the picture of that size.
        seen = ShownReadability(canvas, dialog, QStringLiteral("chart_properties_preview_instrument.png"));
        const TChartReadability picture =
            ReadabilityOf(page->ShownTemplate(), 320, 240, QStringLiteral("chart_properties_instrument_picture"));
        // At this small size some labels may be cut in the picture too, so the preview only has to
        // do no worse than the picture.
        EXPECT_LE(seen.elided.size(), picture.elided.size()) << seen.elided.join("|").toStdString();
        // The limit is 48 pixels, or less if the picture itself has a lower plot: with a smallest
        // plot of 40 pixels there, 40 is enough here.
        EXPECT_GE(seen.smallestPlotHeight, std::min(240 / 5.0, picture.smallestPlotHeight));
        return int(QDialog::Rejected);
    });
    page->EditChart(30, 101);
}

QORV_INSTANTIATE_DATABASE_TEST(ChartPropertiesPageTest);

}  // namespace
