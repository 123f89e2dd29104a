/*
 * Builds a TStoredChart step by step: size and fixed period from the chart's own row, then
 * template, parameters, query texts and series bindings, and last the points through
 * FillChartFromQueries. One query object serves all the row reads in turn, so what a row gives has
 * to be taken before the next statement is set. A failed check and an EDatabaseError both end as
 * false with a message naming the chart asked for.
 */
#include "reportengine/charts/stored_chart.h"

#include <QList>
#include <memory>

#include "datastore/sql/connection.h"
#include "datastore/sql/query.h"
#include "datastore/sql/query_params.h"
#include "reportengine/charts/chart_queries.h"
#include "reportengine/parameters/report_parameters.h"

namespace {

std::function<TDateTime()>& StoredChartClock() {
    static std::function<TDateTime()> clock;
    return clock;
}

// Frees what a load made, however it ends.
struct TLoadResources {
    explicit TLoadResources(TVardelDatabase* connection) : connection(connection) {}
    ~TLoadResources() {
        FreeQuery(connection, rows);
        FreeReportParameters(connection, parameters);
    }
    TVardelDatabase* connection;
    TADOQuery* rows = nullptr;
    TReportParameterList parameters;
};

// A missing column, a null and a value whose reading throws EDatabaseError all give the fallback,
// so one odd column does not fail the chart.
int IntegerOr(TADOQuery* row, const char* column, int fallback) {
    try {
        const TField* field = row->FindField(QLatin1String(column));
        return field && !field->IsNull() ? field->AsInteger() : fallback;
    } catch (const EDatabaseError&) {
        return fallback;
    }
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
    // Declared outside the try block, so that it frees on each early return and also after a
    // caught exception.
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
        // Read before the query object moves on to the template's row: a chart 5 with LINKID 12
        // keeps its own size and FIXEDPERIOD but draws the template of chart 12.
        const TField* fixed = made.rows->FindField(QStringLiteral("FIXEDPERIOD"));
        const double fixedPeriod = fixed ? fixed->AsFloat() : 0;
        const int linkId = IntegerOr(made.rows, "LINKID", 0);
        const int templateId = linkId >= 1 ? linkId : chartId;
        if (templateId != chartId) {
            made.rows->SetSQL(QStringLiteral("SELECT * FROM charts WHERE chartID=%1").arg(templateId));
            made.rows->Open();
        }
        // No row here means that LINKID names a missing chart: the default template stays and the
        // load goes on.
        if (!made.rows->Eof() &&
            !LoadChartTemplate(made.rows->FieldByName(QStringLiteral("CHARTFILE"))->AsBytes(), stored.Chart, &error)) {
            error = QStringLiteral("Chart %1: %2").arg(chartId).arg(error);
            return false;
        }
        if (!LoadReportParameters(connection, chartId, templateId, made.parameters, true)) {
            error = QStringLiteral("Chart %1: the parameters cannot be read").arg(chartId);
            return false;
        }

        QList<TChartQueryText> queries;
        // SeriesOfQueries is given the number of queries but not their ids, so the order of this
        // list matters for matching the bindings to it.
        made.rows->SetSQL(QStringLiteral("SELECT * FROM chartqueries WHERE ChartID=%1 ORDER BY QUERYID").arg(templateId));
        for (made.rows->Open(); !made.rows->Eof(); made.rows->Next()) {
            queries.append({made.rows->FieldByName(QStringLiteral("QUERYDATA"))->AsString(),
                            IntegerOr(made.rows, "BASETIMEOUT", 60), IntegerOr(made.rows, "DAYTIMEOUT", 0)});
        }
        QList<TChartSeriesBinding> bindings;
        made.rows->SetSQL(QStringLiteral("SELECT * FROM chartSeries WHERE chartseries.chartID=%1").arg(templateId));
        for (made.rows->Open(); !made.rows->Eof(); made.rows->Next()) {
            bindings.append({made.rows->FieldByName(QStringLiteral("SERIESNAME"))->AsString(),
                             IntegerOr(made.rows, "QUERYID", 0)});
        }
        FreeQuery(connection, made.rows);

        TChartQueryRun run;
        // The stored width is used because a `width` below 1 has been replaced by WIDTH above.
        // With 0 the run counts as a view, which CanReadSideBySide turns down.
        run.PictureWidth = pictureDetail ? stored.Width : 0;
        run.LocationId = locationId;
        run.PeriodStart = periodStart;
        run.PeriodEnd = periodEnd;
        // The period is in days, so 0.5 covers the last twelve hours. The clock is read once,
        // which keeps the length exact.
        if (fixedPeriod > 0) {
            const TDateTime now = StoredChartClock() ? StoredChartClock()() : Now();
            run.PeriodStart = now - fixedPeriod;
            run.PeriodEnd = now;
        }
        FillChartFromQueries(connection, queries, SeriesOfQueries(stored.Chart, bindings, queries.size()),
                             made.parameters, run, stored.Chart);
    } catch (const EDatabaseError& failure) {
        error = QStringLiteral("Chart %1: %2").arg(chartId).arg(failure.Message());
        // By now `stored` may hold the size, Found and the template; only the return value tells
        // that the load failed.
        return false;
    }
    return true;
}

void SetStoredChartClock(std::function<TDateTime()> now) {
    StoredChartClock() = std::move(now);
}
