// The report XML of one month of minute values of 50 tags (2.16 million rows), written
// to a file, against the same rows read with a plain query loop; and how much the
// process grows meanwhile (the document is streamed, not held). SQLite file database.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

#include "bench/month_of_values.h"
#include "datastore/sql/connection.h"
#include "datastore/common/program_names.h"
#include "datastore/sql/query.h"
#include "datastore/sql/query_params.h"
#include "datastore/schema/schema_values.h"
#include "platform/process.h"
#include "reportengine/xml/report_xml.h"

namespace {

// Times a pass over one query on a freshly filled temporary database, then hands that same query
// to the report writer and times it over the same period. While the report is written, a
// background thread polls the process's resident memory, sharing two atomics with the main thread,
// and the highest reading is set against one taken just before. The order matters: the query is
// closed between the two passes, and sampling ends before the query is freed and the outcome is
// checked.
constexpr int kTags = 50;
constexpr int kMinutes = 30 * 24 * 60;
const char* const kSql =
    "SELECT TAGID, TIMEOFMEASUREMENT, MEASUREDVALUE FROM MEASUREMENTS "
    "WHERE TIMEOFMEASUREMENT >= :startOfPeriod AND TIMEOFMEASUREMENT < :endOfPeriod";

// Resident memory in KiB.
long ResidentKb() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return 0;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        // A line such as "VmRSS:   20480 kB" loses its six-character label, is trimmed and cut at
        // the first space, giving 20480. If the file cannot be opened or has no such line, the
        // result is 0.
        if (line.startsWith("VmRSS:")) {
            return line.mid(6).trimmed().split(' ').first().toLong();
        }
    }
    return 0;
}

// The highest resident memory while it lives, sampled every 5 ms.
class TPeakMemory {
public:
    TPeakMemory() : thread_([this] {
        while (!stop_) {
            peak_ = std::max(peak_.load(), ResidentKb());
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }) {}
    // Must be called exactly once before destruction: destroying a joinable std::thread terminates
    // the program, and a second join throws. The reading after the join catches growth since the
    // thread's last sample.
    long Stop() {
        stop_ = true;
        thread_.join();
        return std::max(peak_.load(), ResidentKb());
    }

private:
    std::atomic<bool> stop_{false};
    std::atomic<long> peak_{0};
    // Declared last so that both atomics are initialised before the thread starts using them.
    std::thread thread_;
};

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

}  // namespace

int main(int argc, char** argv) {
    qorv::platform::UseCachedTimeZone();
    QCoreApplication application(argc, argv);
    InitRegistryAndServiceNames();
    QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/qorv-bench-XXXXXX"));
    TVardelDatabase db;
    if (!OpenBenchDatabase(db, folder.path(), CheckMeasurementsTable)) {
        return 1;
    }
    FillMinuteValues(db, kMinutes, kTags);
    const TDateTime start = EncodeDate(2024, 6, 1);
    // The end is exclusive in kSql. June's 30 days equal the 43,200 minutes of kMinutes, which
    // times 50 tags gives 2,160,000 rows.
    const TDateTime end = EncodeDate(2024, 7, 1);

    TVardelQuery* query = NewVardelQuery(&db, 3600, 60, true);
    query->SetSQL(QLatin1String(kSql));
    auto begin = std::chrono::steady_clock::now();
    ApplyParameters(query, db.Dialect, {});
    OpenForPeriod(query, 101, start, end);
    long rows = 0;
    double checksum = 0;
    for (; !query->Eof(); query->Next(), ++rows) {
        // Reading all three fields makes the baseline include fetching and converting them, not
        // just stepping through rows.
        checksum += query->Fields(0)->AsInteger() + query->Fields(1)->AsDateTime() + query->Fields(2)->AsFloat();
    }
    const double loopSeconds = Seconds(begin);
    query->Close();

    const QString file = folder.filePath(QStringLiteral("report.xml"));
    // Taken after the baseline pass, so memory still held from it belongs to the starting level
    // and not to the growth.
    const long before = ResidentKb();
    TPeakMemory peak;
    begin = std::chrono::steady_clock::now();
    const bool built = WriteReportXmlFile(&db, file, 101, start, end, 0, 0, {{QStringLiteral("Values"), query}},
                                          QStringLiteral("Month"), QStringLiteral("Site"), QString(), QString(), {},
                                          0, 0, 0, 15, nullptr);
    const double reportSeconds = Seconds(begin);
    // Stopped after the time is taken, because the join may have to wait out the thread's 5 ms
    // sleep.
    const long peakKb = peak.Stop();
    FreeVardelQuery(&db, query);
    if (!built) {
        std::fprintf(stderr, "report failed: %s\n", qPrintable(db.LastError));
        return 1;
    }
    std::printf("rows: %ld (checksum %.0f)\n", rows, checksum);
    std::printf("plain query loop (baseline): %.2f s, %.0f rows/s\n", loopSeconds, rows / loopSeconds);
    std::printf("report XML file:             %.2f s, %.0f rows/s, %.2fx the baseline (goal: at most 2x)\n",
                reportSeconds, rows / reportSeconds, reportSeconds / loopSeconds);
    std::printf("document size: %.1f MiB; process grew by %.1f MiB while writing it (peak %.1f MiB resident)\n",
                QFileInfo(file).size() / 1048576.0, (peakKb - before) / 1024.0, peakKb / 1024.0);
    return 0;
}
