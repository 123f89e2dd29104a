#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <cmath>

#include "datastore/sql/query.h"
#include "desktop/chartsreports/charts/chart_editor_dlg.h"
#include "desktop/chartsreports/charts/chart_prop_dlg.h"
#include "desktop/chartsreports/chartsreports_components.h"
#include "desktop/chartsreports/dialogs/chart_qry_dlg.h"
#include "desktop/content/charts/charts_page.h"
#include "reportengine/charts/chart_render.h"
#include "tests/desktop/content_page_test.h"

namespace {

using namespace qorv::testing;

const char* const kTagValuesQuery =
    "SELECT TIMEOFMEASUREMENT, MEASUREDVALUE FROM MEASUREMENTS WHERE TAGID=%1 AND "
    "TIMEOFMEASUREMENT>=:StartOfPeriod AND TIMEOFMEASUREMENT<:EndOfPeriod ORDER BY TIMEOFMEASUREMENT";

class ChartPropertiesPageTest : public ContentPageTest {
protected:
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
    AddChartRow(db, 20, 101, 20, "edited", SaveChartTemplate(chart));
    AddChartQuery(db, 20, 1, QString::fromLatin1(kTagValuesQuery).arg(1001));
    AddChartSeries(db, 20, 1, "level");
    auto form = Open(fixture.administratorName, fixture.administratorPassword, TContentPage::Charts);
    auto* page = form->findChild<TChartsPage*>();
    ASSERT_NE(page, nullptr);

    ui.dialogs.push_back([this](QDialog& shown) {
        auto& dialog = dynamic_cast<TChartPropDlg&>(shown);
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
    EXPECT_FALSE(page->ShownTemplate().Series[1].Points.isEmpty());
    EXPECT_EQ(page->ShownTemplate().Series[1].Points, page->ShownTemplate().Series[0].Points);

    QTemporaryDir folder;
    const QString picture = folder.filePath(QStringLiteral("chart.jpg"));
    ASSERT_TRUE(RenderChartToJpeg(db, 101, yesterday, yesterday + 1, 20, picture, 320, 240))
        << db->LastError.toStdString();
    EXPECT_GT(QFile(picture).size(), 0);
}

QORV_INSTANTIATE_DATABASE_TEST(ChartPropertiesPageTest);

}  // namespace
