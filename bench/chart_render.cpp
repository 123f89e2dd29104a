// 100 stored charts of 2 series x 1000 points each rendered to JPEG, on SQLite: charts
// per second and the share of the time spent in the queries versus the drawing.
#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>

#include "datastore/common/program_names.h"
#include "datastore/schema/schema_charts.h"
#include "datastore/schema/schema_values.h"
#include "datastore/sql/connection.h"
#include "datastore/sql/query.h"
#include "datastore/sql/query_params.h"
#include "platform/process.h"
#include "reportengine/charts/chart_render.h"
#include "reportengine/charts/stored_chart.h"

namespace {

constexpr int kCharts = 100;
constexpr int kPoints = 1000;

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void Insert(TVardelDatabase& db, const QString& sql, const QList<std::pair<const char*, QVariant>>& values) {
    TADOQuery* query = NewQuery(&db, false);
    query->SetSQL(sql);
    for (const auto& [name, value] : values) {
        SetQueryParam(query->Parameters, QLatin1String(name), value, false, 0);
    }
    query->ExecSQL();
    FreeQuery(&db, query);
}

}  // namespace

int main(int argc, char** argv) {
    qorv::platform::UseCachedTimeZone();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication application(argc, argv);
    InitRegistryAndServiceNames();
    QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/qorv-bench-XXXXXX"));
    TVardelDatabase db;
    db.UserName.clear();
    db.Password.clear();
    db.SetConnectionString(QStringLiteral("Provider=SQLite;Data Source=%1/bench.db;").arg(folder.path()));
    if (!db.OpenDatabase() || !CheckMeasurementsTable(&db) || !CheckChartsTable(&db) ||
        !CheckChartQueriesTable(&db) || !CheckChartSeriesTable(&db) || !CheckChartParamsTable(&db)) {
        std::fprintf(stderr, "cannot prepare the database: %s\n", qPrintable(db.LastError));
        return 1;
    }
    db.Execute(QStringLiteral(
        "WITH RECURSIVE m(n) AS (SELECT 0 UNION ALL SELECT n + 1 FROM m WHERE n < %1) "
        "INSERT INTO MEASUREMENTS (TAGID, TIMEOFMEASUREMENT, MEASUREDVALUE) "
        "SELECT t.id, strftime('%Y-%m-%d %H:%M:%f', '2024-06-01', '+' || n || ' minutes'), t.id + (n % 60) / 6.0 "
        "FROM m, (SELECT 1 AS id UNION ALL SELECT 2) t")
                   .arg(kPoints - 1));
    TChartTemplate chart;
    chart.Title = "Two tags";
    chart.Bottom.DateTime = true;
    for (const char* name : {"Tag1", "Tag2"}) {
        TChartSeries series;
        series.Name = name;
        series.Color = series.Name == "Tag1" ? QColor(0, 191, 255) : QColor(200, 0, 0);
        chart.Series.append(series);
    }
    Insert(db, "INSERT INTO charts (CHARTID, LINKID, WIDTH, HEIGHT, CHARTFILE) VALUES (1, 1, 800, 500, :FILE)",
           {{"FILE", SaveChartTemplate(chart)}});
    for (int tag = 1; tag <= 2; ++tag) {
        Insert(db, "INSERT INTO chartqueries (CHARTID, QUERYID, QUERYDATA) VALUES (1, :Q, :SQL)",
               {{"Q", tag},
                {"SQL", QStringLiteral("SELECT TIMEOFMEASUREMENT, MEASUREDVALUE FROM MEASUREMENTS WHERE TAGID=%1 "
                                       "AND TIMEOFMEASUREMENT >= :startOfPeriod AND TIMEOFMEASUREMENT < :endOfPeriod")
                            .arg(tag)
                            .toUtf8()}});
        Insert(db, "INSERT INTO chartseries (CHARTID, QUERYID, SERIESNAME) VALUES (1, :Q, :NAME)",
               {{"Q", tag}, {"NAME", QStringLiteral("Tag%1").arg(tag)}});
    }

    double querySeconds = 0;
    double drawSeconds = 0;
    qint64 bytes = 0;
    const auto begin = std::chrono::steady_clock::now();
    for (int i = 0; i < kCharts; ++i) {
        auto step = std::chrono::steady_clock::now();
        TStoredChart stored;
        QString error;
        if (!LoadStoredChart(&db, 1, 101, EncodeDate(2024, 6, 1), EncodeDate(2024, 6, 2), 0, 0, stored, error)) {
            std::fprintf(stderr, "load failed: %s\n", qPrintable(error));
            return 1;
        }
        querySeconds += Seconds(step);
        step = std::chrono::steady_clock::now();
        QByteArray jpeg;
        if (!RenderChartJpeg(stored.Chart, stored.Width, stored.Height, jpeg, error)) {
            std::fprintf(stderr, "drawing failed: %s\n", qPrintable(error));
            return 1;
        }
        drawSeconds += Seconds(step);
        bytes += jpeg.size();
    }
    const double total = Seconds(begin);
    std::printf("%d charts of 2 series x %d points, %dx%d pixels, JPEG quality 100 (%.0f KiB each)\n", kCharts,
                kPoints, 800, 500, bytes / 1024.0 / kCharts);
    std::printf("%.1f charts/s (%.3f s in all)\n", kCharts / total, total);
    std::printf("queries: %.0f %% (%.1f ms per chart), drawing and JPEG: %.0f %% (%.1f ms per chart)\n",
                100 * querySeconds / total, 1000 * querySeconds / kCharts, 100 * drawSeconds / total,
                1000 * drawSeconds / kCharts);
    return 0;
}
