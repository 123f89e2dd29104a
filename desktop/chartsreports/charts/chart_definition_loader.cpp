/*
 * Fills a draft from the database with a run of selects over one reused query object. The chart's
 * own row comes first, since it settles which chart supplies the template, queries and series.
 * Queries are loaded before series, because series rows refer to queries by position. Both a
 * database error and an unreadable template end in false with a message, but in the second case
 * the rest of the draft has been loaded.
 */
#include "desktop/chartsreports/charts/chart_definition_loader.h"

#include "datastore/sql/connection.h"
#include "datastore/sql/query.h"
#include "desktop/chartsreports/charts/chart_definition_draft.h"
#include "desktop/chartsreports/charts/chart_definition_rules.h"
#include "reportengine/charts/chart_template.h"
#include "reportengine/parameters/report_parameters.h"

namespace {

// Releases the query on every way out of the loader. It is built with a null query that is filled
// inside the try block, so a failure to create the query is caught there too.
struct TChartLoadRows {
    explicit TChartLoadRows(TVardelDatabase* connection) : connection(connection) {}
    ~TChartLoadRows() { FreeQuery(connection, rows); }
    TVardelDatabase* connection;
    TADOQuery* rows = nullptr;
};

double ChartRowNumber(TADOQuery* row, const char* column) {
    // A column the select doesn't return is treated like a null one, so callers get 0 in both
    // cases.
    const TField* field = row->FindField(QLatin1String(column));
    return field && !field->IsNull() ? field->AsFloat() : 0;
}

int ChartRowInteger(TADOQuery* row, const char* column, int fallback = 0) {
    const TField* field = row->FindField(QLatin1String(column));
    return field && !field->IsNull() ? field->AsInteger() : fallback;
}

QString ChartRowText(TADOQuery* row, const char* column) {
    const TField* field = row->FindField(QLatin1String(column));
    return field && !field->IsNull() ? field->AsString() : QString();
}

// The row must come from a select that includes the location's name; the result looks like Flow
// (ID:7@Plant).
QString ChartLinkLabel(TADOQuery* row, const char* nameColumn, int id) {
    return QStringLiteral("%1 (ID:%2@%3)").arg(ChartRowText(row, nameColumn)).arg(id).arg(ChartRowText(row, "LOCNAME"));
}

// The template from CHARTFILE; an unreadable one leaves the default template and says why.
void LoadDraftTemplate(TADOQuery* row, TChartDefinitionDraft& draft, QString& warning) {
    const TField* file = row->FindField(QStringLiteral("CHARTFILE"));
    QString reason;
    TChartTemplate chart;
    // A missing or null CHARTFILE skips the reading and leaves a default template without a
    // warning; only content that cannot be read gives one.
    if (file && !file->IsNull() && !LoadChartTemplate(file->AsBytes(), chart, &reason)) {
        warning = reason;
        draft.Chart = TChartTemplate();
        return;
    }
    draft.Chart = chart;
}

void ReadChartRow(TADOQuery* row, TChartDefinitionDraft& draft) {
    draft.OrderNr = ChartRowInteger(row, "ORDERNR");
    draft.MapX = ChartRowNumber(row, "MAPX");
    draft.MapY = ChartRowNumber(row, "MAPY");
    draft.JpgX = ChartRowInteger(row, "JPGX");
    draft.JpgY = ChartRowInteger(row, "JPGY");
    draft.Name = (draft.IsCopy() ? QStringLiteral("Clone of: ") : QString()) + ChartRowText(row, "CHARTNAME");
    draft.Description = ChartRowText(row, "CHARTDESCRIPTION");
    // Only the four role bits are kept: a stored 31 becomes 15.
    draft.DisplayRight = ChartRowInteger(row, "DISPLAYRIGHT") & 0x0F;
    const int width = ChartRowInteger(row, "WIDTH");
    const int height = ChartRowInteger(row, "HEIGHT");
    const int refresh = ChartRowInteger(row, "REFRESHRATE");
    // Null, zero and negative sizes fall back to the defaults, so a stored width of 0 becomes 320.
    draft.Width = width < 1 ? 320 : width;
    draft.Height = height < 1 ? 240 : height;
    draft.RefreshRate = refresh < 1 ? 60 : refresh;
    const double fixed = ChartRowNumber(row, "FIXEDPERIOD");
    draft.UseFixedPeriod = fixed > 0;
    if (draft.UseFixedPeriod) {
        SplitFixedPeriod(fixed, draft.FixedDays, draft.FixedTime);
    }
    draft.Instrument = ChartRowInteger(row, "DISPLAYMODE") > 0;
    const int linkId = ChartRowInteger(row, "LINKID");
    // A link below 1 means the chart is its own template. For a copy this is the source chart's
    // id, so the copy reads the source's content.
    draft.TemplateId = linkId >= 1 ? linkId : draft.AbsoluteId();
}

}  // namespace

bool LoadChartDefinition(TVardelDatabase* connection, TChartDefinitionDraft& draft, QString& error) {
    // For a new chart both ids are 0, so IsLinked is false from the start.
    draft.TemplateId = draft.AbsoluteId();
    if (draft.ChartId == 0) {
        return true;
    }
    const int chartId = draft.AbsoluteId();
    QString warning;
    TChartLoadRows made(connection);
    try {
        made.rows = NewQuery(connection, true);
        made.rows->SetSQL(QStringLiteral("SELECT * FROM charts WHERE chartID=%1").arg(chartId));
        made.rows->Open();
        if (!made.rows->Eof()) {
            ReadChartRow(made.rows, draft);
        }
        // A linked chart takes its design from the other chart; the join also supplies the
        // location name for the label.
        if (draft.TemplateId != chartId) {
            made.rows->SetSQL(QStringLiteral("SELECT chartName, chartFile, locName FROM charts, locations "
                                             "WHERE locations.locid=charts.locid AND chartID=%1")
                                  .arg(draft.TemplateId));
            made.rows->Open();
            if (!made.rows->Eof()) {
                draft.Link = TChartLinkState::Linked;
                draft.LinkText = ChartLinkLabel(made.rows, "CHARTNAME", draft.TemplateId);
                LoadDraftTemplate(made.rows, draft, warning);
            } else {
                draft.TemplateId = chartId;  // the template was deleted: edited as unlinked
            }
        }
        // A test of its own instead of an else, because the branch above may just have reset
        // TemplateId, and the chart's own template must then be read.
        if (draft.TemplateId == chartId) {
            made.rows->SetSQL(QStringLiteral("SELECT chartFile FROM charts WHERE chartID=%1").arg(chartId));
            made.rows->Open();
            if (!made.rows->Eof()) {
                LoadDraftTemplate(made.rows, draft, warning);
            }
        }
        // Looks for charts that use this one as their template. A copy is left out, as such links
        // point to its source. Of several users, the one with the lowest id gives the label.
        if (draft.TemplateId == chartId && !draft.IsCopy()) {
            made.rows->SetSQL(QStringLiteral("SELECT LINKID, CHARTNAME, CHARTID, locName FROM charts, locations "
                                             "WHERE locations.locid=charts.locid AND LINKID<>CHARTID AND LINKID=%1 "
                                             "ORDER BY CHARTID")
                                  .arg(chartId));
            made.rows->Open();
            if (!made.rows->Eof()) {
                draft.Link = TChartLinkState::Template;
                draft.LinkText = ChartLinkLabel(made.rows, "CHARTNAME", ChartRowInteger(made.rows, "CHARTID"));
            }
        }
        // Turned into an exception so that this failure takes the same way out as a failed select.
        if (!LoadReportParameters(connection, chartId, draft.TemplateId, draft.Parameters, true)) {
            throw EDatabaseError(QStringLiteral("The parameters of chart %1 cannot be read").arg(chartId));
        }
        made.rows->SetSQL(
            QStringLiteral("SELECT * FROM chartqueries WHERE ChartID=%1 ORDER BY QUERYID").arg(draft.TemplateId));
        // The order by QUERYID fixes each query's place in the draft, which the series rows below
        // depend on.
        for (made.rows->Open(); !made.rows->Eof(); made.rows->Next()) {
            AddDraftQuery(draft, ChartRowText(made.rows, "QUERYNAME"),
                          made.rows->FieldByName(QStringLiteral("QUERYDATA"))->AsString(),
                          ChartRowInteger(made.rows, "BASETIMEOUT", 60), ChartRowInteger(made.rows, "DAYTIMEOUT"));
        }
        made.rows->SetSQL(
            QStringLiteral("SELECT * FROM chartSeries WHERE chartseries.chartID=%1").arg(draft.TemplateId));
        for (made.rows->Open(); !made.rows->Eof(); made.rows->Next()) {
            const int queryNumber = ChartRowInteger(made.rows, "QUERYID");
            // The number counts from 1 in the loaded list: 3 means index 2. With three queries
            // loaded, 0 or 4 is skipped and the series stays unbound.
            if (queryNumber < 1 || queryNumber > draft.Queries.size()) {
                continue;
            }
            const QString seriesName = ChartRowText(made.rows, "SERIESNAME");
            // Binds under the template's spelling of the name. A row whose series the template
            // doesn't have binds nothing.
            for (const TChartSeries& series : draft.Chart.Series) {
                if (series.Name.compare(seriesName, Qt::CaseInsensitive) == 0) {
                    BindSeries(draft, series.Name, queryNumber - 1);
                }
            }
        }
    } catch (const EDatabaseError& failure) {
        error = failure.Message();
        return false;
    }
    // Reported only now, so that an unreadable template doesn't keep parameters and queries from
    // loading.
    if (!warning.isEmpty()) {
        error = warning;
        return false;
    }
    return true;
}
