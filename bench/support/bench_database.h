#pragma once

// A fresh database for a benchmark with the whole schema (a file in a temporary folder,
// or, when QORV_TEST_PG holds a connection string, a database made on that server for
// the run), and the generator of measurement rows in the database's own bulk form.
// Header-only: each benchmark is one program.

#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QHash>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "datastore/common/date_time.h"
#include "datastore/schema/database_check.h"
#include "datastore/sql/connection.h"
#include "datastore/sql/dialect.h"

namespace qorv::bench {

inline std::unique_ptr<TVardelDatabase> Connect(const QString& connectionString) {
    auto database = std::make_unique<TVardelDatabase>();
    database->UserName.clear();
    database->Password.clear();
    database->SetConnectionString(connectionString);
    if (!database->OpenDatabase()) {
        std::fprintf(stderr, "cannot open %s: %s\n", qPrintable(connectionString), qPrintable(database->LastError));
        return nullptr;
    }
    return database;
}

// Replaces (or appends) one key of a connection string.
inline QString WithKey(const QString& connectionString, const QString& key, const QString& value) {
    QStringList parts;
    for (const QString& part : connectionString.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        if (!part.trimmed().startsWith(key + QLatin1Char('='), Qt::CaseInsensitive)) {
            parts.append(part);
        }
    }
    parts.append(key + QLatin1Char('=') + value);
    return parts.join(QLatin1Char(';')) + QLatin1Char(';');
}

// The row count of a run: QORV_BENCH_ROWS, 5 million by default.
inline long long BenchRows() {
    bool ok = false;
    const long long rows = qEnvironmentVariable("QORV_BENCH_ROWS").toLongLong(&ok);
    return ok && rows > 0 ? rows : 5000000;
}

// Wall-clock seconds of the work.
inline double Seconds(const std::function<void()>& work) {
    QElapsedTimer timer;
    timer.start();
    work();
    return timer.nsecsElapsed() / 1e9;
}

inline bool ServerConfigured() {
    return !qgetenv("QORV_TEST_PG").trimmed().isEmpty();
}

// The folder of databases kept from one run to the next (QORV_BENCH_KEEP_DIR), empty for
// none: large prefilled databases take long to build.
inline QString KeepFolder() {
    return qEnvironmentVariable("QORV_BENCH_KEEP_DIR").trimmed();
}

// Drops a server database made for a run; never throws (it runs from destructors), a
// database it could not drop is named on stderr. DROP ... WITH (FORCE) would have to
// end every session in it, and an autovacuum worker's is not ours to end: so the
// database first takes no new connections (autovacuum then leaves it alone), our own
// sessions in it are ended, and a plain DROP ends a running worker itself and waits for
// it. A worker that is just starting is waited out by trying again.
inline void DropServerDatabase(const QString& server, const QString& catalog) {
    constexpr int kAttempts = 20;
    QString lastError;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        if (attempt > 0) ::usleep(500 * 1000);
        auto admin = Connect(server);
        if (!admin) {
            lastError = QStringLiteral("no connection to the server");
            continue;
        }
        try {
            QSqlQuery exists(admin->Database());
            if (!exists.exec(QStringLiteral("SELECT 1 FROM pg_database WHERE datname='%1'").arg(catalog)) ||
                !exists.next()) {
                return;
            }
            exists.finish();
            admin->Execute(QStringLiteral("ALTER DATABASE %1 ALLOW_CONNECTIONS false").arg(catalog));
            admin->Execute(QStringLiteral("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname='%1' "
                                          "AND usename=current_user AND pid<>pg_backend_pid()")
                               .arg(catalog));
            admin->Execute(QStringLiteral("DROP DATABASE IF EXISTS %1").arg(catalog));
            return;
        } catch (const std::exception& error) {
            lastError = QString::fromLocal8Bit(error.what());
        } catch (...) {
            lastError = QStringLiteral("unknown error");
        }
    }
    std::fprintf(stderr, "could not drop the database %s: %s\n", qPrintable(catalog), qPrintable(lastError));
}

class TBenchDatabase {
public:
    // `kept`: with a keep folder set, the database lives on after the run (a file in that
    // folder, a server database named after the role) and a later run opens it again.
    TBenchDatabase(bool postgres, const char* role, bool kept = false) {
        kept_ = kept && !KeepFolder().isEmpty();
        if (!postgres) {
            if (kept_) {
                QDir().mkpath(KeepFolder());
                file_ = KeepFolder() + QStringLiteral("/%1.db").arg(QLatin1String(role));
            } else {
                folder_ = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/qorv-bench-XXXXXX"));
                file_ = folder_->path() + QStringLiteral("/bench.db");
            }
            connectionString_ = QStringLiteral("Provider=SQLite;Data Source=%1;").arg(file_);
            name_ = "SQLite";
        } else {
            server_ = QString::fromLocal8Bit(qgetenv("QORV_TEST_PG")).trimmed();
            catalog_ = kept_ ? QStringLiteral("qorv_bench_kept_%1").arg(QLatin1String(role))
                             : QStringLiteral("qorv_bench_%1_%2").arg(::getpid()).arg(QLatin1String(role));
            if (!kept_) DropServerDatabase(server_, catalog_);
            if (auto admin = Connect(server_)) {
                try {
                    admin->Execute(QStringLiteral("CREATE DATABASE ") + catalog_);
                } catch (const std::exception&) {
                    // A kept database from an earlier run.
                }
            }
            connectionString_ = WithKey(server_, QStringLiteral("Initial Catalog"), catalog_);
            name_ = "PostgreSQL";
        }
        database_ = Connect(connectionString_);
        if (database_ && !CheckDatabase(database_.get())) {
            std::fprintf(stderr, "schema: %s\n", qPrintable(database_->LastError));
            database_.reset();
        }
    }

    ~TBenchDatabase() {
        database_.reset();
        if (!catalog_.isEmpty() && !kept_) DropServerDatabase(server_, catalog_);
    }
    TBenchDatabase(const TBenchDatabase&) = delete;
    TBenchDatabase& operator=(const TBenchDatabase&) = delete;

    TVardelDatabase* Database() const { return database_.get(); }
    bool Postgres() const { return !catalog_.isEmpty(); }
    const std::string Name() const { return name_; }
    const QString& File() const { return file_; }
    QString Folder() const { return folder_ ? folder_->path() : QString(); }
    const QString& ConnectionString() const { return connectionString_; }

    // Stores `rows` MEASUREMENTS rows in the database's own bulk form: `tags` tags from
    // `firstTag` in turn, one row per tag and minute, the last minute before `end`.
    // A kept database that holds rows before `end` from an earlier run is left as it is.
    bool Prefill(int firstTag, int tags, long long rows, TDateTime end) {
        if (rows <= 0 || (kept_ && HoldsRowsBefore(end))) {
            return true;
        }
        const long long minutes = (rows + tags - 1) / tags;
        const QString start = DateTimeToSqlText(end - static_cast<double>(minutes) / 1440.0);
        QString sql;
        if (Postgres()) {
            sql = QStringLiteral(
                      "INSERT INTO MEASUREMENTS (TAGID, TIMEOFMEASUREMENT, MEASUREDVALUE) SELECT %1 + i %% %2, "
                      "TIMESTAMP '%3' + (i / %2) * INTERVAL '1 minute', i %% 977 FROM generate_series(0, %4) AS i")
                      .arg(firstTag)
                      .arg(tags)
                      .arg(start)
                      .arg(rows - 1);
        } else {
            sql = QStringLiteral(
                      "INSERT INTO MEASUREMENTS (TAGID, TIMEOFMEASUREMENT, MEASUREDVALUE) WITH RECURSIVE "
                      "n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < %4) SELECT %1 + i %% %2, "
                      "strftime('%Y-%m-%d %H:%M:%f', '%3', '+' || (i / %2) || ' minutes'), i %% 977 FROM n")
                      .arg(firstTag)
                      .arg(tags)
                      .arg(start)
                      .arg(rows - 1);
        }
        sql.replace(QStringLiteral("%%"), QStringLiteral("%"));
        try {
            database_->CommandTimeout = 0;
            database_->BeginTrans();
            database_->Execute(sql);
            database_->CommitTrans();
            database_->CommandTimeout = 60;
            if (Postgres()) {
                // What the server's autovacuum does to rows stored long ago: statistics,
                // and the pages marked visible to all, so reads may stay in an index.
                database_->Execute(QStringLiteral("VACUUM ANALYZE MEASUREMENTS"));
            }
            return true;
        } catch (const std::exception& error) {
            std::fprintf(stderr, "prefill: %s\n", error.what());
            database_->RollbackTrans();
            return false;
        }
    }

    bool Kept() const { return kept_; }

    bool HoldsRowsBefore(TDateTime end) {
        QSqlQuery query(database_->Database());
        return query.exec(QStringLiteral("SELECT 1 FROM MEASUREMENTS WHERE TIMEOFMEASUREMENT<'%1' LIMIT 1")
                              .arg(DateTimeToSqlText(end))) &&
               query.next();
    }

private:
    bool kept_ = false;
    std::unique_ptr<QTemporaryDir> folder_;
    QString file_;
    QString server_;
    QString catalog_;
    QString connectionString_;
    std::string name_;
    std::unique_ptr<TVardelDatabase> database_;
};

}  // namespace qorv::bench
