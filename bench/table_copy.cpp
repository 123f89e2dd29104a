// The backup form's table copy on MEASUREMENTS rows of the shared generator
// (QORV_BENCH_ROWS, default 5 million; 200 tags, a row per tag and minute), rows per
// second beside a baseline measured in the same run, and the process's peak memory of
// each case (run it with two row counts to see that the peak stays flat):
// - SQLite -> SQLite (backup into a file): goal at least a quarter of the rate of
//   SQLite's own INSERT INTO ... SELECT from the attached file;
// - import of that file into an SQLite database: goal within 1.25x of its restore;
// - SQLite -> PostgreSQL (restore): goal at least a quarter of the rate of COPY ... FROM
//   STDIN of the same rows;
// - import into PostgreSQL: goal within 1.25x of the restore;
// - PostgreSQL -> SQLite (backup): goal within 1.5x of a plain loop (a forward-only
//   read, one prepared insert, one transaction).
// PostgreSQL cases run when QORV_TEST_PG holds a connection string.
#include <libpq-fe.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <clocale>
#include <cstdio>
#include <functional>

#include "bench/support/bench_database.h"
#include "bench/support/peak_memory.h"
#include "datastore/common/program_names.h"
#include "datastore/sql/dialect.h"
#include "desktop/datatools/backup/table_copy_run.h"
#include "platform/process.h"

namespace {

using qorv::bench::TBenchDatabase;

constexpr int kTags = 200;

long long Rows() {
    return qorv::bench::BenchRows();
}

using qorv::bench::Seconds;

void Report(const char* what, double seconds, const char* baseline, double baseSeconds, const char* goal,
            double peak) {
    std::printf("%-34s %9.0f rows/s   %-30s %9.0f rows/s   time ratio %.2fx (goal %s)   peak %.0f MiB\n", what,
                Rows() / seconds, baseline, Rows() / baseSeconds, seconds / baseSeconds, goal, peak);
    std::fflush(stdout);
}

// One run of the backup form to its end; its time, and the peak memory in `peak`.
double RunCopy(int mode, const QString& current, const QString& file, double* peak) {
    TBackupRunSettings settings;
    settings.Mode = mode;
    settings.Current.ConnectionString = current;
    settings.FileName = file;
    TTableCopyRun run(settings, {});
    bench::ResetPeak();
    const double seconds = Seconds([&] {
        if (!run.Setup()) {
            std::fprintf(stderr, "set-up: %s %s\n", qPrintable(run.SetupError), qPrintable(run.ResultLines.join('\n')));
            return;
        }
        while (run.Step()) {
        }
    });
    *peak = bench::PeakMiB();
    if (!run.Completed()) {
        std::fprintf(stderr, "run failed: %s\n", qPrintable(run.ResultLines.join('\n')));
    }
    return seconds;
}

double InsertSelectAlone(const QString& sourceFile) {
    TBenchDatabase target(false, "sqlbase");
    TVardelDatabase& database = *target.Database();
    database.CommandTimeout = 0;
    return Seconds([&] {
        database.Execute(QStringLiteral("ATTACH DATABASE '%1' AS src").arg(sourceFile));
        database.BeginTrans();
        database.Execute(QStringLiteral("INSERT INTO MEASUREMENTS SELECT * FROM src.MEASUREMENTS"));
        database.CommitTrans();
    });
}

// COPY ... FROM STDIN of the file's rows, read from it as they go.
double CopyFromStdinAlone(const QString& sourceFile) {
    TBenchDatabase target(true, "copybase");
    const TServerLogin login = ServerLoginOf(*target.Database());
    const QString info = QStringLiteral("host='%1' port='%2' dbname='%3' user='%4' password='%5'")
                             .arg(login.Host)
                             .arg(login.Port)
                             .arg(login.Database, login.User, login.Password);
    PGconn* connection = PQconnectdb(info.toUtf8().constData());
    auto source = qorv::bench::Connect(QStringLiteral("Provider=SQLite;Data Source=%1;").arg(sourceFile));
    const double seconds = Seconds([&] {
        PQclear(PQexec(connection, "BEGIN"));
        PQclear(PQexec(connection, "COPY MEASUREMENTS (TAGID, TIMEOFMEASUREMENT, MEASUREDVALUE) FROM STDIN"));
        QSqlQuery rows(source->Database());
        rows.setForwardOnly(true);
        rows.exec(QStringLiteral("SELECT TAGID, TIMEOFMEASUREMENT, MEASUREDVALUE FROM MEASUREMENTS"));
        QByteArray chunk;
        while (rows.next()) {
            chunk += rows.value(0).toByteArray() + '\t' + rows.value(1).toByteArray() + '\t' +
                     QByteArray::number(rows.value(2).toDouble(), 'g', 17) + '\n';
            if (chunk.size() > (1 << 20)) {
                PQputCopyData(connection, chunk.constData(), chunk.size());
                chunk.clear();
            }
        }
        PQputCopyData(connection, chunk.constData(), chunk.size());
        PQputCopyEnd(connection, nullptr);
        PQclear(PQgetResult(connection));
        PQclear(PQexec(connection, "COMMIT"));
    });
    PQfinish(connection);
    return seconds;
}

// A forward-only read of the server's rows into one prepared insert of a new file, in
// one transaction.
double PlainLoopAlone(const QString& serverConnection) {
    TBenchDatabase target(false, "loopbase");
    auto source = qorv::bench::Connect(serverConnection);
    QSqlDatabase& file = target.Database()->Database();
    return Seconds([&] {
        QSqlQuery rows(source->Database());
        rows.setForwardOnly(true);
        rows.exec(QStringLiteral("SELECT TAGID, TIMEOFMEASUREMENT, MEASUREDVALUE FROM MEASUREMENTS"));
        QSqlQuery insert(file);
        insert.prepare(QStringLiteral(
            "INSERT INTO MEASUREMENTS (TAGID, TIMEOFMEASUREMENT, MEASUREDVALUE) VALUES (?, ?, ?)"));
        QSqlQuery(file).exec(QStringLiteral("BEGIN"));
        while (rows.next()) {
            insert.bindValue(0, rows.value(0));
            insert.bindValue(1, rows.value(1));
            insert.bindValue(2, rows.value(2));
            insert.exec();
        }
        QSqlQuery(file).exec(QStringLiteral("COMMIT"));
    });
}

}  // namespace

int main(int argc, char** argv) {
    qorv::platform::UseCachedTimeZone();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    InitRegistryAndServiceNames();
    std::printf("%lld MEASUREMENTS rows, %d tags\n", Rows(), kTags);

    TBenchDatabase source(false, "source");
    source.Prefill(1, kTags, Rows(), EncodeDate(2024, 1, 1));
    source.Database()->Close();
    const QString backup = source.Folder() + QStringLiteral("/backup.db");
    double peak = 0;

    const double backupSeconds = RunCopy(bmBackup, source.ConnectionString(), backup, &peak);
    Report("SQLite -> SQLite backup", backupSeconds, "INSERT INTO ... SELECT alone", InsertSelectAlone(backup),
           "rate >= 1/4", peak);
    {
        TBenchDatabase restored(false, "restore");
        restored.Database()->Close();
        const double restore = RunCopy(bmRestore, restored.ConnectionString(), backup, &peak);
        TBenchDatabase imported(false, "import");
        imported.Database()->Close();
        double importPeak = 0;
        const double import = RunCopy(bmImport, imported.ConnectionString(), backup, &importPeak);
        Report("SQLite import", import, "SQLite restore (table copy)", restore, "time <= 1.25x", importPeak);
    }
    if (qorv::bench::ServerConfigured()) {
        TBenchDatabase server(true, "restore");
        server.Database()->Close();
        const double restore = RunCopy(bmRestore, server.ConnectionString(), backup, &peak);
        Report("SQLite -> PostgreSQL restore", restore, "COPY FROM STDIN alone", CopyFromStdinAlone(backup),
               "rate >= 1/4", peak);
        {
            TBenchDatabase imported(true, "import");
            imported.Database()->Close();
            double importPeak = 0;
            const double import = RunCopy(bmImport, imported.ConnectionString(), backup, &importPeak);
            Report("PostgreSQL import", import, "PostgreSQL restore (table copy)", restore, "time <= 1.25x",
                   importPeak);
        }
        const QString serverBackup = source.Folder() + QStringLiteral("/from-server.db");
        const double fromServer = RunCopy(bmBackup, server.ConnectionString(), serverBackup, &peak);
        Report("PostgreSQL -> SQLite backup", fromServer, "plain loop alone", PlainLoopAlone(server.ConnectionString()),
               "time <= 1.5x", peak);
    }
    return 0;
}
