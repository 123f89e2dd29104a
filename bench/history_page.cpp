// The desktop's History page of a month of minute values of ten tags (432,000 rows)
// grouped hourly: the whole build (query, grouping, reduction by tag type, page text)
// against the same rows read by a plain forward-only query loop. SQLite file database.
// Goal: the build within twice the time of the loop.
//
// Then the page an operator waits for longest: a week of six tags ungrouped (two of
// them read through name tables), built against its own query loop, and shown in the
// page view (offscreen without a display): the time from the written file to the
// loaded page, and the longest the window's event loop was held up meanwhile.
// Goals: the build within twice the loop, the page loaded within 1 s, no hold-up over
// 200 ms.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "bench/month_of_values.h"
#include "datastore/common/program_names.h"
#include "datastore/schema/database_check.h"
#include "datastore/sql/connection.h"
#include "datastore/sql/query.h"
#include "datastore/sql/query_params.h"
#include "desktop/mainwindow/tags/tag_record.h"
#include "desktop/pages/history/history_page.h"
#include "desktop/pages/period/period_model.h"
#include "desktop/pages/view/page_text.h"
#include "desktop/pages/view/page_view.h"
#include "platform/process.h"

namespace {

constexpr int kTags = 10;
constexpr int kMinutes = 30 * 24 * 60;
const char* const kSql =
    "SELECT TimeOfMeasurement, tagName, tags.TagID,MeasuredValue FROM measurements,tags "
    "WHERE measurements.tagID=tags.tagID AND timeOfMeasurement>=:startOfPeriod AND "
    "timeOfMeasurement<:endOfPeriod \nAND measurements.TAGID IN(0,1,2,3,4,5,6,7,8,9,10)\n"
    "ORDER BY TimeOfMeasurement, tagName, tags.TagID";

// Reads the page's rows of tags 1..tags by a plain forward-only loop, twice (the first
// warms the cache); the seconds of the second.
double QueryLoopSeconds(TVardelDatabase& db, int tags, TDateTime start, TDateTime end, long& rows) {
    QStringList ids{QStringLiteral("0")};
    for (int id = 1; id <= tags; ++id) {
        ids << QString::number(id);
    }
    const QString sql = QString::fromLatin1(kSql).replace(QStringLiteral("IN(0,1,2,3,4,5,6,7,8,9,10)"),
                                                          QStringLiteral("IN(") + ids.join(QLatin1Char(',')) +
                                                              QLatin1Char(')'));
    double seconds = 0;
    for (int run = 0; run < 2; ++run) {
        TADOQuery* query = NewQuery(&db, true);
        query->SetSQL(sql);
        SetQueryParam(query->Parameters, QStringLiteral("startOfPeriod"), start, true, 0);
        SetQueryParam(query->Parameters, QStringLiteral("endOfPeriod"), end, true, 0);
        const auto began = std::chrono::steady_clock::now();
        query->Open();
        double checksum = 0;
        for (rows = 0; !query->Eof(); query->Next(), ++rows) {
            checksum += query->Fields(0)->AsDateTime() + query->Fields(2)->AsInteger() + query->Fields(3)->AsFloat();
        }
        seconds = SecondsSince(began);
        FreeQuery(&db, query);
        if (checksum < 0) {
            std::printf("(checksum %.0f)\n", checksum);
        }
    }
    return seconds;
}

// Shows the page file in a page view; the seconds until it loaded and the longest gap
// between two ticks of a 10 ms timer meanwhile (false when it did not load in 60 s).
bool ShowPage(const QString& file, double& loadSeconds, double& longestHoldUp) {
    QWidget window;
    window.resize(1100, 700);
    auto* holder = new QWidget(&window);
    holder->setObjectName(QStringLiteral("HistoryBrowser"));
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(holder);
    holder->setLayout(new QVBoxLayout);
    window.show();
    TPageView view(holder);
    // The engine starts first, on a small page, so the page's own load is measured.
    SavePageFile("<html><body>start</body></html>", file + QStringLiteral(".start.htm"));
    view.ShowFile(file + QStringLiteral(".start.htm"));
    view.WaitUntilLoaded(60000);

    QElapsedTimer clock;
    qint64 lastTick = 0;
    qint64 longest = 0;
    QTimer ticks;
    ticks.setInterval(10);
    QObject::connect(&ticks, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        longest = std::max(longest, now - lastTick);
        lastTick = now;
    });
    clock.start();
    ticks.start();
    view.ShowFile(file);
    const bool loaded = view.WaitUntilLoaded(60000);
    loadSeconds = clock.elapsed() / 1000.0;
    // The engine draws the page a moment after it loaded.
    QElapsedTimer after;
    after.start();
    while (after.elapsed() < 1000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    longestHoldUp = std::max(longest, clock.elapsed() - lastTick) / 1000.0;
    return loaded;
}

}  // namespace

int main(int argc, char** argv) {
    qorv::platform::UseCachedTimeZone();
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);
    InitRegistryAndServiceNames();
    QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/qorv-bench-XXXXXX"));
    TVardelDatabase db;
    if (!OpenBenchDatabase(db, folder.path(), [](TVardelDatabase* d) { return CheckDatabase(d); })) {
        return 1;
    }
    FillMinuteValues(db, kMinutes, kTags);
    // Every type of reduction: Level, Quantity, Counter, State, Angle and Sample tags.
    const int types[kTags] = {1, 2, 3, 5, 6, 1, 2, 4, 0, 9};
    std::vector<std::unique_ptr<TAG>> tags;
    std::vector<TAG*> columns;
    for (int id = 1; id <= kTags; ++id) {
        db.Execute(QStringLiteral("INSERT INTO TAGS (TAGID, LOCID, TAGCODE, TAGNAME, TAGTYPE) VALUES "
                                  "(%1, 101, 'T%1', 'Tag %1', %2)")
                       .arg(id)
                       .arg(types[id - 1]));
        auto tag = std::make_unique<TAG>();
        tag->TagID = id;
        tag->TagName = QStringLiteral("Tag %1").arg(id);
        tag->TagType = types[id - 1];
        tag->Decimals = 2;
        tag->LoLim = 10;
        tag->HiLim = 90;
        tag->MaxRange = 360;
        columns.push_back(tag.get());
        tags.push_back(std::move(tag));
    }
    const TDateTime start = EncodeDate(2024, 6, 1);
    const TDateTime end = EncodeDate(2024, 7, 1);

    // Baseline: the page's query read by a plain forward-only loop; the first run warms
    // the database's cache, the second is measured.
    long rows = 0;
    double checksum = 0;
    double loopSeconds = 0;
    for (int run = 0; run < 2; ++run) {
        TADOQuery* query = NewQuery(&db, true);
        query->SetSQL(QLatin1String(kSql));
        SetQueryParam(query->Parameters, QStringLiteral("startOfPeriod"), start, true, 0);
        SetQueryParam(query->Parameters, QStringLiteral("endOfPeriod"), end, true, 0);
        const auto began = std::chrono::steady_clock::now();
        query->Open();
        rows = 0;
        checksum = 0;
        for (; !query->Eof(); query->Next(), ++rows) {
            checksum +=
                query->Fields(0)->AsDateTime() + query->Fields(2)->AsInteger() + query->Fields(3)->AsFloat();
        }
        loopSeconds = SecondsSince(began);
        FreeQuery(&db, query);
    }

    const auto begin = std::chrono::steady_clock::now();
    const THistoryPageResult page =
        ReadHistoryPage(&db, QStringLiteral("Site"), columns, start, end, 60, kViewAlignLeft, [] { return false; });
    const double buildSeconds = SecondsSince(begin);

    std::printf("rows: %ld (checksum %.0f); page rows: %d, %lld characters\n", rows, checksum, page.rows,
                static_cast<long long>(page.text.size()));
    std::printf("plain query loop (baseline): %.2f s\n", loopSeconds);
    std::printf("history page, hourly groups: %.2f s, %.2fx the baseline (goal: at most 2x)\n", buildSeconds,
                buildSeconds / loopSeconds);

    // A week of six tags, one row per minute; the Counter and the State tag read their
    // texts from name tables.
    db.Execute(QStringLiteral("INSERT INTO NAMETABLES (NAMETABLEID, NAMETABLENAME, TABLETYPE) VALUES (1, 'levels', 0)"));
    for (int item = 0; item < 20; ++item) {
        db.Execute(QStringLiteral("INSERT INTO NAMETABLEITEMS (NAMETABLEID, FROMVALUE, TOVALUE, ITEMNAME) VALUES "
                                  "(1, %1, %2, 'level %1')")
                       .arg(item * 10)
                       .arg(item * 10 + 10));
    }
    constexpr int kWeekTags = 6;
    columns.resize(kWeekTags);
    columns[2]->nameTableID = 1;
    columns[3]->nameTableID = 1;
    const TDateTime weekEnd = start + 7;
    long weekRows = 0;
    const double weekLoopSeconds = QueryLoopSeconds(db, kWeekTags, start, weekEnd, weekRows);
    const auto weekBegan = std::chrono::steady_clock::now();
    const THistoryPageResult week =
        ReadHistoryPage(&db, QStringLiteral("Site"), columns, start, weekEnd, 0, kViewAlignLeft, [] { return false; });
    const double weekSeconds = SecondsSince(weekBegan);
    const QString file = folder.filePath(QStringLiteral("history.htm"));
    SavePageFile(PageFileBytes(week.text), file);
    double loadSeconds = 0, holdUp = 0;
    const bool shown = ShowPage(file, loadSeconds, holdUp);
    std::printf("week ungrouped: %ld rows read, page rows: %d, %lld characters\n", weekRows, week.rows,
                static_cast<long long>(week.text.size()));
    std::printf("plain query loop (baseline): %.2f s\n", weekLoopSeconds);
    std::printf("history page, ungrouped week: %.2f s, %.2fx the baseline (goal: at most 2x)\n", weekSeconds,
                weekSeconds / weekLoopSeconds);
    std::printf("page view: loaded after %.2f s (goal: within 1 s), event loop held up at most %.3f s "
                "(goal: at most 0.2 s)%s\n",
                loadSeconds, holdUp, shown ? "" : "; NOT LOADED");
    return page.rows == 30 * 24 && shown ? 0 : 1;
}
