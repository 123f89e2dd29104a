/*
 * Turns the result rows of a chart's queries into the points of its series. FillChartFromQueries
 * hands each query to ReadChartQuery, which opens it once and passes its rows, series by series,
 * through ReadChartPoints, with a TColumnReducer when the picture width allows one. ReadChartQuery
 * only returns what it read; the chart is written afterwards by the `keep` callback. The x axis
 * overrun comes last, because it works on the filled chart.
 */
#include "reportengine/charts/chart_queries.h"

#include <memory>
#include <optional>

#include "datastore/sql/connection.h"
#include "datastore/sql/query.h"
#include "datastore/sql/query_params.h"
#include "datastore/sql/read_only_run.h"
#include "reportengine/charts/axis_overrun.h"
#include "reportengine/charts/column_reduction.h"
#include "reportengine/charts/side_by_side_reads.h"
#include "reportengine/charts/stored_chart.h"

namespace {

// An unnamed column takes the fallback position, or -1 when the query has too few columns; a name
// the query lacks throws instead of falling back, so a mistyped field is reported.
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

// The rows of the open query as a series' points, all of them or, with a reducer, what
// it keeps.
QList<TChartPoint> ReadChartPoints(TADOQuery* query, const TChartSeries& series, TColumnReducer* reducer) {
    QList<TChartPoint> points;
    // With a single column that column is y, whatever field names the series has, and x becomes
    // the row number.
    const bool single = query->FieldCount() == 1;
    const int x = single ? -1 : ChartQueryColumn(query, series.XField, 0);
    const int y = single ? 0 : ChartQueryColumn(query, series.YField, 1);
    // Date-time columns are read as such: as numbers they would first be tried as text.
    const bool xIsDate = x >= 0 && query->Fields(x)->DataType() == ftDateTime;
    // `row` counts rows without y too, so numbered points keep their place: y values 5, null, 7
    // give the points (1, 5) and (3, 7). `taken` counts just the rows that have a y.
    int row = 0;
    int taken = 0;
    for (; !query->Eof(); query->Next()) {
        ++row;
        const TField* yField = query->Fields(y);
        if (yField->IsNull()) {
            continue;
        }
        // Checked before the reducer sees the point, so the limit holds for the points read and
        // not for the fewer ones kept.
        if (++taken > kMaxSeriesPoints) {
            throw EDatabaseError(
                QStringLiteral("The series %1 has more than %2 points").arg(series.Name).arg(kMaxSeriesPoints));
        }
        const TField* xField = x < 0 ? nullptr : query->Fields(x);
        const TChartPoint point{!xField ? row : xIsDate ? xField->AsDateTime() : xField->AsFloat(), yField->AsFloat()};
        if (reducer) {
            reducer->Add(point);
        } else {
            points.append(point);
        }
    }
    return reducer ? reducer->Take() : points;
}

// Scatter points and value labels show every point: their series are read whole.
bool ChartSeriesReducible(const TChartSeries& series) {
    return series.Kind != TSeriesKind::Points && !series.Marks;
}

// The reducer of a series for a picture `width` wide over the period [from, to).
std::optional<TColumnReducer> ChartSeriesReducer(const TChartTemplate& chart, const TChartSeries& series, int width,
                                                 TDateTime from, TDateTime to) {
    if (width <= 0 || !ChartSeriesReducible(series)) {
        return std::nullopt;
    }
    // A fixed axis range wins over the period, since it is what the picture will span. An
    // automatic axis that shows no dates, or an unknown axis name, has neither, and 0, 0 is
    // passed.
    const TChartAxis* horizontal = chart.AxisByName(series.HorizontalAxis);
    if (horizontal && !horizontal->Automatic) {
        return TColumnReducer(width, horizontal->Minimum, horizontal->Maximum);
    }
    if (horizontal && horizontal->DateTime) {
        return TColumnReducer(width, from, to);
    }
    return TColumnReducer(width, 0, 0);
}

// Frees the query on every way out of ReadChartQuery, exceptions included; the connection is
// borrowed and must outlive the holder.
struct TChartQueryHolder {
    explicit TChartQueryHolder(TVardelDatabase* connection) : connection(connection) {}
    ~TChartQueryHolder() { FreeVardelQuery(connection, query); }
    TVardelDatabase* connection;
    TVardelQuery* query = nullptr;
};

// Runs query `n` and reads the points of each series it feeds, in the order fed; the
// chart itself is only read.
TChartQueryPoints ReadChartQuery(TVardelDatabase* connection, const TChartQueryText& text, const QList<int>& fed,
                                 const QList<TReportParameter*>& parameters, const TChartQueryRun& run,
                                 const TChartTemplate& chart) {
    TChartQueryPoints read;
    TChartQueryHolder made(connection);
    made.query = NewVardelQuery(connection, text.BaseTimeout, text.DayTimeout, true);
    made.query->MaxRecords = run.MaxRows;
    made.query->DirectRows = true;
    made.query->SetSQL(text.Sql);
    ApplyParameters(made.query, connection->Dialect, parameters);
    // Declared after `made` and therefore destroyed before it, so the read-only run ends while the
    // query still exists. It must also stand before the query is opened.
    const TReadOnlyRun readOnly(connection, *made.query);
    OpenForPeriod(made.query, run.LocationId, run.PeriodStart, run.PeriodEnd);
    // The query has been opened by now even when `fed` is empty, so a failing query throws
    // although no series uses it.
    for (int index : fed) {
        if (made.query->Eof() && index != fed.first()) {
            made.query->Open();  // a further series of the same query reads it again
        }
        const TChartSeries& series = chart.Series[index];
        // Made anew for each series, because a reducer collects the points of one series and its
        // range depends on that series' axis.
        std::optional<TColumnReducer> reducer =
            ChartSeriesReducer(chart, series, run.PictureWidth, run.PeriodStart, run.PeriodEnd);
        read.append({index, ReadChartPoints(made.query, series, reducer ? &*reducer : nullptr)});
    }
    made.query->Close();
    return read;
}

}  // namespace

QList<QList<int>> SeriesOfQueries(const TChartTemplate& chart, const QList<TChartSeriesBinding>& bindings,
                                  int queryCount) {
    QList<QList<int>> seriesOfQuery(queryCount);
    for (const TChartSeriesBinding& binding : bindings) {
        if (binding.QueryNumber < 1 || binding.QueryNumber > queryCount) {
            continue;
        }
        // No break after a match: series sharing a name are all fed. With two queries, a binding
        // of "Level" to query 2 adds the index of each series of that name to list 1; a name no
        // series has adds nothing.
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
    // The connection is a parameter so that ReadSideBySide can supply the reader. value(n) gives
    // an empty list where seriesOfQuery is shorter than `queries`.
    const auto readOne = [&](TVardelDatabase* reader, int n) {
        return ReadChartQuery(reader, queries[n], seriesOfQuery.value(n), parameters, run, chart);
    };
    const auto keep = [&chart](const TChartQueryPoints& read) {
        for (const auto& [index, points] : read) {
            chart.Series[index].Points = points;
        }
    };
    if (CanReadSideBySide(connection, queries, seriesOfQuery, run)) {
        ReadSideBySide(connection, static_cast<int>(queries.size()), readOne, keep);
    } else {
        for (int n = 0; n < queries.size(); ++n) {
            keep(readOne(connection, n));
        }
    }
    ApplyXAxisOverrun(chart, parameters);
}
