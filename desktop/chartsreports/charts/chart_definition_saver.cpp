/*
 * Checks a chart draft's queries and then writes the draft to the database in one transaction.
 * SaveChartDefinition opens the transaction and one shared statement object, and
 * WriteChartDefinition goes through the chart row, the template, the queries with their series and
 * last the parameters. Two ids steer the writing: the chart's own, and that of the chart holding
 * the template, which differ for a linked chart. A hook is called between the steps, and an
 * EDatabaseError on the way leads to the rollback.
 */
#include "desktop/chartsreports/charts/chart_definition_saver.h"

#include "datastore/sql/connection.h"
#include "datastore/sql/new_id.h"
#include "datastore/sql/query.h"
#include "datastore/sql/query_params.h"
#include "desktop/chartsreports/charts/chart_definition_draft.h"
#include "desktop/chartsreports/charts/chart_definition_rules.h"
#include "desktop/chartsreports/dialogs/query_test_run.h"
#include "desktop/chartsreports/reports/definition_parameter_rows.h"
#include "reportengine/charts/chart_template.h"

namespace {

// One hook for the whole process, reached by reference so that the setter and the steps share it.
std::function<void(const QString&)>& ChartSaveCheckpoint() {
    static std::function<void(const QString&)> checkpoint;
    return checkpoint;
}

// An empty std::function would throw when called, hence the test. A hook that injects a failure
// has to throw EDatabaseError, the type on which SaveChartDefinition rolls back.
void PassChartSaveStep(const QString& step) {
    if (ChartSaveCheckpoint()) {
        ChartSaveCheckpoint()(step);
    }
}

// Owns the query that the steps of a save reuse, and frees it on return and on exception alike. It
// must not be copied, or two destructors would free the same query.
struct TChartSaveStatement {
    explicit TChartSaveStatement(TVardelDatabase* connection) : connection(connection) {
        query = NewQuery(connection, false);
    }
    ~TChartSaveStatement() { FreeQuery(connection, query); }
    void Run(const QString& sql) {
        query->SetSQL(sql);
        query->ExecSQL();
    }
    TVardelDatabase* connection;
    TADOQuery* query = nullptr;
};

// An empty description leaves its column out of the INSERT, so the column list and the value list
// gain or lose their entry together. chartFile is not set here; the template step does that.
void InsertChartRow(TChartSaveStatement& statement, const TChartDefinitionDraft& draft, int chartId, int templateId,
                    int orderNr) {
    const bool described = !draft.Description.isEmpty();
    statement.query->SetSQL(
        QStringLiteral("INSERT INTO charts (chartID,locID,linkID,orderNr,chartName,displayright,displaymode,"
                       "RefreshRate,FixedPeriod,MapX,MapY,JpgX,JpgY,Width,Height%1) VALUES (:chartID,:locID,:linkID,"
                       ":orderNr,:chartName,:displayright,:displaymode,:RefreshRate,:FixedPeriod, :MapX,:MapY,:JpgX,"
                       ":JpgY,:Width,:Height%2)")
            .arg(described ? QStringLiteral(",chartDescription") : QString(),
                 described ? QStringLiteral(",:chartDescription") : QString()));
    TParameters& p = statement.query->Parameters;
    // Only the low four bits are stored, with bit value 4 added for NotAdministrator: 0x13 becomes
    // 3, and 7 with the flag.
    const int rights = (draft.DisplayRight & 0x0F) | (draft.NotAdministrator ? 4 : 0);
    SetQueryParam(p, QStringLiteral("chartID"), chartId, false, 0);
    SetQueryParam(p, QStringLiteral("locID"), draft.LocationId, false, 0);
    SetQueryParam(p, QStringLiteral("linkID"), templateId, false, 0);
    SetQueryParam(p, QStringLiteral("orderNr"), orderNr, false, 0);
    SetQueryParam(p, QStringLiteral("chartName"), draft.Name, false, 0);
    SetQueryParam(p, QStringLiteral("displayright"), rights, false, 0);
    SetQueryParam(p, QStringLiteral("displaymode"), draft.Instrument ? 1 : 0, false, 0);
    SetQueryParam(p, QStringLiteral("RefreshRate"), draft.RefreshRate, false, 0);
    SetQueryParam(p, QStringLiteral("FixedPeriod"), FixedPeriodOfDraft(draft), false, 0);
    SetQueryParam(p, QStringLiteral("MapX"), draft.MapX, false, 0);
    SetQueryParam(p, QStringLiteral("MapY"), draft.MapY, false, 0);
    SetQueryParam(p, QStringLiteral("JpgX"), draft.JpgX, false, 0);
    SetQueryParam(p, QStringLiteral("JpgY"), draft.JpgY, false, 0);
    SetQueryParam(p, QStringLiteral("Width"), draft.Width, false, 0);
    SetQueryParam(p, QStringLiteral("Height"), draft.Height, false, 0);
    if (described) {
        SetQueryParam(p, QStringLiteral("chartDescription"), draft.Description, false, 0);
    }
    statement.query->ExecSQL();
}

void InsertChartParameter(TChartSaveStatement& statement, int id, const TReportParameter& parameter,
                          const QString& value) {
    InsertDefinitionParameter(statement.query, QStringLiteral("chartparams"), QStringLiteral("chartID"), id, parameter,
                              value);
}

// Steps 3 to 7 of a save; returns the chart id.
int WriteChartDefinition(TChartSaveStatement& statement, const TChartDefinitionDraft& draft) {
    int chartId = draft.AbsoluteId();
    int templateId = draft.TemplateId;
    if (!draft.IsStored()) {
        chartId = InsertWithNewId(statement.connection, QStringLiteral("charts"), QStringLiteral("chartID"),
                                  [&](int id) { InsertChartRow(statement, draft, id, id, id); });
        templateId = chartId;  // a new chart and a copy are independent
    } else {
        // Queries and series are stored under the template id and parameters under both, so old
        // rows go for both ids. For a chart that is its own template the two are equal.
        for (const char* table : {"chartparams", "chartqueries", "chartseries"}) {
            statement.Run(QStringLiteral("DELETE FROM %1 WHERE ChartID IN(%2,%3)")
                              .arg(QLatin1String(table))
                              .arg(chartId)
                              .arg(templateId));
        }
        // Only the chart's own row is replaced; a separate template chart keeps its row, which the
        // UPDATE below needs.
        statement.Run(QStringLiteral("DELETE FROM charts WHERE ChartID=%1").arg(chartId));
        InsertChartRow(statement, draft, chartId, templateId, draft.OrderNr);
    }
    PassChartSaveStep(QStringLiteral("row"));

    // Has to follow the row step: the UPDATE needs an existing row, and a chart that is its own
    // template was just inserted without chartFile.
    statement.query->SetSQL(QStringLiteral("UPDATE charts SET chartFile=:chartFile WHERE CHARTID=%1").arg(templateId));
    SetBlobParam(statement.query->Parameters, QStringLiteral("chartFile"), SaveChartTemplate(draft.Chart));
    statement.query->ExecSQL();
    PassChartSaveStep(QStringLiteral("template"));

    // Stored query numbers are the list positions counted from 1, so a deleted query leaves no
    // gap.
    for (int n = 1; n <= draft.Queries.size(); ++n) {
        const TChartDraftQuery& query = draft.Queries[n - 1];
        statement.query->SetSQL(QStringLiteral("INSERT INTO chartqueries (chartID, queryID, queryName, queryData, "
                                               "basetimeout, daytimeout) VALUES(%1,%2,:queryName,:queryData,%3,%4) ")
                                    .arg(templateId)
                                    .arg(n)
                                    .arg(query.BaseTimeout)
                                    .arg(query.DayTimeout));
        SetQueryParam(statement.query->Parameters, QStringLiteral("queryName"), query.Name, false, 0);
        SetBlobParam(statement.query->Parameters, QStringLiteral("queryData"), query.Sql.toUtf8());
        statement.query->ExecSQL();
        for (const TChartSeries& series : draft.Chart.Series) {
            // An unbound series gives an index below 0 and never matches, so it gets no row.
            if (BoundQueryIndex(draft, series.Name) != n - 1) {
                continue;
            }
            statement.query->SetSQL(
                QStringLiteral("INSERT INTO chartseries (chartID, queryID, seriesName) VALUES(%1,%2,:seriesName) ")
                    .arg(templateId)
                    .arg(n));
            SetQueryParam(statement.query->Parameters, QStringLiteral("seriesName"), series.Name, false, 0);
            statement.query->ExecSQL();
        }
    }
    PassChartSaveStep(QStringLiteral("series"));

    for (const TReportParameter* parameter : draft.Parameters) {
        InsertChartParameter(statement, chartId, *parameter, parameter->Value);
        // A linked chart's parameters are stored twice. The template gets the chart's value only
        // if it was edited: with Value 5 and LinkedValue 3 it gets 5 when Edited is set, otherwise
        // 3.
        if (templateId != chartId) {
            InsertChartParameter(statement, templateId, *parameter,
                                 parameter->Edited ? parameter->Value : parameter->LinkedValue);
        }
    }
    PassChartSaveStep(QStringLiteral("parameters"));
    return chartId;
}

}  // namespace

int SaveChartDefinition(TVardelDatabase* connection, const TChartDefinitionDraft& draft, QString& error) {
    QList<TStoredQueryText> queries;
    for (const TChartDraftQuery& query : draft.Queries) {
        queries.append({query.Name, query.Sql, query.BaseTimeout, query.DayTimeout});
    }
    // Run before BeginTrans, so a refusal leaves nothing to undo. It also replaces whatever
    // `error` held before.
    error = RefusedStoredQuery(connection, draft.LocationId, draft.Parameters, queries);
    if (!error.isEmpty()) {
        return 0;
    }
    // Declared outside the try block, so that the handler can still read the SQL text last set.
    TChartSaveStatement statement(connection);
    try {
        connection->BeginTrans();
        const int chartId = WriteChartDefinition(statement, draft);
        connection->CommitTrans();
        return chartId;
    } catch (const EDatabaseError& failure) {
        connection->RollbackTrans();
        error = failure.Message() + QStringLiteral("\r\n") + statement.query->SQLText();
        return 0;
    }
}

void SetChartSaveCheckpoint(std::function<void(const QString& step)> checkpoint) {
    ChartSaveCheckpoint() = std::move(checkpoint);
}
