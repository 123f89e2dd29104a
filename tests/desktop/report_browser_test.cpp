#include <gtest/gtest.h>

#include "desktop/content/reports/reports_page.h"
#include "desktop/pages/view/page_view.h"
#include "reportengine/charts/chart_template.h"
#include "tests/desktop/content_page_test.h"

namespace {

using namespace qorv::testing;

// The Reports page shows a rendered report, with its chart picture, in the web engine.
class ReportBrowserTest : public ContentPageTest {};

TEST_P(ReportBrowserTest, TheBrowserShowsTheRenderedReportWithItsChartPicture) {
    // A chart that keeps its saved points, so that the picture shows something.
    TChartTemplate chart;
    TChartSeries series;
    series.Points = {{0, 1.2}, {1, 3.7}, {2, 2.4}, {3, 4.1}};
    chart.Series = {series};
    AddChartRow(db, 90, 101, 90, "chart", SaveChartTemplate(chart));
    AddReportRow(db, 3, 101, 3, "shown", "text/html",
                 "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\"><xsl:output "
                 "method=\"html\"/><xsl:template match=\"/\"><html><head><title><xsl:value-of "
                 "select=\"report/@name\"/></title></head><body><h1><xsl:value-of select=\"report/@name\"/></h1>"
                 "<img id=\"picture\" src=\"chart.jpg?chartid=90\" "
                 "width=\"320\" height=\"200\"/></body></html></xsl:template></xsl:stylesheet>");
    auto form = Open(fixture.administratorName, fixture.administratorPassword, TContentPage::Reports);
    form->resize(1100, 600);  // the screenshot's size
    form->show();
    TPageView* view = TPageView::Of(form->ReportBrowser);
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(view->WaitUntilLoaded(60000));
    EXPECT_EQ(view->ShownFile(), form->findChild<TReportsPage*>()->ShownFile());
    EXPECT_EQ(view->RunScript("document.title", 60000).toString(), "shown");
    // The picture file was found and decoded by the browser.
    EXPECT_EQ(view->RunScript("document.getElementById('picture').naturalWidth", 60000).toInt(), 320);
    // Grabbed once the engine has drawn the loaded page.
    Screenshot(*form, "reports_page_browser.png");
}

QORV_INSTANTIATE_DATABASE_TEST(ReportBrowserTest);

}  // namespace
