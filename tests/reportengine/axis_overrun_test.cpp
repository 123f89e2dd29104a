// The XAXISOVERRUN chart parameter on the top and bottom axes.
#include <gtest/gtest.h>

#include "reportengine/charts/axis_overrun.h"

namespace {

// A chart whose bottom axis shows 0 to 10 days of points; the top axis is hidden.
TChartTemplate TenDays() {
    TChartTemplate chart;
    chart.Top.Visible = false;
    chart.Top.Automatic = false;
    // The hidden axis gets a maximum of its own, so an extension applied to it by mistake would
    // show in the comparison at the end.
    chart.Top.Maximum = 5;
    TChartSeries series;
    series.Points = {{0, 1}, {4, 2}, {10, 3}};
    chart.Series = {series};
    return chart;
}

TEST(AxisOverrunTest, ExtendsVisibleHorizontalAxes) {
    // A percentage is taken of the axis span and a plain number counts seconds: 10% of 10 days
    // moves the maximum from 10 to 11, and 3600 moves it by 1/24 day. The sign is dropped, so -10%
    // also gives 11. Zero, empty or unreadable text leaves the axis automatic.
    struct Case {
        std::vector<std::pair<const char*, const char*>> parameters;
        bool changed;
        double maximum;
    } cases[] = {
        {{{"XAXISOVERRUN", "10%"}}, true, 11},
        {{{"xAxisOverrun", "3600"}}, true, 10 + 1.0 / 24},
        {{{"XAXISOVERRUN", "-10%"}}, true, 11},
        {{{"XAXISOVERRUN", "-3600"}}, true, 10 + 1.0 / 24},
        {{{"XAXISOVERRUN", "0"}}, false, 0},
        {{{"XAXISOVERRUN", ""}}, false, 0},
        {{{"XAXISOVERRUN", "ten%"}}, false, 0},
        {{{"OTHER", "10%"}}, false, 0},
        {{{"XAxisOverrun", "50%"}, {"XAXISOVERRUN", "10%"}}, true, 15},  // the first in list order
    };
    for (const Case& c : cases) {
        TReportParameterList parameters;
        for (const auto& [name, value] : c.parameters) {
            parameters.append(new TReportParameter(name, 1, value, QString()));
        }
        TChartTemplate chart = TenDays();
        ApplyXAxisOverrun(chart, parameters);
        // The list holds plain pointers, so the parameters are released here, once
        // ApplyXAxisOverrun has read them.
        FreeReportParameters(nullptr, parameters);
        const std::string what = c.parameters.front().second;
        // Extending fixes the range and so turns Automatic off; the limits are checked just in
        // that case.
        EXPECT_EQ(chart.Bottom.Automatic, !c.changed) << what;
        if (c.changed) {
            EXPECT_DOUBLE_EQ(chart.Bottom.Minimum, 0) << what;
            EXPECT_DOUBLE_EQ(chart.Bottom.Maximum, c.maximum) << what;
        }
        EXPECT_TRUE(chart.Top == TenDays().Top) << what << ": the hidden top axis is left alone";
    }
}

}  // namespace
