// Stored charts rendered to JPEG: loading rules, sizes, linked charts, failures, and
// pictures asked for from many threads at once (all drawn on the main thread).
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QGraphicsScene>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QtCharts/QAbstractAxis>
#include <QtCharts/QLegendMarker>
#include <QtCharts/QChart>
#include <QtCharts/QDateTimeAxis>
#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "reportengine/charts/chart_drawing.h"
#include "reportengine/charts/chart_render.h"
#include "reportengine/charts/stored_chart.h"
#include "tests/reportengine/report_fixture.h"
#include "tests/support/chart_readability.h"
#include "tests/support/summer_time_zone.h"

namespace qorv::testing {
namespace {

// Keeps a picture for people to look at. A folder or file that cannot be written is passed over,
// so it does not fail the test.
void SaveScreenshot(const QByteArray& jpeg, const QString& name) {
    QDir().mkpath(QStringLiteral(QORV_SCREENSHOT_DIR));
    QFile file(QStringLiteral(QORV_SCREENSHOT_DIR "/") + name);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(jpeg);
    }
}

// A TDateTime counts days, so hours are fractions of one: Day(1, 12) is noon on 1 June 2024, half
// a day after Day(1).
TDateTime Day(int day, int hour = 0) {
    return EncodeDate(2024, 6, day) + EncodeTime(hour, 0, 0);
}

// Chart 10: series Level (query 1), Twice (query 2, bars) and Kept (bound to a query 3
// that does not exist, so it keeps its template points).
TChartTemplate StoredTemplate() {
    TChartTemplate chart;
    chart.Title = "Level";
    chart.Bottom.DateTime = true;
    chart.Bottom.LabelFormat = "dd'.'mm hh':'nn";
    TChartSeries level;
    level.Name = "Level";
    level.Color = QColor(0, 191, 255);
    level.LineWidth = 2;
    // The further series start as copies of Level, so a change to its line width reaches both, and
    // a change to its colour reaches Kept.
    TChartSeries twice = level;
    twice.Name = "Twice";
    twice.Kind = TSeriesKind::Bar;
    twice.Color = Qt::darkGreen;
    TChartSeries kept = level;
    kept.Name = "Kept";
    kept.Kind = TSeriesKind::Points;
    kept.Points = {{Day(1, 6), 5}, {Day(2), 6}};
    chart.Series = {level, twice, kept};
    chart.Lines = {TChartLine{"hiLine", "left", 4.5, QColor(255, 58, 0), 1, true}};
    return chart;
}

// Gives each test a database with 48 hourly rows, from 1 June 00:00 to 2 June 23:00, and helpers
// that store charts in it. The tests then load or render those charts by id, as a caller would.
class ChartRenderTest : public ReportDatabaseTest {
protected:
    void SetUp() override {
        ReportDatabaseTest::SetUp();
        for (int hour = 0; hour < 48; ++hour) {
            // Ids start at 1, so the row of hour h has id h + 1: a limit of id 40 ends at hour 39.
            // The values climb from 0 to 5.5 and start again every 12 hours.
            AddData(hour + 1, Day(1, 0) + hour / 24.0, (hour % 12) / 2.0, "x");
        }
    }

    // A linkId equal to id makes the chart use its own file and queries; another linkId borrows
    // those of that chart. The fixed period is in days, and 0 means none.
    void AddChart(int id, int linkId, int width, int height, const QByteArray& file, double fixedPeriod = 0) {
        Exec("INSERT INTO charts (CHARTID, LINKID, WIDTH, HEIGHT, FIXEDPERIOD, CHARTFILE) "
             "VALUES (:ID, :LINK, :W, :H, :FIXED, :FILE)",
             {{"ID", id}, {"LINK", linkId}, {"W", width}, {"H", height}, {"FIXED", fixedPeriod}, {"FILE", file}});
    }

    void AddStoredChart() {
        AddChart(10, 10, 640, 400, SaveChartTemplate(StoredTemplate()));
        // The first query is limited by the chart parameter MAXID and by the period, which the
        // loader fills in; the second depends on neither.
        const char* queries[] = {
            "SELECT T, V FROM RPTDATA WHERE ID <= :MAXID AND T >= :startOfPeriod AND T < :endOfPeriod ORDER BY T",
            "SELECT T, V FROM RPTDATA WHERE ID <= 3 ORDER BY T",
        };
        for (int i = 0; i < 2; ++i) {
            Exec("INSERT INTO chartqueries (CHARTID, QUERYID, QUERYDATA) VALUES (10, :Q, :SQL)",
                 {{"Q", i + 1}, {"SQL", QByteArray(queries[i])}});
        }
        // A chartseries row ties a series to a query by name, and the different case of "level"
        // and "TWICE" checks that the match ignores case. Query 3 gets no row in chartqueries.
        for (const auto& [name, query] : {std::pair{"level", 1}, {"TWICE", 2}, {"Kept", 3}}) {
            Exec("INSERT INTO chartseries (CHARTID, QUERYID, SERIESNAME) VALUES (10, :Q, :NAME)",
                 {{"Q", query}, {"NAME", name}});
        }
        AddParameter("chartparams", "CHARTID", 10, "MAXID", 3, "40");
    }

    // A file that is missing or cannot be decoded gives an invalid QSize, which equals none of the
    // expected sizes.
    static QSize DecodedSize(const QString& path) {
        QImage image;
        return image.load(path, "JPEG") ? image.size() : QSize();
    }
};

TEST_P(ChartRenderTest, StoredChartBecomesAJpegOfTheAskedSize) {
    AddStoredChart();
    QTemporaryDir folder;
    struct Case {
        int chartId, width, height;
        QSize size;
    } cases[] = {
        {10, 0, 0, {640, 400}},    // the stored size
        {10, 500, 0, {500, 400}},  // the stored height only
        {10, 320, 240, {320, 240}},
        {99, 300, 200, {300, 200}},  // no such chart: an empty chart
    };
    for (const Case& c : cases) {
        // The name holds just the asked width and height, so the cases need different sizes; two
        // alike would write to one file. The first case leaves chart0x0.jpg, which is opened again
        // below.
        const QString path = folder.filePath(QStringLiteral("chart%1x%2.jpg").arg(c.width).arg(c.height));
        ASSERT_TRUE(RenderChartToJpeg(db, 101, Day(1), Day(3), c.chartId, path, c.width, c.height))
            << db->LastError.toStdString();
        EXPECT_EQ(DecodedSize(path), c.size) << c.chartId << " " << c.width << "x" << c.height;
    }
    QFile file(folder.filePath("chart0x0.jpg"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // These two bytes open a JPEG file. Looking at them with peek leaves the position at the
    // start, so the readAll below still returns the whole picture.
    EXPECT_TRUE(file.peek(2) == "\xFF\xD8") << "a JPEG, not a bitmap under a .jpg name";
    SaveScreenshot(file.readAll(), QStringLiteral("stored_chart_%1.jpg").arg(IsPostgreSQL() ? "pg" : "sqlite"));
    // Chart id 0 is refused and creates no file, unlike the unknown id 99 above, which gives an
    // empty chart.
    EXPECT_FALSE(RenderChartToJpeg(db, 101, Day(1), Day(3), 0, folder.filePath("none.jpg"), 100, 100));
    EXPECT_FALSE(QFile::exists(folder.filePath("none.jpg")));
}

TEST_P(ChartRenderTest, QueriesFeedTheirSeriesAndOthersKeepTheirPoints) {
    AddStoredChart();
    TStoredChart stored;
    QString error;
    // The period starts at noon, so it cuts the first 12 rows from the query that uses it.
    ASSERT_TRUE(LoadStoredChart(db, 10, 101, Day(1, 12), Day(3), 0, 0, stored, error)) << error.toStdString();
    ASSERT_EQ(stored.Chart.Series.size(), 3);
    // Hours 12 .. 39 of the period up to id 40.
    EXPECT_EQ(stored.Chart.Series[0].Points.size(), 28);
    EXPECT_DOUBLE_EQ(stored.Chart.Series[0].Points.first().X, Day(1, 12));
    // This query names no period, so ids 1 to 3 arrive although their times lie before the start.
    EXPECT_EQ(stored.Chart.Series[1].Points.size(), 3);
    EXPECT_TRUE(stored.Chart.Series[2].Points == StoredTemplate().Series[2].Points);
}

TEST_P(ChartRenderTest, PicturesKeepAFewPointsPerPixelColumnViewsEveryPoint) {
    AddChart(40, 40, 10, 10, SaveChartTemplate(StoredTemplate()));
    Exec("INSERT INTO chartqueries (CHARTID, QUERYID, QUERYDATA) VALUES (40, 1, :SQL)",
         {{"SQL", QByteArray("SELECT T, V FROM RPTDATA WHERE T >= :startOfPeriod AND T < :endOfPeriod ORDER BY T")}});
    Exec("INSERT INTO chartseries (CHARTID, QUERYID, SERIESNAME) VALUES (40, 1, 'Level')");
    db->BeginTrans();
    for (int i = 0; i < 400; ++i) {
        // The 400 rows lie 7.2 minutes apart, shifted by half a step so that none falls on the
        // time of an hourly row. Their values stay within 0 to 6 except for one peak of 99 and one
        // of -99.
        AddData(100 + i, Day(1) + (i + 0.5) / 200.0, i == 123 ? 99 : i == 321 ? -99 : i % 7, "x");
    }
    db->CommitTrans();
    TStoredChart stored;
    QString error;
    ASSERT_TRUE(LoadStoredChart(db, 40, 101, Day(1), Day(3), 0, 0, stored, error)) << error.toStdString();
    // Without the last argument each row is kept: the 48 hourly ones and these 400.
    EXPECT_EQ(stored.Chart.Series[0].Points.size(), 448);
    ASSERT_TRUE(LoadStoredChart(db, 40, 101, Day(1), Day(3), 0, 0, stored, error, true)) << error.toStdString();
    const QList<TChartPoint>& points = stored.Chart.Series[0].Points;
    // Ten pixels: twenty columns of four points at most.
    EXPECT_LE(points.size(), 80);
    const auto has = [&points](double y) {
        return std::any_of(points.begin(), points.end(), [y](const TChartPoint& p) { return p.Y == y; });
    };
    // Thinning must keep the extremes of a column. Taking each n-th row would also meet the limit
    // of 80, but could lose a single peak.
    EXPECT_TRUE(has(99) && has(-99));
}

// A picture's queries are read at the same time on connections of their own: the same
// points as read in turn (inside a transaction they are), and a failing query keeps the
// series before it filled and those after it as they were.
TEST_P(ChartRenderTest, PictureQueriesReadSideBySideGiveWhatReadingInTurnGives) {
    TChartTemplate chart = StoredTemplate();
    chart.Series.append(chart.Series[0]);
    chart.Series[3].Name = "Fourth";
    // The template points are cleared, so any point found later came from a query and a series
    // that was not filled shows up as empty.
    for (TChartSeries& series : chart.Series) series.Points.clear();
    AddChart(50, 50, 200, 100, SaveChartTemplate(chart));
    // The third query starts with blanks and a lower-case keyword, which must not change what it
    // returns.
    const char* queries[] = {
        "SELECT T, V FROM RPTDATA WHERE T >= :startOfPeriod AND T < :endOfPeriod ORDER BY T",
        "SELECT T, V * 2 FROM RPTDATA WHERE ID > 10 ORDER BY T",
        "  select T, V FROM RPTDATA WHERE ID <= 5 ORDER BY T",
        "SELECT T, V + 1 FROM RPTDATA ORDER BY T",
    };
    for (int i = 0; i < 4; ++i) {
        Exec("INSERT INTO chartqueries (CHARTID, QUERYID, QUERYDATA) VALUES (50, :Q, :SQL)",
             {{"Q", i + 1}, {"SQL", QByteArray(queries[i])}});
        Exec("INSERT INTO chartseries (CHARTID, QUERYID, SERIESNAME) VALUES (50, :Q, :NAME)",
             {{"Q", i + 1}, {"NAME", chart.Series[i].Name}});
    }
    TStoredChart inTurn, sideBySide;
    QString error;
    // The open transaction makes this load read its queries in turn on db. The chart and its rows
    // were stored before it began, so the second load finds the same data on its other
    // connections.
    db->BeginTrans();
    ASSERT_TRUE(LoadStoredChart(db, 50, 101, Day(1), Day(3), 0, 0, inTurn, error, true)) << error.toStdString();
    db->CommitTrans();
    ASSERT_TRUE(LoadStoredChart(db, 50, 101, Day(1), Day(3), 0, 0, sideBySide, error, true)) << error.toStdString();
    ASSERT_EQ(sideBySide.Chart.Series.size(), 4);
    for (int i = 0; i < 4; ++i) {
        // Checked first, because two empty lists would also compare as equal.
        EXPECT_FALSE(sideBySide.Chart.Series[i].Points.isEmpty()) << i;
        EXPECT_TRUE(sideBySide.Chart.Series[i].Points == inTurn.Chart.Series[i].Points) << i;
    }

    Exec("UPDATE chartqueries SET QUERYDATA=:SQL WHERE CHARTID=50 AND QUERYID=2",
         {{"SQL", QByteArray("SELECT NOSUCHCOLUMN FROM RPTDATA")}});
    TStoredChart failed;
    EXPECT_FALSE(LoadStoredChart(db, 50, 101, Day(1), Day(3), 0, 0, failed, error, true));
    EXPECT_TRUE(error.contains(QLatin1String("Chart 50: "))) << error.toStdString();
    EXPECT_TRUE(failed.Chart.Series[0].Points == inTurn.Chart.Series[0].Points);
    // Queries 3 and 4 still work, yet their series stay empty: results count in query order up to
    // the first failure, whichever query finishes first.
    for (int i = 1; i < 4; ++i) EXPECT_TRUE(failed.Chart.Series[i].Points.isEmpty()) << i;
}

TEST_P(ChartRenderTest, LinkedChartUsesTheTemplatesQueriesWithItsOwnSizeAndValues) {
    AddStoredChart();
    // These bytes are no chart template, so a successful load shows that the file of chart 10 was
    // read instead.
    AddChart(11, 10, 300, 150, QByteArray("ignored: the template's file is used"));
    // The linked chart's own MAXID replaces the 40 of chart 10. Ids 1 to 20 lie inside the period,
    // hence 20 points.
    AddParameter("chartparams", "CHARTID", 11, "MAXID", 3, "20");
    TStoredChart stored;
    QString error;
    ASSERT_TRUE(LoadStoredChart(db, 11, 101, Day(1), Day(3), 0, 0, stored, error)) << error.toStdString();
    EXPECT_EQ(QSize(stored.Width, stored.Height), QSize(300, 150));
    EXPECT_EQ(stored.Chart.Title, "Level");
    EXPECT_EQ(stored.Chart.Series[0].Points.size(), 20);

    AddChart(12, 77, 200, 100, QByteArray());  // its template is missing: an empty chart
    // The same object still holds chart 11, so the comparison with an empty template also shows
    // that a load clears what was there before.
    ASSERT_TRUE(LoadStoredChart(db, 12, 101, Day(1), Day(3), 0, 0, stored, error)) << error.toStdString();
    EXPECT_TRUE(stored.Found && stored.Chart == TChartTemplate());
    EXPECT_EQ(QSize(stored.Width, stored.Height), QSize(200, 100));
}

TEST_P(ChartRenderTest, FixedPeriodShowsTheLastDaysWhateverThePeriodGiven) {
    // A fixed period of 1.5 days is 36 hours, counted back from the present.
    AddChart(20, 20, 300, 200, SaveChartTemplate(StoredTemplate()), 1.5);
    Exec("INSERT INTO chartqueries (CHARTID, QUERYID, QUERYDATA) VALUES (20, 1, :SQL)",
         {{"SQL", QByteArray("SELECT T, V FROM RPTDATA WHERE T >= :startOfPeriod AND T < :endOfPeriod")}});
    Exec("INSERT INTO chartseries (CHARTID, QUERYID, SERIESNAME) VALUES (20, 1, 'Level')");
    const TDateTime now = Now();
    // One row lies 6 hours inside the 36-hour limit and one 4 hours outside it, so the time that
    // passes until the load does not matter. Had the given period of June 2024 been used, the 48
    // hourly rows would have come back instead.
    AddData(1001, now - 30.0 / 24, 1, "inside the last 36 hours");
    AddData(1002, now - 40.0 / 24, 2, "before them");
    TStoredChart stored;
    QString error;
    ASSERT_TRUE(LoadStoredChart(db, 20, 101, Day(1), Day(3), 0, 0, stored, error)) << error.toStdString();
    ASSERT_EQ(stored.Chart.Series[0].Points.size(), 1);
    EXPECT_EQ(stored.Chart.Series[0].Points[0].Y, 1);
}

TEST_P(ChartRenderTest, FailuresAreReportedAndLeaveNoPicture) {
    QTemporaryDir folder;
    const QString path = folder.filePath("chart.jpg");
    QFile before(path);
    ASSERT_TRUE(before.open(QIODevice::WriteOnly));
    // An earlier picture stands at the target path, so the test can see whether a failed rendering
    // touches it.
    before.write("old picture");
    before.close();
    // The length is passed because the data is binary: 4 + 1 + 8 bytes make 13.
    AddChart(30, 30, 300, 200, QByteArray("TPF0\x08TDBChart", 13));
    AddChart(31, 31, 300, 200, QByteArray());
    // No series is tied to this query, and its failure must be reported all the same.
    Exec("INSERT INTO chartqueries (CHARTID, QUERYID, QUERYDATA) VALUES (31, 1, :SQL)",
         {{"SQL", QByteArray("SELECT NOSUCHCOLUMN FROM RPTDATA")}});
    struct Case {
        int chartId;
        const char* reason;
    } cases[] = {{30, kOldChartTemplateMessage}, {31, "Chart 31: "}};
    for (const Case& c : cases) {
        // Cleared so that the message of the previous case cannot satisfy this one.
        db->LastError.clear();
        EXPECT_FALSE(RenderChartToJpeg(db, 101, Day(1), Day(3), c.chartId, path, 0, 0));
        EXPECT_TRUE(db->LastError.contains(QLatin1String(c.reason))) << db->LastError.toStdString();
        QFile after(path);
        ASSERT_TRUE(after.open(QIODevice::ReadOnly));
        EXPECT_EQ(after.readAll(), "old picture");
    }
}

// The TEST_P bodies above run just through this instantiation, which supplies the database
// parameter.
QORV_INSTANTIATE_DATABASE_TEST(ChartRenderTest);

TEST(ChartJpegTest, PicturesAskedFromEightThreadsAreDrawnOnTheMainThread) {
    TChartTemplate chart = StoredTemplate();
    chart.Series[0].Points = {{Day(1), 1}, {Day(1, 6), 3}, {Day(1, 12), 2}};
    std::atomic<int> finished{0};
    // Each thread writes to its own element, and the vectors keep their size while the threads
    // run, so no lock is needed.
    std::vector<QSize> sizes(8);
    std::vector<QString> errors(8);
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        // The index is captured by value, since the loop variable moves on while the thread runs.
        threads.emplace_back([&, i] {
            QByteArray jpeg;
            for (int round = 0; round < 3 && errors[i].isEmpty(); ++round) {
                if (!RenderChartJpeg(chart, 200 + i, 100 + i, jpeg, errors[i], 20000)) {
                    break;
                }
                // Each thread asks for a size of its own, from 200x100 to 207x107, so a picture
                // handed to the wrong thread would be noticed.
                sizes[i] = QImage::fromData(jpeg, "JPEG").size();
            }
            // Counted after a failure as well, because the main thread's loop waits for eight.
            ++finished;
        });
    }
    // The main thread serves the drawings while the threads wait for them.
    for (int spins = 0; finished < 8 && spins < 30000; ++spins) {
        // The drawings are queued for this thread's event loop. Joining the threads without
        // serving events would leave both sides waiting until the calls time out.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (int i = 0; i < 8; ++i) {
        EXPECT_TRUE(errors[i].isEmpty()) << errors[i].toStdString();
        EXPECT_EQ(sizes[i], QSize(200 + i, 100 + i));
    }
}

TEST(ChartJpegTest, BusyMainThreadEndsTheWaitWithAnError) {
    QByteArray jpeg;
    QString error;
    // Starts as true, so the false expected below must come from the call.
    bool ok = true;
    std::thread caller([&] { ok = RenderChartJpeg(TChartTemplate(), 100, 100, jpeg, error, 100); });
    caller.join();  // the main thread does not serve events meanwhile
    EXPECT_FALSE(ok);
    EXPECT_TRUE(error.contains("not drawn within")) << error.toStdString();
    // Empties the queue inside this test, so the leftover request does not reach a later one.
    QCoreApplication::processEvents();  // the abandoned drawing is skipped
}

TEST(ChartJpegTest, PlayerTemplateDrawsTwoWindows) {
    QFile file(QStringLiteral(QORV_SOURCE_DIR "/reportengine/charts/templates/player.tee"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    TChartTemplate chart;
    ASSERT_TRUE(LoadChartTemplate(file.readAll(), chart));
    const char* axes[] = {"custom0", "custom1", "custom2", "custom3"};
    for (int i = 0; i < 4; ++i) {
        TChartSeries series;
        // Series and axis share a name. The first two axes go with the top time axis and the last
        // two with the bottom one, which gives the two windows.
        series.Name = axes[i];
        series.VerticalAxis = axes[i];
        series.HorizontalAxis = i < 2 ? "top" : "bottom";
        series.Color = chart.Custom[i].TitleColor;
        series.Stairs = i == 1;
        series.Kind = i == 3 ? TSeriesKind::Bar : TSeriesKind::Line;
        for (int hour = 0; hour < 24; ++hour) {
            // The factor i + 1 gives each series a different pattern, with values from 0 to 6.
            series.Points.append({Day(1, hour), (hour * (i + 1)) % 7});
        }
        chart.Custom[i].Visible = true;
        chart.Custom[i].Title = QStringLiteral("Tag %1").arg(i);
        chart.Series.append(series);
    }
    chart.Top.Visible = chart.Bottom.Visible = true;
    QByteArray jpeg;
    QString error;
    // This call comes from the main thread itself with no event loop running, so the picture has
    // to be drawn directly instead of being queued and waited for.
    ASSERT_TRUE(RenderChartJpeg(chart, 800, 600, jpeg, error)) << error.toStdString();
    EXPECT_EQ(QImage::fromData(jpeg, "JPEG").size(), QSize(800, 600));
    SaveScreenshot(jpeg, "player_template.jpg");
}

// Axes over overlapping parts of the height share a plot (one would hide the other);
// axes over parts that only touch get one plot each, above each other.
TEST(ChartJpegTest, AxesOfOverlappingSpansShareOnePlot) {
    // Positions are percentages of the chart height, counted from the top. Spans that overlap are
    // merged, and a single plot takes the full height, so 1 to 100 becomes 0 to 100. Separate
    // plots come in order of their start, not of their series: in the last case the custom axis at
    // 1 to 47 comes before the left one at 53 to 99.
    const struct {
        const char* trace;
        double leftStart, leftEnd, customStart, customEnd;
        QList<QPair<double, double>> plots;
        QList<int> seriesPerPlot;
    } cases[] = {
        {"overlapping", 1, 100, 1, 99, {{0, 100}}, {2}},  // one plot fills the chart
        {"inside", 1, 100, 53, 99, {{0, 100}}, {2}},
        {"touching", 0, 50, 50, 100, {{0, 50}, {50, 100}}, {1, 1}},
        {"apart", 53, 99, 1, 47, {{1, 47}, {53, 99}}, {1, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.trace);
        TChartTemplate chart;
        chart.Left.StartPosition = c.leftStart;
        chart.Left.EndPosition = c.leftEnd;
        chart.Custom[1].StartPosition = c.customStart;
        chart.Custom[1].EndPosition = c.customEnd;
        chart.Custom[1].RightSide = true;
        for (const char* axis : {"left", "custom1"}) {
            TChartSeries series;
            series.VerticalAxis = QLatin1String(axis);
            series.Points = {{1, 1}, {2, 2}};
            chart.Series.append(series);
        }
        const QList<TChartPane> panes = MakeChartPanes(chart);
        QList<QPair<double, double>> plots;
        QList<int> seriesPerPlot;
        for (const TChartPane& pane : panes) {
            plots.append({pane.start, pane.end});
            seriesPerPlot.append(static_cast<int>(pane.chart->series().size()));
            // The caller owns the charts that MakeChartPanes returns. The series are counted
            // before this, as they go with their chart.
            delete pane.chart;
        }
        EXPECT_EQ(plots, c.plots);
        EXPECT_EQ(seriesPerPlot, c.seriesPerPlot);
    }
}

// Two windows whose value labels differ in width still put their time axes in line.
TEST(ChartJpegTest, PlotsAboveEachOtherLineUp) {
    TChartTemplate chart;
    chart.Left.EndPosition = 47;
    chart.Custom[0].StartPosition = 53;
    const struct {
        const char* axis;
        double value;
    } drawn[] = {{"left", 1.5}, {"custom0", 123456789.0}};
    for (const auto& d : drawn) {
        TChartSeries series;
        series.VerticalAxis = QLatin1String(d.axis);
        // The nine-digit values need much wider labels than 1.5 does, which pushes the left edges
        // of the two plots apart.
        series.Points = {{0, d.value}, {10, d.value * 2}};
        chart.Series.append(series);
    }
    const QList<TChartPane> panes = MakeChartPanes(chart);
    ASSERT_EQ(panes.size(), 2);
    QGraphicsScene scene;
    for (const TChartPane& pane : panes) {
        // The scene takes ownership of the chart, so there is no delete in this test.
        scene.addItem(pane.chart);
        // The scene stands for a picture 400 high, so each percent is 4 units: the plot that ends
        // at 47 is 188 high and the one that starts at 53 begins at 212.
        pane.chart->setGeometry(QRectF(0, 4 * pane.start, 400, 4 * (pane.end - pane.start)));
    }
    // Qt lays the charts out through posted events. Sending them now is what makes plotArea valid
    // before it is compared and aligned.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    // The edges must differ at first, otherwise the checks after AlignPlotAreas would prove
    // nothing.
    ASSERT_NE(panes[0].chart->plotArea().left(), panes[1].chart->plotArea().left());
    AlignPlotAreas(panes);
    EXPECT_EQ(panes[0].chart->plotArea().left(), panes[1].chart->plotArea().left());
    EXPECT_EQ(panes[0].chart->plotArea().right(), panes[1].chart->plotArea().right());
}

// A week of data, 11 to 18 December, drawn for 11 to 19 December in two plots above each
// other, the top one with a right axis: at every size the time axis runs 11 to 19 and
// both plots have the same width, so times read off the shared labels are right.
TEST(ChartJpegTest, StackedPlotsShareOneWidthAndTheTimeAxisKeepsToTheData) {
    const qorv::testing::TSummerTimeZone zone;
    TChartTemplate chart;
    chart.Bottom.DateTime = true;
    chart.Left.EndPosition = 47;
    chart.Right.EndPosition = 47;
    chart.Custom[0].StartPosition = 53;
    const TDateTime first = EncodeDate(2026, 12, 11);
    for (const char* axis : {"left", "right", "custom0"}) {
        TChartSeries series;
        series.Name = QLatin1String(axis);
        series.VerticalAxis = QLatin1String(axis);
        for (int hour = 0; hour < 8 * 24; hour += 3) {
            // One point each 3 hours makes 64, the last on 18 December at 21:00, so the axis
            // rounds up to midnight on the 19th. The right axis gets values from 1000 up, whose
            // wider labels would narrow its plot if the two were not aligned.
            series.Points.append({first + hour / 24.0, QLatin1String(axis) == "right" ? 1000.0 + hour : hour % 50});
        }
        chart.Series.append(series);
    }
    for (const QSize size : {QSize(320, 240), QSize(600, 480), QSize(900, 600)}) {
        SCOPED_TRACE(size.width());
        // The scene is declared before the panes and holds their charts, so they stay valid for
        // the checks in this round.
        QGraphicsScene scene;
        const QList<TChartPane> panes = LayOutChart(chart, size.width(), size.height(), scene);
        ASSERT_EQ(panes.size(), 2);
        EXPECT_EQ(panes[0].chart->plotArea().left(), panes[1].chart->plotArea().left());
        EXPECT_EQ(panes[0].chart->plotArea().right(), panes[1].chart->plotArea().right());
        for (const TChartPane& pane : panes) {
            for (QAbstractAxis* axis : pane.chart->axes(Qt::Horizontal)) {
                const auto* dates = qobject_cast<QDateTimeAxis*>(axis);
                ASSERT_NE(dates, nullptr);
                EXPECT_EQ(dates->min(), QDateTime(QDate(2026, 12, 11), QTime(0, 0)));
                EXPECT_EQ(dates->max(), QDateTime(QDate(2026, 12, 19), QTime(0, 0)));
            }
        }
        const TChartReadability seen =
            ReadabilityOf(chart, size.width(), size.height(), QStringLiteral("stacked_week"));
        // An empty list means that no axis label had to be cut short at this size.
        EXPECT_EQ(seen.elided, QStringList());
    }
}

// A template that cannot be opened gives a default chart; the failure is not reported here.
TChartTemplate WebTemplate(const char* name) {
    QFile file(QStringLiteral(QORV_SOURCE_DIR "/reportengine/charts/templates/%1.tee").arg(QLatin1String(name)));
    TChartTemplate chart;
    if (file.open(QIODevice::ReadOnly)) {
        LoadChartTemplate(file.readAll(), chart);
    }
    return chart;
}

// The web server's pictures as it fills its templates: a tag's trend over two days with
// its range fixed, the light form, and the player's two windows of two tags each.
QList<QPair<QString, TChartTemplate>> WebDefaultCharts() {
    QList<QPair<QString, TChartTemplate>> charts;
    for (const char* name : {"trend", "trend_fb"}) {
        TChartTemplate chart = WebTemplate(name);
        TChartSeries series;
        series.Name = "trend";
        series.Title = "Flow rate in the north inlet (m3/h)";
        series.LineWidth = 2;
        for (int hour = 0; hour < 48; ++hour) {
            // The values run from 1000 to 1075, well inside the fixed maximum of 2000 set below.
            series.Points.append({Day(1, 0) + hour / 24.0, 1000 + (hour % 7) * 12.5});
        }
        chart.Series.append(series);
        chart.Title = "Plant North";
        chart.SubTitle = "Locations\\Region West";
        chart.Left.Title = series.Title;
        // Automatic scaling is turned off so that the limits set next hold. The left minimum stays
        // as the template has it.
        chart.Left.Automatic = chart.Bottom.Automatic = false;
        chart.Left.Maximum = 2000;
        chart.Bottom.Minimum = Day(1);
        chart.Bottom.Maximum = Day(3);
        charts.append({QLatin1String(name), chart});
    }
    TChartTemplate player = WebTemplate("player");
    const char* axes[] = {"custom0", "custom1", "custom2", "custom3"};
    for (int i = 0; i < 4; ++i) {
        TChartSeries series;
        series.Name = axes[i];
        series.VerticalAxis = axes[i];
        series.HorizontalAxis = i < 2 ? "top" : "bottom";
        for (int hour = 0; hour < 24; ++hour) {
            // Values up to 7500 give the labels four digits, a harder test for narrow pictures
            // than small numbers.
            series.Points.append({Day(1, hour), 1250.0 * ((hour * (i + 1)) % 7)});
        }
        player.Custom[i].Visible = true;
        player.Custom[i].Title = QStringLiteral("Level %1 (m)").arg(i);
        player.Series.append(series);
    }
    player.Top.Visible = player.Bottom.Visible = true;
    charts.append({QStringLiteral("player"), player});
    return charts;
}

// Small pictures get smaller fonts, fewer ticks and a bounded legend, so no axis label
// is cut short and every plot keeps a usable height.
TEST(ChartJpegTest, WebDefaultPicturesShowTheirAxisLabelsFromTheSmallestSizeUp) {
    for (const auto& [name, chart] : WebDefaultCharts()) {
        for (const QSize size : {QSize(320, 240), QSize(600, 480), QSize(900, 600)}) {
            SCOPED_TRACE(name.toStdString() + " " + std::to_string(size.width()));
            const TChartReadability seen =
                ReadabilityOf(chart, size.width(), size.height(), QStringLiteral("web_default_") + name);
            EXPECT_EQ(seen.elided, QStringList());
            // The limit grows with the picture: 60 at 320x240, 120 at 600x480 and 150 at 900x600.
            // Both windows of the player have to reach it.
            EXPECT_GE(seen.smallestPlotHeight, size.height() / 4.0);
            // Guards the check for cut labels, which a picture that simply left its labels out
            // would also pass.
            EXPECT_GT(seen.shownTexts, 8);
        }
    }
}

TEST(ChartJpegTest, MultiLineLabelsBreakAtBlanksOutsideQuotes) {
    // A blank outside quotes becomes a line break and one inside quotes stays, as in ' at '.
    // Minutes change from nn to mm and month names from mmm to MMM. Literals next to a break are
    // joined into one quoted text, because Qt reads two quotes in a row as a quote character.
    const struct {
        const char* system;
        const char* qt;
        const char* label;  // 17 December 2026, 08:05
    } cases[] = {
        {"hh':'nn d'-'mmm'-'yy", "hh':'mm'<br>'d'-'MMM'-'yy", "08:05<br>17-Dec-26"},
        {"hh':'nn' at 'dd", "hh':'mm' at 'dd", "08:05 at 17"},
        {"dd  hh", "dd'<br><br>'hh", "17<br><br>08"},
        {"dd'.' 'x'hh", "dd'.<br>x'hh", "17.<br>x08"},  // quoted texts beside the break
    };
    const QDateTime when(QDate(2026, 12, 17), QTime(8, 5));
    for (const auto& c : cases) {
        const QString format = ToQtMultiLineDateTimeFormat(QLatin1String(c.system));
        EXPECT_EQ(format, QLatin1String(c.qt)) << c.system;
        // Formatting a real time shows that Qt reads the converted text as intended, which
        // comparing the format strings alone would not.
        EXPECT_EQ(when.toString(format), QLatin1String(c.label)) << c.system;
    }
}

// Qt Charts shows titles and legend entries as rich text: a name from the database
// with markup in it still shows as typed.
TEST(ChartJpegTest, NamesWithMarkupShowAsTypedInTitlesAndLegend) {
    const QString name = QStringLiteral("Res \"East\" <b>&</b>");
    // Reads the text as rich text and returns what a viewer would see. Without escaping, the tags
    // would vanish and the name would come back as Res "East" &, so the comparisons below would
    // fail.
    const auto shown = [](const QString& richText) {
        QTextDocument document;
        document.setHtml(richText);
        return document.toPlainText();
    };
    TChartTemplate chart;
    chart.Title = name;
    chart.Left.Title = name;
    chart.Left.Visible = true;
    TChartSeries series;
    series.Title = name;
    series.Points = {{1, 1}, {2, 2}};
    chart.Series.append(series);
    const QList<TChartPane> panes = MakeChartPanes(chart);
    ASSERT_EQ(panes.size(), 1);
    QChart* drawn = panes[0].chart;
    EXPECT_EQ(shown(drawn->title()), name);
    // The single series must give a single legend entry, whose text comes from the series title;
    // its name is left unset here.
    ASSERT_EQ(drawn->legend()->markers().size(), 1);
    EXPECT_EQ(shown(drawn->legend()->markers()[0]->label()), name);
    ASSERT_FALSE(drawn->axes(Qt::Vertical).isEmpty());
    EXPECT_EQ(shown(drawn->axes(Qt::Vertical)[0]->titleText()), name);
    // The chart was not added to a scene, so it is deleted here.
    delete drawn;
}

}  // namespace
}  // namespace qorv::testing
