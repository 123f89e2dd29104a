#include "reportengine/charts/chart_queries.h"

#include <memory>
#include <optional>

#include "datastore/sql/connection.h"
#include "datastore/sql/query.h"
#include "datastore/sql/query_params.h"
#include "datastore/sql/read_only_run.h"
#include "reportengine/charts/axis_overrun.h"
#include "reportengine/charts/stored_chart.h"

namespace {

int ChartQueryColumn(TADOQuery* query, const QString& name, int fallback) {
    if (name.isEmpty()) {
        return fallback < query->FieldCount() ? fallback : -1;
    }
    const TField* field = query->FindField(name);
    if (!field) {
        throw EDatabaseError(QStringLiteral("Field '%1' not found").arg(name));
    }
    return field->Index();
}

// The rows of the open query as the series' points.
void ReadChartPoints(TADOQuery* query, TChartSeries& series) {
    series.Points.clear();
    const bool single = query->FieldCount() == 1;
    const int x = single ? -1 : ChartQueryColumn(query, series.XField, 0);
    const int y = single ? 0 : ChartQueryColumn(query, series.YField, 1);
    int row = 0;
    for (; !query->Eof(); query->Next()) {
        ++row;
        const TField* yField = query->Fields(y);
        if (yField->IsNull()) {
            continue;
        }
        if (series.Points.size() >= kMaxSeriesPoints) {
            throw EDatabaseError(
                QStringLiteral("The series %1 has more than %2 points").arg(series.Name).arg(kMaxSeriesPoints));
        }
        series.Points.append({x < 0 ? row : query->Fields(x)->AsFloat(), yField->AsFloat()});
    }
}

struct TChartQueryHolder {
    explicit TChartQueryHolder(TVardelDatabase* connection) : connection(connection) {}
    ~TChartQueryHolder() { FreeVardelQuery(connection, query); }
    TVardelDatabase* connection;
    TVardelQuery* query = nullptr;
};

}  // namespace

QList<QList<int>> SeriesOfQueries(const TChartTemplate& chart, const QList<TChartSeriesBinding>& bindings,
                                  int queryCount) {
    QList<QList<int>> seriesOfQuery(queryCount);
    for (const TChartSeriesBinding& binding : bindings) {
        if (binding.QueryNumber < 1 || binding.QueryNumber > queryCount) {
            continue;
        }
        for (int i = 0; i < chart.Series.size(); ++i) {
            if (chart.Series[i].Name.compare(binding.SeriesName, Qt::CaseInsensitive) == 0) {
                seriesOfQuery[binding.QueryNumber - 1].append(i);
            }
        }
    }
    return seriesOfQuery;
}

void FillChartFromQueries(TVardelDatabase* connection, const QList<TChartQueryText>& queries,
                          const QList<QList<int>>& seriesOfQuery, const QList<TReportParameter*>& parameters,
                          const TChartQueryRun& run, TChartTemplate& chart) {
    for (int n = 0; n < queries.size(); ++n) {
        TChartQueryHolder made(connection);
        made.query = NewVardelQuery(connection, queries[n].BaseTimeout, queries[n].DayTimeout, true);
        made.query->MaxRecords = run.MaxRows;
        made.query->SetSQL(queries[n].Sql);
        ApplyParameters(made.query, connection->Dialect, parameters);
        std::optional<TReadOnlyRun> readOnly;
        if (run.ReadOnly) {
            readOnly.emplace(connection, *made.query);
        }
        OpenForPeriod(made.query, run.LocationId, run.PeriodStart, run.PeriodEnd);
        const QList<int> fed = seriesOfQuery.value(n);
        for (int index : fed) {
            if (made.query->Eof() && index != fed.first()) {
                made.query->Open();  // a further series of the same query reads it again
            }
            ReadChartPoints(made.query, chart.Series[index]);
        }
        made.query->Close();
    }
    ApplyXAxisOverrun(chart, parameters);
}
