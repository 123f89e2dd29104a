// Resident memory while the disk thread imports one large text log (100 MB by default,
// or the MB given as the first argument) with a store stand-in that takes the records as
// fast as they come. The peak must stay far below the file's size: the file is read and
// queued in slices. The baseline beside it is the peak of a plain pass that only reads
// the file's lines.
//
//   bench/large_import [MB]
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "collector/core/auto_reset_event.h"
#include "collector/core/disk_thread.h"
#include "collector/core/import_lines.h"
#include "collector/core/point_queue.h"
#include "collector/core/text_log_import.h"
#include "bench/support/peak_memory.h"
#include "bench/support/text_log_file.h"
#include "platform/process.h"

namespace {

using bench::PeakMiB;
using bench::ResetPeak;
using bench::ResidentMiB;
using bench::WriteTextLog;

}  // namespace

int main(int argc, char** argv) {
    qorv::platform::UseCachedTimeZone();  // as the collector does
    const qint64 megabytes = argc > 1 ? std::atoll(argv[1]) : 100;
    QTemporaryDir folder;
    const QString importDir = folder.path() + QStringLiteral("/import");
    QDir().mkpath(importDir);
    const QString path = importDir + QStringLiteral("/Zelvo-045_Bench_SN1_240115_103000.000.txt");
    WriteTextLog(path, megabytes * 1024 * 1024);
    const double start = ResidentMiB();

    ResetPeak();
    QElapsedTimer clock;
    clock.start();
    qint64 lines = 0;
    {
        TFileImportLines reader(path);
        reader.Open();
        QString line;
        while (reader.Next(line)) {
            ++lines;
        }
    }
    const qint64 plainMs = clock.elapsed();
    const double plainPeak = PeakMiB() - start;

    // The parser alone, its slices dropped: what the queue and the store stand-in add.
    ResetPeak();
    clock.start();
    size_t parsed = 0;
    {
        TFileImportLines reader(path);
        reader.Open();
        const TImportOutcome rest = ParseTextLog(
            reader, QStringLiteral("SN1"), QStringLiteral("Bench"), 45000,
            [&parsed](TPointBatch&& slice) { parsed += slice.size(); slice.clear(); });
        parsed += rest.Batch.size();
    }
    const qint64 parseMs = clock.elapsed();
    const double parsePeak = PeakMiB() - start;

    TPointQueue queue;
    TDiskThreadSetup setup;
    setup.ImportDirectory = importDir;
    setup.PointQueue = &queue;
    setup.StoreEvent = std::make_shared<TAutoResetEvent>();
    TDiskThread thread(setup, false);
    std::atomic<bool> reading{true};
    qint64 stored = 0;
    ResetPeak();
    clock.start();
    std::thread store([&] {
        while (reading || queue.BatchCount() > 0) {
            if (queue.FirstBatch().Id == 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                continue;
            }
            while (queue.TakeFromFirstBatch()) {
                ++stored;
            }
        }
    });
    thread.RunPass();
    reading = false;
    store.join();
    const qint64 importMs = clock.elapsed();
    const double importPeak = PeakMiB() - start;

    std::printf("file %lld MB, %lld lines\n", static_cast<long long>(megabytes), static_cast<long long>(lines));
    std::printf("%-34s %14s %10s\n", "", "peak +MiB", "ms");
    std::printf("%-34s %14.1f %10lld\n", "baseline: plain read of the lines", plainPeak,
                static_cast<long long>(plainMs));
    std::printf("%-34s %14.1f %10lld   (%zu records)\n", "parser alone, slices dropped", parsePeak,
                static_cast<long long>(parseMs), parsed);
    std::printf("%-34s %14.1f %10lld   (%lld records)\n", "import through the disk thread", importPeak,
                static_cast<long long>(importMs), static_cast<long long>(stored));
    return 0;
}
