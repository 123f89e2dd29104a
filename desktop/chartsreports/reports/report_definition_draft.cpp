#include "desktop/chartsreports/reports/report_definition_draft.h"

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
    while (index < draft.Queries.size() &&
           QString::compare(draft.Queries[index].Name, query.Name, Qt::CaseInsensitive) <= 0) {
        ++index;
    }
    draft.Queries.insert(index, query);
    return index;
}

int CloneReportQuery(TReportDefinitionDraft& draft, int index) {
    TReportDraftQuery clone = draft.Queries.at(index);
    clone.Name = (QStringLiteral("Clone of: ") + clone.Name).left(kReportQueryNameLength);
    return AddReportQuery(draft, clone);
}
