#pragma once

// The data of the report benchmarks: a SQLite file database holding one month of
// minute values from 2024-06-01.

#include <QString>
#include <chrono>
#include <cstdio>
#include <functional>

#include "datastore/sql/connection.h"

// Opens a SQLite file in `folder` and prepares its tables with `check`; false (with the
// reason printed) when that fails. Statements then run without time limit.
inline bool OpenBenchDatabase(TVardelDatabase& db, const QString& folder,
                              const std::function<bool(TVardelDatabase*)>& check) {
    db.UserName.clear();
    db.Password.clear();
    db.SetConnectionString(QStringLiteral("Provider=SQLite;Data Source=%1/bench.db;").arg(folder));
    if (!db.OpenDatabase() || !check(&db)) {
        std::fprintf(stderr, "cannot prepare the database: %s\n", qPrintable(db.LastError));
        return false;
    }
    db.CommandTimeout = 0;
    return true;
}

// `minutes` minute values of each of the tags 1..tags, filled by the database's own
// bulk path.
inline void FillMinuteValues(TVardelDatabase& db, int minutes, int tags) {
    db.Execute(QStringLiteral(
                   "WITH RECURSIVE m(n) AS (SELECT 0 UNION ALL SELECT n + 1 FROM m WHERE n < %1), "
                   "t(id) AS (SELECT 1 UNION ALL SELECT id + 1 FROM t WHERE id < %2) "
                   "INSERT INTO MEASUREMENTS (TAGID, TIMEOFMEASUREMENT, MEASUREDVALUE) "
                   "SELECT id, strftime('%Y-%m-%d %H:%M:%f', '2024-06-01', '+' || n || ' minutes'), "
                   "id * 1.25 + (n % 1000) / 8.0 FROM m, t")
                   .arg(minutes - 1)
                   .arg(tags));
}

// Seconds passed since a point of the steady clock.
inline double SecondsSince(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}
