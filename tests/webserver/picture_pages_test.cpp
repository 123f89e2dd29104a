// The chart, player and trend pages: their pictures as JPEG of the asked size, the
// empty pictures for missing charts and rights, the bounds on sizes and periods, the
// failure log, and many pictures at once.
#include <gtest/gtest.h>

#include <unistd.h>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "datastore/common/program_names.h"
#include "datastore/common/utilities.h"
#include "datastore/sql/stored_run_bounds.h"
#include "platform/ini_file.h"
#include "reportengine/charts/chart_render.h"
#include "tests/support/hostile_queries.h"
#include "tests/support/loopback_ports.h"
#include "tests/webserver/picture_fixture.h"
#include "webserver/core/web_dates.h"
#include "webserver/core/web_server_core.h"
#include "webserver/core/web_settings.h"
#include "webserver/pages/picture_params.h"
#include "webserver/pages/player_page.h"
#include "webserver/pages/trend_page.h"
#include "webserver/pages/web_pages.h"

using namespace qorv::testing;

namespace {

// Half past midnight of the day before the change to summer time in Berlin.
const TDateTime kBase = EncodeDate(2024, 3, 30) + 1.0 / 48;

// PostgreSQL: the other sessions of the test's database busy with the stuck chart query.
const char* const kStuckQuerySessions =
    "pg_stat_activity WHERE datname=current_database() AND state<>'idle' AND query LIKE '%pg_sleep(100000)%' "
    "AND "
    "pid<>pg_backend_pid()";

class PictureTest : public PicturePagesTest {
protected:
    void SetUp() override {
        PicturePagesTest::SetUp();
        AddTag({1001, 101, "Temp", 0, 0, 100, 5, 10, 90, 95});
        AddTag({1002, 101, "Evil\"</script><b>", 2});
        AddTag({1003, 101, "Hidden", 0, 0, 100, 0, 0, 100, 100, 0x777});  // not for administrators
        AddTag({1004, 101, "Counter", 3, 0, 100, 0, 0, 100, 100, 0xFFF, ""});
        AddTag({2001, 102, "Foreign"});
        // Hourly values over the change to summer time; every other one below the range.
        const TDateTime now = Now();
        for (int i = 0; i < 48; ++i) {
            AddValue(1001, kBase + i / 24.0, i % 2 ? -5 : 50);
            AddValue(1004, now - i / 24.0, i);
        }
        // Chart 10: the stored size 640x400 is never used by the web server.
        TChartTemplate chart;
        chart.LegendVisible = false;
        TChartSeries series;
        series.Name = "Level";
        chart.Series = {series};
        chart.Bottom.DateTime = true;
        AddChart(10, 0xFFF, 0, SaveChartTemplate(chart));
        AddChart(11, 0xFF7, 0, SaveChartTemplate(chart));  // hidden from administrators
        AddChart(12, 0xFFF, 1, SaveChartTemplate(chart));  // the last day, whatever the period
        AddChart(14, 0xFFF, 0, QByteArray("TPF0\x08TDBChart", 13));  // an old binary template
        MakeDispatcher();
        properties->MaxPictureSize = 700;
        pool->SetWaitLimit(std::chrono::seconds(60));
        RegisterWebPages(*dispatcher);
        StartServer();
        ASSERT_TRUE(admin.LogIn("ADMINISTRATOR", kAdminPassword));
    }

    void AddChart(int id, int right, double fixedPeriod, const QByteArray& file) {
        Exec("INSERT INTO charts (CHARTID, LOCID, LINKID, WIDTH, HEIGHT, FIXEDPERIOD, DISPLAYRIGHT, CHARTFILE) "
             "VALUES (:ID, 101, :ID, 640, 400, :FIXED, :RIGHT, :FILE)",
             {{"ID", id}, {"FIXED", fixedPeriod}, {"RIGHT", right}, {"FILE", file}});
        Exec("INSERT INTO chartqueries (CHARTID, QUERYID, QUERYDATA) VALUES (:ID, 1, :SQL)",
             {{"ID", id},
              {"SQL", QByteArray("SELECT TIMEOFMEASUREMENT, MEASUREDVALUE FROM measurements WHERE TAGID=1004 "
                                 "AND TIMEOFMEASUREMENT>=:startOfPeriod AND TIMEOFMEASUREMENT<:endOfPeriod")}});
        Exec("INSERT INTO chartseries (CHARTID, QUERYID, SERIESNAME) VALUES (:ID, 1, 'Level')", {{"ID", id}});
    }

    // Chart 10 with the query `sql`, asked for by `path`: expects 500 and gives the log.
    QString FailedChartLog(const QString& sql, const std::string& path) {
        Exec("UPDATE chartqueries SET QUERYDATA=:SQL WHERE CHARTID=10", {{"SQL", sql.toUtf8()}});
        QFile::remove(WebServerLogFile());
        auto result = Fetch(admin, path);
        EXPECT_TRUE(result && result->status == 500);
        QFile log(WebServerLogFile());
        EXPECT_TRUE(log.open(QIODevice::ReadOnly));
        return QString::fromUtf8(log.readAll());
    }

    // Chart 10 with a query that never gives a row.
    void StoreStuckChartQuery() {
        Exec("UPDATE chartqueries SET QUERYDATA=:SQL WHERE CHARTID=10",
             {{"SQL", BoundBreakers(IsPostgreSQL()).first().sql.toUtf8()}});
    }

    static QImage Blank(int width, int height) {
        QByteArray jpeg;
        QString error;
        EXPECT_TRUE(RenderChartJpeg(TChartTemplate(), width, height, jpeg, error)) << error.toStdString();
        return QImage::fromData(jpeg, "JPEG");
    }

    // PostgreSQL: sessions running the stuck query; waits up to 10 s for them to go (a
    // closed connection's server process ends a moment later).
    int SessionsLeftRunningTheStuckQuery() {
        QElapsedTimer clock;
        clock.start();
        while (CountRows(kStuckQuerySessions) > 0 && clock.elapsed() < 10000)
            QThread::msleep(20);
        return CountRows(kStuckQuerySessions);
    }

    Browser admin = NewBrowser();
};

TEST_P(PictureTest, ChartPageEmbedsThePictureWithItsOwnParametersEscaped) {
    auto page = admin.Get("/chart.htm?itemid=7&width=300&height=200");
    ASSERT_EQ(page->status, 200);
    EXPECT_EQ(page->body, "<html><head><link rel=\"stylesheet\" type=\"text/css\" href=\"content.css\"></head>\r\n"
                          "<body><img src=\"chart.jpg?itemid=7&amp;width=300&amp;height=200\"/></body></html>");
    page = admin.Get("/chart.htm?width=300");
    EXPECT_EQ(page->body, "<html><head><link rel=\"stylesheet\" type=\"text/css\" href=\"content.css\"></head>"
                          "<body></body></html>");
    // A parameter text that would close the attribute stays inside it.
    const std::string reply = RawRequest("127.0.0.1", port,
                                         "GET /chart.htm?itemid=7&x=\"><script>alert(1)</script> HTTP/1.1\r\n"
                                         "Host: x\r\nConnection: close\r\nCookie: " +
                                             std::string(TSessionManager::kCookieName) + "=" + admin.cookie + "\r\n\r\n");
    EXPECT_NE(reply.find("chart.jpg?itemid=7&amp;x=&quot;&gt;&lt;script&gt;"), std::string::npos) << reply;
    EXPECT_EQ(reply.find("<script>"), std::string::npos);
}

TEST_P(PictureTest, ChartPicturesHaveTheAskedSizeAndMissingChartsOrRightsAreEmpty) {
    const QImage blank = Blank(300, 200);
    struct Case {
        const char* query;
        QSize size;
        bool empty;
    } cases[] = {
        {"itemid=10", {600, 480}, false},  // the request's default size, not the stored one
        {"itemid=10&width=300&height=200", {300, 200}, false},
        {"itemid=99&width=300&height=200", {300, 200}, true},    // no such chart
        {"itemid=11&width=300&height=200", {300, 200}, true},    // no right on it
        {"itemid=10&width=100000&height=abc", {700, 480}, false},  // bounded by MaxPictureSize
    };
    for (const Case& c : cases) {
        auto result = Fetch(admin, std::string("/chart.jpg?") + c.query);
        ASSERT_TRUE(result) << c.query;
        EXPECT_EQ(result->status, 200) << c.query;
        EXPECT_EQ(result->get_header_value("Content-Type"), "image/jpeg") << c.query;
        const QImage picture = Picture(result);
        EXPECT_EQ(picture.size(), c.size) << c.query;
        if (c.size == blank.size()) {
            EXPECT_EQ(picture == blank, c.empty) << c.query;
        }
    }
    auto none = Fetch(admin, "/chart.jpg?width=300");
    EXPECT_EQ(none->status, 200);
    EXPECT_TRUE(none->body.empty());
}

TEST_P(PictureTest, FixedPeriodWinsOverSopAndEop) {
    // Chart 10 shows nothing in 2001; chart 12 shows its last day whatever was asked.
    const std::string old = "&width=300&height=200&sop=20010101000000&eop=20010201000000";
    const QImage asked = Picture(Fetch(admin, "/chart.jpg?itemid=10" + old));
    const QImage fixed = Picture(Fetch(admin, "/chart.jpg?itemid=12" + old));
    ASSERT_EQ(fixed.size(), QSize(300, 200));
    EXPECT_NE(asked, fixed);
    const QImage recent = Picture(Fetch(admin, "/chart.jpg?itemid=10&width=300&height=200&sop=" +
                                                   FormatDateTime("yyyymmddhhnnss", Now() - 1).toStdString() + "&eop=" +
                                                   FormatDateTime("yyyymmddhhnnss", Now() + 1.0 / 24).toStdString()));
    EXPECT_NE(asked, recent);
}

TEST_P(PictureTest, AFailedChartAnswers500AndLogsE025WithoutTellingTheBrowser) {
    QFile::remove(WebServerLogFile());
    auto result = Fetch(admin, "/chart.jpg?itemid=14");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 500);
    EXPECT_TRUE(result->body.empty()) << result->body;
    QFile log(WebServerLogFile());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(log.readAll());
    EXPECT_TRUE(text.contains("E025/0, Memory used:")) << text.toStdString();
    EXPECT_TRUE(text.contains("Chart 14: ")) << text.toStdString();
}

// A stored query that deletes, or tries to leave a lock, setting or file behind or to
// end another session: the picture fails, the database's message is in the log, and
// nothing of it remains.
TEST_P(PictureTest, AStoredQueryThatWritesFailsAndLeavesNothingBehind) {
    const THostileQueries hostile(*testDatabase, db);
    for (const QString& sql : hostile.Statements()) {
        SCOPED_TRACE(sql.toStdString());
        const QString text = FailedChartLog(sql, "/chart.jpg?itemid=10&width=300&height=200");
        EXPECT_TRUE(text.contains("Chart 10: ")) << text.toStdString();
        if (sql == THostileQueries::Delete()) {
            EXPECT_TRUE(hostile.IsWriteRefusal(text)) << text.toStdString();
        }
        hostile.ExpectNothingLeft();
    }
}

TEST_P(PictureTest, PlayerPageListsTheVisibleTagsOfTheLocationAfterTheTemplate) {
    struct Case {
        const char* name;
        QByteArray file;
        std::string head;
    } cases[] = {
        {"body tag", "<html><body>player\n<p>x</p></BODY></html>", "<html><body>player\r\n<p>x</p>"},
        {"upper-case html tag only", "<html>player</HTML>", "<html>player"},
        {"neither", "player", "player"},
    };
    const std::string tail = "\r\n<script>var slTags = new Array(1001,\"Temp\",1002,"
                             "\"Evil\\u0022\\u003c/script\\u003e\\u003cb\\u003e\",1004,\"Counter\",0,\"\");\r\n"
                             "InitializePage();\r\n</script>\r\n</body>\r\n</html>";
    for (const Case& c : cases) {
        WriteWebFile("player.htm", c.file);
        auto page = admin.Get("/player.htm?locid=101");
        ASSERT_EQ(page->status, 200) << c.name;
        EXPECT_EQ(page->body, c.head + tail) << c.name;
    }
    auto empty = admin.Get("/player.htm?locid=103");
    EXPECT_NE(empty->body.find("new Array(0,\"\");\r\nInitializePage();"), std::string::npos) << empty->body;
    QFile::remove(webRoot.path() + "/player.htm");
    auto missing = admin.Get("/player.htm?locid=101");
    EXPECT_NE(missing->body.find("E020. "), std::string::npos) << missing->body;
}

TEST_P(PictureTest, PlayerChartLaysOutTheWindowsForTheChosenTags) {
    auto context = AdminContext();
    const auto build = [&](std::initializer_list<int> tags, double windowSeconds) {
        TPlayerRequest player;
        int i = 0;
        for (int tag : tags) player.Tags[i++] = tag;
        player.Top = player.Bottom = kBase + 1;
        player.Window = windowSeconds / 86400;
        TChartTemplate chart;
        QString error;
        EXPECT_TRUE(BuildPlayerChart(*context, 101, player, chart, error)) << error.toStdString();
        return std::pair{chart, player};
    };
    {
        const auto [chart, player] = build({1001}, 86400);
        EXPECT_TRUE(chart.Top.Visible);
        EXPECT_FALSE(chart.Bottom.Visible);
        EXPECT_EQ(chart.Custom[0].StartPosition, 0);
        EXPECT_EQ(chart.Custom[1].EndPosition, 100);
        EXPECT_FALSE(chart.Custom[1].Grid);
        ASSERT_EQ(chart.Series.size(), 1);
        EXPECT_EQ(chart.Series[0].HorizontalAxis, "top");
        EXPECT_EQ(chart.Custom[0].Title, "Temp (degC)");
        EXPECT_FALSE(chart.Custom[0].Automatic);
        EXPECT_EQ(chart.Custom[0].Maximum, 100);
        // A quarter window before to a quarter after: hours 18 .. 47, those below the
        // range's minimum left out.
        for (const TChartPoint& point : chart.Series[0].Points) EXPECT_GE(point.Y, 0);
        EXPECT_EQ(chart.Series[0].Points.size(), 15);
        EXPECT_DOUBLE_EQ(chart.Top.Maximum - chart.Top.Minimum, 1);
    }
    {
        // A tag of another location counts as none; a hidden tag keeps its id but draws nothing.
        const auto [chart, player] = build({2001, 0, 1003, 1004}, 3600);
        EXPECT_EQ(player.Tags[0], 0);
        EXPECT_EQ(player.Tags[2], 1003);
        EXPECT_FALSE(chart.Top.Visible);
        EXPECT_TRUE(chart.Bottom.Visible);
        ASSERT_EQ(chart.Series.size(), 1);
        EXPECT_EQ(chart.Series[0].VerticalAxis, "custom3");
        EXPECT_TRUE(chart.Series[0].Stairs);
        EXPECT_TRUE(chart.Custom[3].Automatic);  // a counter
        EXPECT_EQ(chart.Custom[3].Title, "Counter");
        EXPECT_EQ(chart.Custom[2].StartPosition, 0);
    }
    struct Format {
        double seconds;
        const char* top;
        const char* bottom;
    } formats[] = {{599, "d-mmm hh:nn:ss", "hh:nn:ss d-mmm"},
                   {600, "d-mmm hh:nn", "hh:nn d-mmm"},
                   {36000, "d-mmm h'h'", "h'h' d-mmm"},
                   {864000, "yyyy d-mmm", "d-mmm yyyy"}};
    for (const Format& f : formats) {
        const auto [chart, player] = build({}, f.seconds);
        EXPECT_EQ(chart.Top.LabelFormat, f.top) << f.seconds;
        EXPECT_EQ(chart.Bottom.LabelFormat, f.bottom) << f.seconds;
    }
}

TEST_P(PictureTest, TrendPageAndPictures) {
    auto page = admin.Get("/trend.htm?locid=101&tagid=1001&height=abc&sop=20240330");
    EXPECT_EQ(page->body, "<!DOCTYPE html><html><head><title>Trend</title><link rel=\"stylesheet\" type=\"text/css\" "
                          "href=\"content.css\"></head>\r\n<body><img src=\"trend.jpg?locid=101&amp;tagid=1001&amp;"
                          "height=abc&amp;sop=20240330\" height=\"480\"/></body></html>");
    // Without a period the picture shows the last day, not the empty moment of now.
    const QString lastDay = QString::fromStdString(admin.Get("/trend.htm?locid=101&tagid=1001")->body);
    const QRegularExpressionMatch period =
        QRegularExpression("trend.jpg\\?locid=101&amp;tagid=1001&amp;sop=(\\d{14})&amp;eop=(\\d{14})\"").match(lastDay);
    ASSERT_TRUE(period.hasMatch()) << lastDay.toStdString();
    EXPECT_NEAR(ParseTimestampParam(period.captured(2)) - ParseTimestampParam(period.captured(1)), 1.0, 1e-6);
    EXPECT_NEAR(ParseTimestampParam(period.captured(2)), Now(), 60.0 / 86400);
    auto none = Fetch(admin, "/trend.jpg?locid=101");
    EXPECT_TRUE(none->body.empty());
    EXPECT_EQ(none->get_header_value("Content-Type"), "image/jpeg");
    EXPECT_EQ(Picture(Fetch(admin, "/trend.jpg?locid=101&tagid=1001")).size(), QSize(600, 480));
    EXPECT_EQ(Picture(Fetch(admin, "/trend_fb.jpg?locid=101&tagid=1001&width=320&height=240")).size(), QSize(320, 240));
    // A tag that does not exist, or one hidden from the user: an empty chart.
    EXPECT_EQ(Picture(Fetch(admin, "/trend.jpg?locid=101&tagid=999&width=300&height=200")), Blank(300, 200));
    EXPECT_EQ(Picture(Fetch(admin, "/trend.jpg?locid=101&tagid=1003&width=300&height=200")), Blank(300, 200));
}

TEST_P(PictureTest, TrendChartDrawsLimitsInsideTheRangeAndTheLocationAsTitle) {
    auto context = AdminContext();
    struct Case {
        TTestTag tag;
        QStringList lines;
    } cases[] = {
        {{3001, 101, "All", 0, 0, 100, 5, 10, 90, 95}, {"loLine", "loLoLine", "hiLine", "hiHiLine"}},
        {{3002, 101, "LowAtMinimum", 0, 0, 100, 5, 0, 100, 95}, {}},
        {{3003, 101, "NoLowLow", 0, 0, 100, 0, 10, 90, 100}, {"loLine", "hiLine"}},
    };
    const TDateTime end = kBase + 2;
    for (const Case& c : cases) {
        AddTag(c.tag);
        TChartTemplate chart;
        ASSERT_TRUE(BuildTrendChart(*context, chart, c.tag.Id, end - 1, end, false)) << c.tag.Name;
        QStringList names;
        for (const TChartLine& line : chart.Lines) names << line.Name;
        EXPECT_EQ(names, c.lines) << c.tag.Name;
        EXPECT_EQ(chart.Title, "Pump 3");
        EXPECT_EQ(chart.SubTitle, "Plant A");
    }
    TChartTemplate chart;
    ASSERT_TRUE(BuildTrendChart(*context, chart, 1001, end - 1, end, false));
    const TChartAxis* vertical = chart.AxisByName(chart.Series[0].VerticalAxis);
    EXPECT_FALSE(vertical->Automatic);
    EXPECT_EQ(vertical->Title, "Temp (degC)");
    EXPECT_EQ(chart.Series[0].Color, QColor(0, 191, 255));
    for (const TChartPoint& point : chart.Series[0].Points) EXPECT_GE(point.Y, 0);
    EXPECT_EQ(chart.Series[0].Points.size(), 12);
    EXPECT_DOUBLE_EQ(chart.AxisByName(chart.Series[0].HorizontalAxis)->Minimum, end - 1);

    ASSERT_TRUE(BuildTrendChart(*context, chart = TChartTemplate(), 1004, end - 1, end, true));
    EXPECT_TRUE(chart.AxisByName(chart.Series[0].VerticalAxis)->Automatic);
    EXPECT_EQ(chart.Title, "Counter");
    EXPECT_EQ(chart.Foot, "Counter");
    EXPECT_FALSE(BuildTrendChart(*context, chart = TChartTemplate(), 999, end - 1, end, false));
}

TEST_P(PictureTest, TrendPicturesOfManyValuesKeepAFewPerPixelColumnWithTheExtremes) {
    auto context = AdminContext();
    AddTag({3010, 101, "Busy", 0, 0, 100, 0, 0, 100, 100});
    const TDateTime end = kBase + 2;
    for (int i = 0; i < 400; ++i) AddValue(3010, end - 1 + (i + 0.5) / 400, i == 123 ? 99 : i == 321 ? 0.5 : 40 + i % 7);
    TChartTemplate chart;
    ASSERT_TRUE(BuildTrendChart(*context, chart, 3010, end - 1, end, false));
    EXPECT_EQ(chart.Series[0].Points.size(), 400);
    // Ten pixels wide: twenty columns of four points at most.
    ASSERT_TRUE(BuildTrendChart(*context, chart = TChartTemplate(), 3010, end - 1, end, false, 10));
    const QList<TChartPoint>& points = chart.Series[0].Points;
    EXPECT_LE(points.size(), 80);
    const auto has = [&points](double y) {
        return std::any_of(points.begin(), points.end(), [y](const TChartPoint& p) { return p.Y == y; });
    };
    EXPECT_TRUE(has(99) && has(0.5));
}

TEST_P(PictureTest, TwentyPicturesAtOnceAllArriveAsJpegOfTheirSize) {
    std::vector<Browser> browsers;
    for (int i = 0; i < 5; ++i) {
        browsers.push_back(NewBrowser());
        ASSERT_TRUE(browsers.back().LogIn("ADMINISTRATOR", kAdminPassword));
    }
    const char* pictures[] = {"/chart.jpg?itemid=10", "/trend.jpg?locid=101&tagid=1001", "/trend_fb.jpg?locid=101&tagid=1004",
                              "/player.jpg?locid=101&tagtl=1001&tagbr=1004"};
    std::vector<QSize> sizes(20);
    std::atomic<int> finished{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 20; ++i) {
        threads.emplace_back([&, i] {
            const std::string path = std::string(pictures[i % 4]) + "&width=" + std::to_string(200 + i) +
                                     "&height=" + std::to_string(100 + i);
            // Each browser's requests one after the other share its cookie.
            httplib::Client client("127.0.0.1", port);
            client.set_read_timeout(60);
            auto result = client.Get(path.c_str(), {{"Cookie", std::string(TSessionManager::kCookieName) + "=" +
                                                                  browsers[static_cast<std::size_t>(i % 5)].cookie}});
            if (result) sizes[static_cast<std::size_t>(i)] = QImage::fromData(QByteArray::fromStdString(result->body), "JPEG").size();
            ++finished;
        });
    }
    ServeDrawingsUntil([&] { return finished == 20; });
    for (std::thread& thread : threads) thread.join();
    for (int i = 0; i < 20; ++i) EXPECT_EQ(sizes[static_cast<std::size_t>(i)], QSize(200 + i, 100 + i)) << pictures[i % 4];
}

// One session's pictures are drawn two at a time: while the main thread is busy, the
// third and fourth wait for a turn and get 503 when the wait runs out.
TEST_P(PictureTest, ASessionDrawsTwoPicturesAtOnceAndTheOthersWaitTheirTurn) {
    TPictureTurn::SetWaitLimit(std::chrono::milliseconds(300));
    std::vector<int> statuses(4, 0);
    std::atomic<int> finished{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([&, i] {
            httplib::Client client("127.0.0.1", port);
            client.set_read_timeout(60);
            auto result = client.Get("/trend.jpg?locid=101&tagid=1001",
                                     {{"Cookie", std::string(TSessionManager::kCookieName) + "=" + admin.cookie}});
            statuses[static_cast<std::size_t>(i)] = result ? result->status : -1;
            ++finished;
        });
    }
    // The main thread draws nothing until the waiting ones have been answered.
    QElapsedTimer clock;
    clock.start();
    while (finished < 2 && clock.elapsed() < 60000) QThread::msleep(10);
    ServeDrawingsUntil([&] { return finished == 4; });
    for (std::thread& thread : threads) thread.join();
    TPictureTurn::SetWaitLimit(std::chrono::seconds(30));
    std::sort(statuses.begin(), statuses.end());
    EXPECT_EQ(statuses, (std::vector<int>{200, 200, 503, 503}));
}

// Stored chart queries past the program's bounds (2 s here, whatever 5 s + 60 s a day
// over 27 years would give): each picture fails with E025 and the reason in the log, and
// the next picture is drawn.
TEST_P(PictureTest, StoredChartQueriesEndWithinTheProgramsBounds) {
    const TStoredRunBounds saved = StoredRunBounds();
    SetStoredRunBounds({2, 1024 * 1024, 256 * 1024});
    Exec("UPDATE chartqueries SET BASETIMEOUT=5, DAYTIMEOUT=60 WHERE CHARTID=10");
    for (const auto& c : BoundBreakers(IsPostgreSQL())) {
        SCOPED_TRACE(c.what);
        const QString text = FailedChartLog(
            c.sql, "/chart.jpg?itemid=10&width=300&height=200&sop=20000101000000&eop=20261218000000");
        EXPECT_TRUE(text.contains("E025/")) << text.toStdString();
        EXPECT_TRUE(ShowsBoundFailure(c, text)) << text.toStdString();
    }
    SetStoredRunBounds(saved);
    EXPECT_EQ(Picture(Fetch(admin, "/chart.jpg?itemid=12&width=300&height=200")).size(), QSize(300, 200));
}

// Stored chart queries that never end, nine and then twenty at once, each request of the
// same operator with fresh Basic credentials: they hold no more than their share of the
// pool, so another client gets the index, a login and the recent values while they run;
// their clients give up, and every query stops (no run is left, the gate is empty).
TEST_P(PictureTest, StuckStoredQueriesLeaveThePoolToOthersAndStopWhenTheirClientsLeave) {
    const TStoredRunBounds saved = StoredRunBounds();
    SetStoredRunBounds({600, saved.MaxValueBytes, saved.MaxResultBytes});
    StoreStuckChartQuery();
    const auto others = [&] {
        std::vector<int> statuses;
        Browser other = NewBrowser();
        statuses.push_back(other.LogIn("ADMINISTRATOR", kAdminPassword) ? 200 : 0);
        auto index = other.Get("/");
        statuses.push_back(index ? index->status : -1);
        auto recent = other.Get("/recentvalues.xml?locid=101&tagids=1001");
        statuses.push_back(recent ? recent->status : -1);
        return statuses;
    };
    const std::vector<int> atRest = others();
    for (const int count : {9, 20}) {
        SCOPED_TRACE(count);
        std::atomic<int> finished{0};
        std::vector<std::thread> threads;
        for (int i = 0; i < count; ++i) {
            threads.emplace_back([&] {
                httplib::Client client("127.0.0.1", port);
                client.set_basic_auth("ADMINISTRATOR", kAdminPassword);
                client.set_read_timeout(3);  // the viewer gives up
                client.Get("/chart.jpg?itemid=10&sop=20000101000000&eop=20261218000000");
                ++finished;
            });
        }
        QElapsedTimer clock;
        clock.start();
        while (stored_runs::Count() < TDatabasePool::kStoredQueryRequestsPerUser && clock.elapsed() < 30000)
            QThread::msleep(5);
        ASSERT_EQ(stored_runs::Count(), TDatabasePool::kStoredQueryRequestsPerUser);
        EXPECT_EQ(others(), atRest);
        EXPECT_EQ(stored_runs::Count(), TDatabasePool::kStoredQueryRequestsPerUser);  // still stuck meanwhile
        for (std::thread& thread : threads)
            thread.join();
        // Every request ends once its client has left: the waiting ones find it gone.
        while ((stored_runs::Count() > 0 || dispatcher->StoredQueryGate().Running() > 0) &&
               clock.elapsed() < 120000)
            QThread::msleep(5);
        EXPECT_EQ(stored_runs::Count(), 0);
        EXPECT_EQ(dispatcher->StoredQueryGate().Running(), 0);
    }
    SetStoredRunBounds(saved);
}

// What SIGTERM and the memory guard do to a server under stuck stored queries
// (CancelAllStoredRuns, then the stop): the queries end, the server stops well within
// 10 s, and no session is left running one on PostgreSQL.
TEST_P(PictureTest, StoppingAllStoredRunsEndsStuckQueriesAndLetsTheServerStop) {
    const TStoredRunBounds saved = StoredRunBounds();
    SetStoredRunBounds({600, saved.MaxValueBytes, saved.MaxResultBytes});
    StoreStuckChartQuery();
    std::vector<std::thread> threads;
    for (int i = 0; i < 2; ++i) {
        threads.emplace_back([&] {
            httplib::Client client("127.0.0.1", port);
            client.set_basic_auth("ADMINISTRATOR", kAdminPassword);
            client.set_read_timeout(120);
            client.Get("/chart.jpg?itemid=10");
        });
    }
    QElapsedTimer clock;
    clock.start();
    while (stored_runs::Count() < 2 && clock.elapsed() < 30000)
        QThread::msleep(5);
    ASSERT_EQ(stored_runs::Count(), 2);
    clock.restart();
    CancelAllStoredRuns();
    StopServer();
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_LT(clock.elapsed(), 10000);
    EXPECT_EQ(stored_runs::Count(), 0);
    AllowStoredRunsAgain();
    SetStoredRunBounds(saved);
    if (IsPostgreSQL()) {
        EXPECT_EQ(SessionsLeftRunningTheStuckQuery(), 0);
    }
}

// The real program, headless, on the test's database, under a stored chart query that
// never ends (base and day timeouts far beyond the test, a period of 27 years): SIGTERM
// ends it within 10 s, and no session is left running the query on PostgreSQL.
TEST_P(PictureTest, TheRealProgramEndsOnSigtermDuringAStuckStoredQuery) {
    StoreStuckChartQuery();
    Exec("UPDATE chartqueries SET BASETIMEOUT=100000, DAYTIMEOUT=100000 WHERE CHARTID=10");
    QTemporaryDir folder;
    const int programPort = FreeTcpPort();
    QDir().mkpath(folder.path() + "/webdata");
    QDir().mkpath(folder.path() + "/config");
    qorv::platform::TIniFile(folder.path() + "/qorvLumetraxWebServer.ini")
        .WriteString("SETTINGS", "TCPPort", QString::number(programPort));
    QString rootKey = RegistryRootKey;
    while (rootKey.startsWith('\\'))
        rootKey.remove(0, 1);
    qorv::platform::TIniFile(folder.path() + "/config/registry.ini")
        .WriteString(rootKey, "DataSource", testDatabase->ConnectionString());
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QORV_PROGRAM_DIR", folder.path());
    environment.insert("QORV_CONFIG_DIR", folder.path() + "/config");
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    program.setProcessEnvironment(environment);
    program.setProgram(QStringLiteral(QORV_WEB_SERVER_PROGRAM));
    program.start();
    ASSERT_TRUE(program.waitForStarted(10000));
    QElapsedTimer clock;
    clock.start();
    httplib::Client probe("127.0.0.1", programPort);
    probe.set_connection_timeout(1);
    while (!probe.Get("/index.htm") && clock.elapsed() < 60000)
        QThread::msleep(50);
    // Processor ticks the program has used (SQLite's endless query burns them).
    const auto ticks = [pid = program.processId()] {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            return 0LL;
        const QList<QByteArray> fields = stat.readAll().split(')').value(1).split(' ');
        return fields.value(12).toLongLong() + fields.value(13).toLongLong();  // utime, stime
    };
    const long long atRest = ticks();
    std::thread viewer([programPort] {
        httplib::Client client("127.0.0.1", programPort);
        client.set_basic_auth("ADMINISTRATOR", kAdminPassword);
        client.set_read_timeout(120);
        client.Get("/chart.jpg?itemid=10&sop=20000101000000&eop=20261218000000");
    });
    // The query is under way once the database runs it (PostgreSQL) or once the program
    // has spent half a second of processor time on it (SQLite).
    clock.restart();
    while (clock.elapsed() < 60000 && !(IsPostgreSQL() ? CountRows(kStuckQuerySessions) > 0
                                                       : ticks() - atRest >= sysconf(_SC_CLK_TCK) / 2))
        QThread::msleep(20);
    EXPECT_LT(clock.elapsed(), 60000) << "the stored query did not start";
    clock.restart();
    program.terminate();
    const bool ended = program.waitForFinished(10000);
    const qint64 took = clock.elapsed();
    if (!ended)
        program.kill();
    program.waitForFinished(10000);
    viewer.join();
    EXPECT_TRUE(ended) << "still running 10 s after SIGTERM";
    EXPECT_LT(took, 10000);
    if (IsPostgreSQL())
        EXPECT_EQ(SessionsLeftRunningTheStuckQuery(), 0);
}

// The memory guard's exit while a stored chart query never ends: the query stops, the
// server's shutdown ends within 10 s, the exit is in the log, and the program is started
// again.
TEST_P(PictureTest, TheMemoryExitDuringAStuckStoredQueryEndsTheServerAndRestartsIt) {
    StoreStuckChartQuery();
    Exec("UPDATE chartqueries SET BASETIMEOUT=100000, DAYTIMEOUT=100000 WHERE CHARTID=10");
    QTemporaryDir folder;
    const int corePort = FreeTcpPort();
    qorv::platform::TIniFile(folder.path() + "/web.ini")
        .WriteString("SETTINGS", "TCPPort", QString::number(corePort));
    TWebServerCore::Options options;
    options.IniFile = folder.path() + "/web.ini";
    options.LogFile = folder.path() + "/web.log";
    options.WebDataFolder = folder.path() + "/webdata";
    options.ConnectionString = testDatabase->ConnectionString();
    QStringList restarted;
    options.Restart = [&restarted](const QString& commandLine) { restarted << commandLine; };
    TWebServerCore core(options);
    int quitCode = -1;
    QObject::connect(&core, &TWebServerCore::QuitRequested, [&quitCode](int code) { quitCode = code; });
    core.FormCreate();
    ASSERT_EQ(core.ListeningPort(), corePort);
    std::thread viewer([corePort] {
        httplib::Client client("127.0.0.1", corePort);
        client.set_basic_auth("ADMINISTRATOR", kAdminPassword);
        client.set_read_timeout(120);
        client.Get("/chart.jpg?itemid=10&sop=20000101000000&eop=20261218000000");
    });
    QElapsedTimer clock;
    clock.start();
    while (stored_runs::Count() < 1 && clock.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(stored_runs::Count(), 1);
    SetMemoryProbe([] { return std::uint64_t(1100) * 1024 * 1024; });
    clock.restart();
    core.MemTimerTimer();
    EXPECT_EQ(quitCode, 1);
    core.FormDestroy();
    viewer.join();
    EXPECT_LT(clock.elapsed(), 10000);
    EXPECT_EQ(stored_runs::Count(), 0);
    EXPECT_EQ(restarted.size(), 1);
    QFile log(options.LogFile);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(log.readAll().contains("Application terminated to release memory!"));
    SetMemoryProbe({});
    AllowStoredRunsAgain();
    if (IsPostgreSQL())
        EXPECT_EQ(SessionsLeftRunningTheStuckQuery(), 0);
}

QORV_INSTANTIATE_DATABASE_TEST(PictureTest);

}  // namespace
