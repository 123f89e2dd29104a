// Chart templates: the JSON format read and written, and templates it cannot read.
#include <gtest/gtest.h>

#include <QFile>

#include "reportengine/charts/chart_template.h"

namespace {

// The chart the tests below save, damage and compare with. Some of them look for exact pieces of
// its saved text, such as "titleSize": 13, "kind": "bar" and "custom2", so a value changed here
// has to be changed in those replacements too.
TChartTemplate FullTemplate() {
    TChartTemplate chart;
    chart.Title = QString::fromUtf8("Température");
    chart.SubTitle = "Plant A";
    chart.Foot = "foot";
    chart.TitleColor = QColor("#102030");
    // The fourth number is the alpha, so a format that wrote only red, green and blue would lose
    // it and fail the round trip.
    chart.PlotColor = QColor(10, 20, 30, 40);
    chart.MarginLeft = 9;
    chart.LegendVisible = false;
    chart.LegendAlignment = "right";
    chart.LegendColor = QColor("#e0e0e0");
    chart.LegendCheckBoxes = true;
    chart.Bottom.DateTime = true;
    chart.Bottom.LabelFormat = "hh':'nn d'-'mmm";
    chart.Bottom.MultiLineLabels = true;
    chart.Top.Visible = false;
    chart.Left.Automatic = false;
    chart.Left.Minimum = -1.5;
    chart.Left.Maximum = 1e6;
    chart.Custom[2].RightSide = true;
    chart.Custom[2].StartPosition = 52;
    chart.Custom[2].Title = "Flow (l/s)";
    chart.Custom[2].TitleSize = 13;
    chart.Custom[2].TitleBold = true;
    TChartSeries line;
    line.Name = "Series1";
    line.Title = "Level";
    line.Stairs = true;
    line.Marks = true;
    line.LineWidth = 2;
    line.XField = "T";
    // The x values lie 1/1440 apart, one minute when a day counts as 1. They are compared exactly
    // after loading, so the writer has to give enough digits: 45444.500694444445 needs 17.
    line.Points = {{45444.5, 1.25}, {45444.500694444445, -0.1}};
    TChartSeries bar;
    bar.Name = "Series2";
    bar.Kind = TSeriesKind::Bar;
    bar.HorizontalAxis = "top";
    bar.VerticalAxis = "custom2";
    chart.Series = {line, bar};
    // This colour is saved as #ff3a00, since 58 is 3a in hexadecimal; the test of unreadable
    // templates replaces that very text.
    chart.Lines = {TChartLine{"hiLine", "left", 2.5, QColor(255, 58, 0), 1, true}};
    return chart;
}

TEST(ChartTemplateTest, SavedTemplateLoadsAsTheSameChart) {
    const TChartTemplate original = FullTemplate();
    const QByteArray saved = SaveChartTemplate(original);
    TChartTemplate loaded;
    QString error;
    ASSERT_TRUE(LoadChartTemplate(saved, loaded, &error)) << error.toStdString();
    EXPECT_TRUE(loaded == original);
    // Saving again must give the same bytes, which also ties down the order and the number format
    // of the output.
    EXPECT_EQ(SaveChartTemplate(loaded), saved);

    // Empty input counts as success and resets the chart to the defaults. Starting from a full
    // chart shows any field that the reset leaves behind.
    TChartTemplate empty = original;
    ASSERT_TRUE(LoadChartTemplate(QByteArray(), empty));
    EXPECT_TRUE(empty == TChartTemplate());
}

TEST(ChartTemplateTest, DefaultTemplatesOfTheWebServerLoad) {
    for (const char* name : {"player.tee", "trend.tee", "trend_fb.tee"}) {
        QFile file(QStringLiteral(QORV_SOURCE_DIR "/reportengine/charts/templates/") + name);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name;
        TChartTemplate chart;
        QString error;
        EXPECT_TRUE(LoadChartTemplate(file.readAll(), chart, &error)) << name << ": " << error.toStdString();
        if (QByteArray(name) == "player.tee") {
            EXPECT_TRUE(chart.Top.DateTime && chart.Bottom.DateTime);
            EXPECT_EQ(chart.Custom[1].EndPosition, chart.Custom[0].EndPosition);
            // Axes 0 and 1 end at the same height, below the start of axis 2, so the two groups do
            // not overlap in the plot.
            EXPECT_LT(chart.Custom[0].EndPosition, chart.Custom[2].StartPosition);
            EXPECT_TRUE(chart.Custom[1].RightSide && chart.Custom[3].RightSide);
        }
    }
}

// Numbers beyond what the chart takes read as the nearest it takes.
TEST(ChartTemplateTest, NumbersOutOfRangeReadAsTheirNearestEnd) {
    QByteArray bytes = SaveChartTemplate(FullTemplate());
    // A replacement that finds nothing changes nothing, so this check makes a changed layout of
    // the JSON fail here and not as a puzzling title size.
    ASSERT_TRUE(bytes.contains("\"titleSize\": 13"));
    bytes.replace("\"titleSize\": 13", "\"titleSize\": 1e300");
    TChartTemplate chart;
    QString error;
    ASSERT_TRUE(LoadChartTemplate(bytes, chart, &error)) << error.toStdString();
    EXPECT_EQ(chart.Custom[2].TitleSize, kMaxChartTitleSize);
}

TEST(ChartTemplateTest, UnreadableTemplateLeavesTheChartAlone) {
    const QByteArray valid = SaveChartTemplate(FullTemplate());
    // Byte arrays with a length are needed where the data holds a zero byte, which would otherwise
    // end the text. The first literal is split before "Chart1" because the C would be read as one
    // more hex digit of \x07. The later cases each spoil one piece of a valid template; if that
    // piece were not found, the template would load and the case would fail.
    struct Case {
        QByteArray bytes;
        const char* error;  // the start of the message
    } cases[] = {
        {QByteArray("TPF0\x08TDBChart\x07" "Chart1", 20), kOldChartTemplateMessage},
        {QByteArray("\xff\x0a\x00\x54", 4), kOldChartTemplateMessage},
        {"{\"format\": \"qorv-chart-template\", \"version\": 1, \"series\": [", "The chart template is not readable"},
        {"{\"format\": \"other\", \"version\": 1}", "The chart template is not readable"},
        {QByteArray(valid).replace("\"version\": 1", "\"version\": 2"), "The chart template is not readable"},
        {QByteArray(valid).replace("\"kind\": \"bar\"", "\"kind\": \"pie\""), "The chart template is not readable"},
        {QByteArray(valid).replace("\"#ff3a00\"", "\"orange-ish\""), "The chart template is not readable"},
        {QByteArray(valid).replace("\"custom2\"", "\"custom7\""), "The chart template is not readable"},
    };
    for (const Case& c : cases) {
        // Every case starts from a full chart, so a loader that fills in fields before it meets
        // the error is caught by the last comparison.
        TChartTemplate chart = FullTemplate();
        QString error;
        EXPECT_FALSE(LoadChartTemplate(c.bytes, chart, &error)) << c.bytes.left(40).toStdString();
        EXPECT_TRUE(error.startsWith(QLatin1String(c.error))) << error.toStdString();
        EXPECT_TRUE(chart == FullTemplate()) << "half read: " << c.bytes.left(40).toStdString();
    }
}

}  // namespace
