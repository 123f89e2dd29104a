/*
 * Runs a chart draft's queries read-only, either to fill a copy of its chart or to learn a query's
 * column names. RunChartPreview pairs the draft's queries with the series bound to them and hands
 * both to FillChartFromQueries. ChartQueryFields opens one query by itself and takes only the
 * field names from it. Both turn an EDatabaseError into a message and false.
 */
#include "desktop/chartsreports/charts/chart_definition_preview.h"

#include "datastore/sql/connection.h"
#include "datastore/sql/query.h"
#include "datastore/sql/query_params.h"
#include "datastore/sql/read_only_run.h"
#include "desktop/chartsreports/charts/chart_definition_draft.h"
#include "desktop/chartsreports/charts/chart_definition_rules.h"
#include "reportengine/charts/chart_queries.h"

bool RunChartPreview(TVardelDatabase* connection, const TChartDefinitionDraft& draft, TDateTime periodStart,
                     TDateTime periodEnd, TDateTime now, TChartTemplate& chart, QString& error) {
    chart = draft.Chart;
    QList<TChartQueryText> queries;
    // Entry i lists the series that query i feeds, so it must stay parallel to `queries`. A series
    // with no bound query (index below 0) is in no list.
    QList<QList<int>> seriesOfQuery(draft.Queries.size());
    for (const TChartDraftQuery& query : draft.Queries) {
        queries.append({query.Sql, query.BaseTimeout, query.DayTimeout});
    }
    for (int i = 0; i < chart.Series.size(); ++i) {
        const int queryIndex = BoundQueryIndex(draft, chart.Series[i].Name);
        if (queryIndex >= 0) {
            seriesOfQuery[queryIndex].append(i);
        }
    }
    TChartQueryRun run;
    run.LocationId = draft.LocationId;
    run.MaxRows = kChartPreviewRows;
    const double fixedPeriod = FixedPeriodOfDraft(draft);
    // A fixed period of 1.5 days runs from 36 hours before `now` to `now`; the caller's period is
    // then ignored.
    run.PeriodStart = fixedPeriod > 0 ? now - fixedPeriod : periodStart;
    run.PeriodEnd = fixedPeriod > 0 ? now : periodEnd;
    try {
        FillChartFromQueries(connection, queries, seriesOfQuery, draft.Parameters, run, chart);
    } catch (const EDatabaseError& failure) {
        error = failure.Message();
        return false;
    }
    return true;
}

bool ChartQueryFields(TVardelDatabase* connection, const TChartDefinitionDraft& draft, int queryIndex,
                      QStringList& fields, QString& error) {
    fields.clear();
    if (queryIndex < 0 || queryIndex >= draft.Queries.size()) {
        return false;
    }
    const TChartDraftQuery& source = draft.Queries[queryIndex];
    TVardelQuery* query = NewVardelQuery(connection, source.BaseTimeout, source.DayTimeout, true);
    bool ran = true;
    try {
        query->MaxRecords = kChartPreviewRows;
        query->SetSQL(source.Sql);
        ApplyParameters(query, connection->Dialect, draft.Parameters);
        // Lives inside the try block, so it ends before the query it refers to is freed below.
        TReadOnlyRun readOnly(connection, *query);
        OpenForPeriod(query, 0, 0, 0);
        for (int column = 0; column < query->FieldCount(); ++column) {
            fields << query->Fields(column)->FieldName();
        }
        query->Close();
    } catch (const EDatabaseError& failure) {
        error = failure.Message();
        ran = false;
    }
    FreeVardelQuery(connection, query);
    return ran;
}
