/*
 * Keeps a draft's query list in case-blind name order and releases what the draft owns. Adding one
 * query, adding many and cloning all leave queries of equal name in order of arrival, so
 * duplicates survive side by side.
 */
#include "desktop/chartsreports/reports/report_definition_draft.h"

#include <algorithm>

TReportDefinitionDraft::~TReportDefinitionDraft() {
    qDeleteAll(Parameters);
}

void TReportDefinitionDraft::Unshare() {
    LinkId = ReportId;
    Link = TReportLinkState::Unlinked;
    LinkText.clear();
}

int AddReportQuery(TReportDefinitionDraft& draft, const TReportDraftQuery& query) {
    int index = 0;
    // Passing equal names too puts "b" behind an existing "B".
    while (index < draft.Queries.size() &&
           QString::compare(draft.Queries[index].Name, query.Name, Qt::CaseInsensitive) <= 0) {
        ++index;
    }
    draft.Queries.insert(index, query);
    return index;
}

void AddReportQueries(TReportDefinitionDraft& draft, const QList<TReportDraftQuery>& queries) {
    draft.Queries.append(queries);
    // Stable: a query goes after those of an equal name that were there before it.
    std::stable_sort(draft.Queries.begin(), draft.Queries.end(),
                     [](const TReportDraftQuery& a, const TReportDraftQuery& b) {
                         return QString::compare(a.Name, b.Name, Qt::CaseInsensitive) < 0;
                     });
}

int CloneReportQuery(TReportDefinitionDraft& draft, int index) {
    TReportDraftQuery clone = draft.Queries.at(index);
    // The prefix takes 10 of the 40 characters, so at most 30 of the old name remain.
    clone.Name = (QStringLiteral("Clone of: ") + clone.Name).left(kReportQueryNameLength);
    return AddReportQuery(draft, clone);
}
