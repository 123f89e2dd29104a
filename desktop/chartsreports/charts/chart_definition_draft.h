#pragma once

#include <QHash>
#include <QList>
#include <QString>

#include "datastore/common/report_parameter.h"
#include "reportengine/charts/chart_template.h"

// A chart definition as the chart editor holds it between loading and saving: the
// CHARTS row, the template link, the queries with their SQL as written, the parameters,
// which series each query feeds, and the chart template. No form and no database: the
// loader fills it, the list operations and the dialog change it, the saver writes it.

enum class TChartLinkState { Unlinked, Linked, Template };

struct TChartDraftQuery {
    QString Name;
    QString Sql;  // as the user wrote it; parameters are applied only to copies
    int BaseTimeout = 60;
    int DayTimeout = 0;
    // "%s_Q%03d" of the name and the query counter, through ToIdentifier: the name a
    // series is bound by.
    QString ComponentName;
};

// Series names (compared without case) -> component name of the query that feeds it.
struct TChartDraftBinding {
    QString SeriesName;
    QString QueryComponent;
};

// DISPLAYRIGHT bits of the four roles, in the order of the check list after "Anybody".
inline constexpr int kChartDisplayRoles = 4;

class TChartDefinitionDraft {
public:
    TChartDefinitionDraft() = default;
    ~TChartDefinitionDraft();
    TChartDefinitionDraft(const TChartDefinitionDraft&) = delete;
    TChartDefinitionDraft& operator=(const TChartDefinitionDraft&) = delete;

    // As given to the editor: 0 a new chart, above 0 that chart, below 0 a copy of it.
    int ChartId = 0;
    int LocationId = 0;
    bool NotAdministrator = false;

    QString Name = QStringLiteral("New chart");
    QString Description;
    int DisplayRight = 0;  // bits 0..3: Visitors, Operators, Supervisors, Administrators
    bool Instrument = false;
    int Width = 320;
    int Height = 240;
    int RefreshRate = 60;
    bool UseFixedPeriod = false;
    int FixedDays = 0;
    QString FixedTime = QStringLiteral("00:00:00");  // "hh:nn:ss"
    // Kept from the loaded row and written back unchanged.
    int OrderNr = 0;
    double MapX = 0;
    double MapY = 0;
    int JpgX = 0;
    int JpgY = 0;

    // The chart whose template, queries, series and template parameters are edited.
    int TemplateId = 0;
    TChartLinkState Link = TChartLinkState::Unlinked;
    QString LinkText;  // "%s (ID:%d@%s)" of the template or the first chart using it

    QList<TChartDraftQuery> Queries;
    int QueryCounter = 0;
    QList<TChartDraftBinding> Bindings;
    QList<TReportParameter*> Parameters;  // owned
    TChartTemplate Chart;

    int AbsoluteId() const { return ChartId < 0 ? -ChartId : ChartId; }
    bool IsCopy() const { return ChartId < 0; }
    bool IsStored() const { return ChartId > 0; }
    bool IsLinked() const { return TemplateId != AbsoluteId(); }
};

// The index in `Queries` of the query that feeds the series, or -1.
int BoundQueryIndex(const TChartDefinitionDraft& draft, const QString& seriesName);
// BoundQueryIndex of every bound series at once, by case-folded series name: one pass
// over the bindings and queries instead of one per series.
QHash<QString, int> BoundQueryIndexes(const TChartDefinitionDraft& draft);
// Binds the series to the query at `queryIndex` (-1: to none).
void BindSeries(TChartDefinitionDraft& draft, const QString& seriesName, int queryIndex);
// True when a series of the chart is fed by the query at `queryIndex`.
bool QueryFeedsSeries(const TChartDefinitionDraft& draft, int queryIndex);
