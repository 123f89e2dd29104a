#pragma once

// What the chart benchmarks share: an SQLite database with the measurement and chart
// tables in a folder, statements with parameters, and a stopwatch. Header-only.

#include <QApplication>
#include <QDir>
#include <QList>
#include <QTemporaryDir>
#include <QString>
#include <QVariant>
#include <chrono>
#include <cstdio>
#include <utility>

#include "datastore/common/program_names.h"
#include "datastore/schema/schema_charts.h"
#include "datastore/schema/schema_values.h"
#include "datastore/sql/connection.h"
#include "datastore/sql/query.h"
#include "datastore/sql/query_params.h"
#include "platform/process.h"

namespace qorv::bench {

inline double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

inline void Insert(TVardelDatabase& db, const QString& sql, const QList<std::pair<const char*, QVariant>>& values) {
    TADOQuery query(&db);
    query.SetSQL(sql);
    for (const auto& [name, value] : values) {
        SetQueryParam(query.Parameters, QLatin1String(name), value, false, 0);
    }
    query.ExecSQL();
}

// Stores `points` minute values from `day` ("2024-01-01") on for each of the tags 1 to
// `tags`, in one statement.
inline void FillMinuteValues(TVardelDatabase& db, int tags, int points, const char* day) {
    QString tagRows = QStringLiteral("SELECT 1 AS id");
    for (int tag = 2; tag <= tags; ++tag) {
        tagRows += QStringLiteral(" UNION ALL SELECT %1").arg(tag);
    }
    db.Execute(QStringLiteral("WITH RECURSIVE m(n) AS (SELECT 0 UNION ALL SELECT n + 1 FROM m WHERE n < %1) "
                              "INSERT INTO MEASUREMENTS (TAGID, TIMEOFMEASUREMENT, MEASUREDVALUE) "
                              "SELECT t.id, strftime('%Y-%m-%d %H:%M:%f', '%2', '+' || n || ' minutes'), "
                              "t.id + (n % 60) / 6.0 FROM m, (%3) t")
                   .arg(points - 1)
                   .arg(QLatin1String(day), tagRows));
}

// Opens bench.db in the folder with the measurement and chart tables.
inline bool OpenChartDatabase(TVardelDatabase& db, const QString& folder) {
    db.UserName.clear();
    db.Password.clear();
    db.SetConnectionString(QStringLiteral("Provider=SQLite;Data Source=%1/bench.db;").arg(folder));
    if (!db.OpenDatabase() || !CheckMeasurementsTable(&db) || !CheckChartsTable(&db) ||
        !CheckChartQueriesTable(&db) || !CheckChartSeriesTable(&db) || !CheckChartParamsTable(&db)) {
        std::fprintf(stderr, "cannot prepare the database: %s\n", qPrintable(db.LastError));
        return false;
    }
    return true;
}

// A benchmark program with a QApplication (offscreen unless a platform is set) and
// bench.db in a temporary folder (see OpenChartDatabase).
class TChartBenchProgram {
public:
    TChartBenchProgram(int& argc, char** argv)
        : application_((Prepare(), argc), argv), folder_(QDir::tempPath() + QStringLiteral("/qorv-bench-XXXXXX")) {
        InitRegistryAndServiceNames();
        ok_ = OpenChartDatabase(db, folder_.path());
    }
    bool Ok() const { return ok_; }
    TVardelDatabase db;

private:
    static void Prepare() {
        qorv::platform::UseCachedTimeZone();
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
            qputenv("QT_QPA_PLATFORM", "offscreen");
        }
    }
    QApplication application_;
    QTemporaryDir folder_;
    bool ok_ = false;
};

}  // namespace qorv::bench
