#include "reportengine/charts/stored_chart.h"

#include <QList>
#include <memory>
#include <optional>

#include "datastore/sql/connection.h"
#include "datastore/sql/query.h"
#include "datastore/sql/query_params.h"
#include "reportengine/charts/axis_overrun.h"
#include "reportengine/charts/column_reduction.h"
#include "reportengine/parameters/report_parameters.h"

namespace {

std::function<TDateTime()>& StoredChartClock() {
    static std::function<TDateTime()> clock;
    return clock;
}

struct TChartQuery {
    QString sql;
    int baseTimeout = 60;
    int dayTimeout = 0;
};

// Frees what a load made, however it ends.
struct TLoadResources {
    explicit TLoadResources(TVardelDatabase* connection) : connection(connection) {}
    ~TLoadResources() {
        FreeQuery(connection, rows);
        FreeVardelQuery(connection, query);
        FreeReportParameters(connection, parameters);
    }
    TVardelDatabase* connection;
    TADOQuery* rows = nullptr;
    TVardelQuery* query = nullptr;
    TReportParameterList parameters;
};

int IntegerOr(TADOQuery* row, const char* column, int fallback) {
    try {
        const TField* field = row->FindField(QLatin1String(column));
        return field && !field->IsNull() ? field->AsInteger() : fallback;
    } catch (const EDatabaseError&) {
        return fallback;
    }
}

int ColumnIndex(TADOQuery* query, const QString& name, int fallback) {
    if (name.isEmpty()) {
        return fallback < query->FieldCount() ? fallback : -1;
    }
    const TField* field = query->FindField(name);
    if (!field) {
        throw EDatabaseError(QStringLiteral("Field '%1' not found").arg(name));
    }
    return field->Index();
}

// The rows of the open query as the series' points, all of them or, with a reducer,
// what it keeps.
void ReadPoints(TADOQuery* query, TChartSeries& series, TColumnReducer* reducer) {
    series.Points.clear();
    const bool single = query->FieldCount() == 1;
    const int x = single ? -1 : ColumnIndex(query, series.XField, 0);
    const int y = single ? 0 : ColumnIndex(query, series.YField, 1);
    // Date-time columns are read as such: as numbers they would first be tried as text.
    const bool xIsDate = x >= 0 && query->Fields(x)->DataType() == ftDateTime;
    int row = 0;
    int taken = 0;
    for (; !query->Eof(); query->Next()) {
        ++row;
        const TField* yField = query->Fields(y);
        if (yField->IsNull()) {
            continue;
        }
        if (++taken > kMaxSeriesPoints) {
            throw EDatabaseError(
                QStringLiteral("The series %1 has more than %2 points").arg(series.Name).arg(kMaxSeriesPoints));
        }
        const TField* xField = x < 0 ? nullptr : query->Fields(x);
        const TChartPoint point{!xField ? row : xIsDate ? xField->AsDateTime() : xField->AsFloat(), yField->AsFloat()};
        if (reducer) {
            reducer->Add(point);
        } else {
            series.Points.append(point);
        }
    }
    if (reducer) series.Points = reducer->Take();
}

// Scatter points and value labels show every point: their series are read whole.
bool SeriesReducible(const TChartSeries& series) {
    return series.Kind != TSeriesKind::Points && !series.Marks;
}

}  // namespace

bool LoadStoredChart(TVardelDatabase* connection, int chartId, int locationId, TDateTime periodStart,
                     TDateTime periodEnd, int width, int height, TStoredChart& stored, QString& error,
                     bool pictureDetail) {
    stored = TStoredChart();
    stored.Width = width;
    stored.Height = height;
    if (chartId < 1) {
        error = QStringLiteral("No chart is chosen");
        return false;
    }
    TLoadResources made(connection);
    try {
        made.rows = NewQuery(connection, true);
        made.rows->SetSQL(QStringLiteral("SELECT * FROM charts WHERE chartID=%1").arg(chartId));
        made.rows->Open();
        if (made.rows->Eof()) {
            return true;
        }
        stored.Found = true;
        if (width < 1) {
            stored.Width = IntegerOr(made.rows, "WIDTH", 0);
        }
        if (height < 1) {
            stored.Height = IntegerOr(made.rows, "HEIGHT", 0);
        }
        const TField* fixed = made.rows->FindField(QStringLiteral("FIXEDPERIOD"));
        const double fixedPeriod = fixed ? fixed->AsFloat() : 0;
        const int linkId = IntegerOr(made.rows, "LINKID", 0);
        const int templateId = linkId >= 1 ? linkId : chartId;
        if (templateId != chartId) {
            made.rows->SetSQL(QStringLiteral("SELECT * FROM charts WHERE chartID=%1").arg(templateId));
            made.rows->Open();
        }
        if (!made.rows->Eof() &&
            !LoadChartTemplate(made.rows->FieldByName(QStringLiteral("CHARTFILE"))->AsBytes(), stored.Chart, &error)) {
            error = QStringLiteral("Chart %1: %2").arg(chartId).arg(error);
            return false;
        }
        if (!LoadReportParameters(connection, chartId, templateId, made.parameters, true)) {
            error = QStringLiteral("Chart %1: the parameters cannot be read").arg(chartId);
            return false;
        }

        QList<TChartQuery> queries;
        made.rows->SetSQL(QStringLiteral("SELECT * FROM chartqueries WHERE ChartID=%1 ORDER BY QUERYID").arg(templateId));
        for (made.rows->Open(); !made.rows->Eof(); made.rows->Next()) {
            queries.append({made.rows->FieldByName(QStringLiteral("QUERYDATA"))->AsString(),
                            IntegerOr(made.rows, "BASETIMEOUT", 60), IntegerOr(made.rows, "DAYTIMEOUT", 0)});
        }
        // Query number n (from 1) -> the series it feeds.
        QList<QList<int>> seriesOfQuery(queries.size());
        made.rows->SetSQL(QStringLiteral("SELECT * FROM chartSeries WHERE chartseries.chartID=%1").arg(templateId));
        for (made.rows->Open(); !made.rows->Eof(); made.rows->Next()) {
            const int queryNumber = IntegerOr(made.rows, "QUERYID", 0);
            const QString name = made.rows->FieldByName(QStringLiteral("SERIESNAME"))->AsString();
            if (queryNumber < 1 || queryNumber > queries.size()) {
                continue;
            }
            for (int i = 0; i < stored.Chart.Series.size(); ++i) {
                if (stored.Chart.Series[i].Name.compare(name, Qt::CaseInsensitive) == 0) {
                    seriesOfQuery[queryNumber - 1].append(i);
                }
            }
        }
        FreeQuery(connection, made.rows);

        for (int n = 0; n < queries.size(); ++n) {
            made.query = NewVardelQuery(connection, queries[n].baseTimeout, queries[n].dayTimeout, true);
            made.query->SetSQL(queries[n].sql);
            ApplyParameters(made.query, connection->Dialect, made.parameters);
            TDateTime from = periodStart, to = periodEnd;
            if (fixedPeriod > 0) {
                to = StoredChartClock() ? StoredChartClock()() : Now();
                from = to - fixedPeriod;
            }
            OpenForPeriod(made.query, locationId, from, to);
            for (int index : seriesOfQuery[n]) {
                if (made.query->Eof() && index != seriesOfQuery[n].first()) {
                    made.query->Open();  // a further series of the same query reads it again
                }
                TChartSeries& series = stored.Chart.Series[index];
                std::optional<TColumnReducer> reducer;
                if (pictureDetail && SeriesReducible(series)) {
                    const TChartAxis* horizontal = stored.Chart.AxisByName(series.HorizontalAxis);
                    if (horizontal && !horizontal->Automatic) {
                        reducer.emplace(stored.Width, horizontal->Minimum, horizontal->Maximum);
                    } else if (horizontal && horizontal->DateTime) {
                        reducer.emplace(stored.Width, from, to);
                    } else {
                        reducer.emplace(stored.Width, 0, 0);
                    }
                }
                ReadPoints(made.query, series, reducer ? &*reducer : nullptr);
            }
            FreeVardelQuery(connection, made.query);
        }
        ApplyXAxisOverrun(stored.Chart, made.parameters);
    } catch (const EDatabaseError& failure) {
        error = QStringLiteral("Chart %1: %2").arg(chartId).arg(failure.Message());
        return false;
    }
    return true;
}

void SetStoredChartClock(std::function<TDateTime()> now) {
    StoredChartClock() = std::move(now);
}
