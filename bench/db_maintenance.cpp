// The backup server's maintenance beside what the database does alone, in one run, on
// MEASUREMENTS rows of the shared generator (QORV_BENCH_ROWS, default 5 million; five
// tags, a row per tag and minute, so the rows span about 694 days):
// - backup: one pass of the backup server (snapshot into the backup folder, schedule
//   moved on) against VACUUM INTO run alone on SQLite and pg_dump -Fc run alone on
//   PostgreSQL (goal: within 1.1x);
// - compaction (SQLite): built beside, checked and put in place under the exclusive
//   lock, against VACUUM INTO alone (goal: within 2x, it also checks);
// - clean-up: a year deleted day by day against one DELETE of the same rows, each on
//   its own copy of the same data (goal: within 2x).
// Peak resident memory of the process and of its child tools is printed at the end.
// PostgreSQL cases run when QORV_TEST_PG holds a connection string.
#include <sys/resource.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <functional>

#include "backupserver/core/backup_server.h"
#include "bench/support/bench_database.h"
#include "datastore/common/program_names.h"
#include "datastore/maintenance/compaction.h"
#include "datastore/maintenance/day_cleanup.h"
#include "datastore/maintenance/restore.h"
#include "datastore/maintenance/server_tools.h"
#include "datastore/maintenance/snapshot.h"
#include "platform/ini_file.h"
#include "platform/process.h"
#include "unattended/program_files.h"

namespace {

using qorv::bench::TBenchDatabase;

constexpr int kTags = 5;

long long Rows() {
    return qorv::bench::BenchRows();
}

TDateTime End() {
    return EncodeDate(2024, 1, 1);
}

using qorv::bench::Seconds;

void Report(const char* database, const char* what, double seconds, const char* baseline, double baseSeconds,
            double goal) {
    std::printf("%-10s %-12s %8.2f s   %-28s %8.2f s   ratio %.2fx (goal %.1fx)\n", database, what, seconds, baseline,
                baseSeconds, seconds / baseSeconds, goal);
    std::fflush(stdout);
}

long PeakMiB(int who) {
    rusage usage{};
    getrusage(who, &usage);
    return usage.ru_maxrss / 1024;
}

// One pass of the backup server on the database, its schedule due.
double BackupPass(const TBenchDatabase& bench, const QString& folder) {
    TProgramFiles files(folder + QStringLiteral("/qorvLumetraxBackup"));
    files.IniFile().WriteString(QStringLiteral("SETTINGS"), QStringLiteral("backupdirectory"), folder);
    TBackupServer::Options options;
    options.Files = &files;
    options.ConnectionString = bench.ConnectionString();
    options.FirstRemovableVolume = [] { return QString(); };
    TBackupServer server(options);
    server.FormCreate();
    const double seconds = Seconds([&] { server.CheckTimerTimer(); });
    if (server.BackupErrorNumber() >= 0 || server.ScheduleTime() <= Now() - 1) {
        std::fprintf(stderr, "backup pass failed:\n%s\n", qPrintable(server.StatusDisplay().Lines().join('\n')));
    }
    server.FormDestroy();
    return seconds;
}

double VacuumAlone(TVardelDatabase& database, const QString& file) {
    QFile::remove(file);
    return Seconds([&] {
        database.CommandTimeout = 0;
        database.Execute(QStringLiteral("VACUUM INTO '%1'").arg(file));
    });
}

double DumpAlone(TVardelDatabase& database, const QString& file) {
    const TServerLogin login = ServerLoginOf(database);
    return Seconds([&] {
        QString error;
        if (!RunServerTool(QStringLiteral("pg_dump"),
                           {QStringLiteral("--format=custom"), QStringLiteral("--file=") + file,
                            QStringLiteral("--dbname=") + ServerConnectionText(login)},
                           login, 0, &error)) {
            std::fprintf(stderr, "pg_dump: %s\n", qPrintable(error));
        }
    });
}

// A year deleted day by day from one copy and by one statement from another.
void CleanUp(const char* name, bool postgres, const QString& snapshot) {
    // A year of the rows' span (half of it for a short run).
    const double days = double(Rows()) / kTags / 1440.0;
    const TDateTime cutOff = std::floor(End() - days) + std::min(365.0, std::floor(days / 2));
    double dayByDay = 0;
    double oneStatement = 0;
    for (int pass = 0; pass < 2; ++pass) {
        TBenchDatabase copy(postgres, pass == 0 ? "cleanday" : "cleanone");
        if (!copy.Database()) {
            return;
        }
        TVardelDatabase& database = *copy.Database();
        if (!RestoreDatabase(database, snapshot, {}, 0).Ok || !database.OpenDatabase()) {
            std::fprintf(stderr, "cannot restore the copy for the clean-up\n");
            return;
        }
        if (pass == 0) {
            dayByDay = Seconds([&] { CleanUpByDay(database, StandardCleanupTables(), cutOff, {}, 0); });
        } else {
            oneStatement = Seconds([&] {
                database.CommandTimeout = 0;
                database.Execute(QStringLiteral("DELETE FROM MEASUREMENTS WHERE TIMEOFMEASUREMENT < '%1'")
                                     .arg(DateTimeToSqlText(cutOff)));
            });
        }
    }
    Report(name, "clean-up", dayByDay, "one DELETE", oneStatement, 2.0);
}

void Run(bool postgres) {
    TBenchDatabase bench(postgres, "main");
    if (!bench.Database()) {
        return;
    }
    const char* name = postgres ? "PostgreSQL" : "SQLite";
    const double fill = Seconds([&] { bench.Prefill(1, kTags, Rows(), End()); });
    std::printf("%-10s %lld rows generated in %.1f s\n", name, Rows(), fill);
    QTemporaryDir work(QDir::tempPath() + QStringLiteral("/qorv-bench-backup-XXXXXX"));
    TVardelDatabase& database = *bench.Database();

    const QString alone = work.filePath(postgres ? "alone.bak" : "alone.db");
    // The baseline before and after the pass, the faster one counting: the first run
    // also warms the caches.
    const auto baselineRun = [&] { return postgres ? DumpAlone(database, alone) : VacuumAlone(database, alone); };
    double baseline = baselineRun();
    database.Close();
    const double pass = BackupPass(bench, work.path());
    database.OpenDatabase();
    baseline = std::min(baseline, baselineRun());
    database.Close();
    Report(name, "backup pass", pass, postgres ? "pg_dump -Fc alone" : "VACUUM INTO alone", baseline, 1.1);

    if (!postgres) {
        const double compaction = Seconds([&] { CompactSqliteDatabase(bench.File()); });
        Report(name, "compaction", compaction, "VACUUM INTO alone", baseline, 2.0);
    }
    CleanUp(name, postgres, alone);
}

}  // namespace

int main(int argc, char** argv) {
    qorv::platform::UseCachedTimeZone();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    InitRegistryAndServiceNames();
    Run(false);
    if (qorv::bench::ServerConfigured()) {
        Run(true);
    }
    std::printf("peak resident memory: process %ld MiB, child tools %ld MiB\n", PeakMiB(RUSAGE_SELF),
                PeakMiB(RUSAGE_CHILDREN));
    return 0;
}
