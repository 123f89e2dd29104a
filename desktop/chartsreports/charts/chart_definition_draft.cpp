/*
 * Keeps track of which query feeds which series. Bindings hold component names instead of indexes,
 * so each look-up resolves them against the current query list, ignoring case.
 */
#include "desktop/chartsreports/charts/chart_definition_draft.h"

TChartDefinitionDraft::~TChartDefinitionDraft() {
    qDeleteAll(Parameters);
}

int BoundQueryIndex(const TChartDefinitionDraft& draft, const QString& seriesName) {
    // A binding whose component matches no query is passed over, and a later binding of the same
    // series may still answer.
    for (const TChartDraftBinding& binding : draft.Bindings) {
        if (binding.SeriesName.compare(seriesName, Qt::CaseInsensitive) != 0) {
            continue;
        }
        for (int i = 0; i < draft.Queries.size(); ++i) {
            if (draft.Queries[i].ComponentName.compare(binding.QueryComponent, Qt::CaseInsensitive) == 0) {
                return i;
            }
        }
    }
    return -1;
}

QHash<QString, int> BoundQueryIndexes(const TChartDefinitionDraft& draft) {
    QHash<QString, int> queries;  // case-folded component name -> first query of that name
    for (int i = 0; i < draft.Queries.size(); ++i) {
        const QString component = draft.Queries[i].ComponentName.toCaseFolded();
        // The first query of a name wins, as in BoundQueryIndex; the two must agree.
        if (!queries.contains(component)) {
            queries.insert(component, i);
        }
    }
    QHash<QString, int> bound;
    for (const TChartDraftBinding& binding : draft.Bindings) {
        const QString series = binding.SeriesName.toCaseFolded();
        const auto query = queries.constFind(binding.QueryComponent.toCaseFolded());
        if (!bound.contains(series) && query != queries.cend()) {
            bound.insert(series, query.value());
        }
    }
    return bound;
}

void BindSeries(TChartDefinitionDraft& draft, const QString& seriesName, int queryIndex) {
    // Removing first keeps the series to one binding; an index outside the list then leaves it
    // unbound.
    draft.Bindings.removeIf([&](const TChartDraftBinding& binding) {
        return binding.SeriesName.compare(seriesName, Qt::CaseInsensitive) == 0;
    });
    if (queryIndex >= 0 && queryIndex < draft.Queries.size()) {
        draft.Bindings.append({seriesName, draft.Queries[queryIndex].ComponentName});
    }
}

bool QueryFeedsSeries(const TChartDefinitionDraft& draft, int queryIndex) {
    for (const TChartSeries& series : draft.Chart.Series) {
        // Expects the index of a real query: -1 would match a series that has no binding.
        if (BoundQueryIndex(draft, series.Name) == queryIndex) {
            return true;
        }
    }
    return false;
}
