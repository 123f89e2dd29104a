// The desktop's History page of a month of minute values of ten tags (432,000 rows)
// grouped hourly: the whole build (query, grouping, reduction by tag type, page text)
// against the same rows read by a plain forward-only query loop. SQLite file database.
// Goal: the build within twice the time of the loop.
#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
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
#include "platform/process.h"

namespace {

constexpr int kTags = 10;
constexpr int kMinutes = 30 * 24 * 60;
const char* const kSql =
    "SELECT TimeOfMeasurement, tagName, tags.TagID,MeasuredValue FROM measurements,tags "
    "WHERE measurements.tagID=tags.tagID AND timeOfMeasurement>=:startOfPeriod AND "
    "timeOfMeasurement<:endOfPeriod \nAND measurements.TAGID IN(0,1,2,3,4,5,6,7,8,9,10)\n"
    "ORDER BY TimeOfMeasurement, tagName, tags.TagID";

}  // namespace

int main(int argc, char** argv) {
    qorv::platform::UseCachedTimeZone();
    QCoreApplication application(argc, argv);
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
    return page.rows == 30 * 24 ? 0 : 1;
}
