/*
 * Builds, checks and resolves the rows of the tag link dialog without touching a widget. A list of
 * parameters becomes a list of links, the dialog edits a copy of those links, and the check runs
 * on that copy before the values go back. The links borrow their parameter pointers, so the
 * parameters must outlive them.
 */
#include "desktop/chartsreports/dialogs/report_tag_links.h"

#include "datastore/common/report_parameter.h"
#include "datastore/sql/query.h"
#include "datastore/sql/query_params.h"

QList<TReportTagLink> ReportTagLinksOf(const QList<TReportParameter*>& parameters) {
    QList<TReportTagLink> links;
    for (TReportParameter* parameter : parameters) {
        // Null entries are dropped here, which is why CheckReportTagLinks can use `link.parameter`
        // untested.
        if (parameter && parameter->Name.toUpper().contains(QLatin1String("TAG")) &&
            parameter->Type != TReportParameter::ptFloat) {
            links.append({parameter, parameter->Value, parameter->LinkedTagName});
        }
    }
    return links;
}

QString CheckReportTagLinks(const QList<TReportTagLink>& links) {
    for (int row = 0; row < links.size(); ++row) {
        const TReportTagLink& link = links[row];
        if (!link.parameter->LinkRequired) {
            continue;
        }
        if (link.link.isEmpty()) {
            return QStringLiteral("'%1' is not linked to a tag").arg(link.parameter->Name);
        }
        if (link.link.trimmed() == QLatin1String("-")) {
            continue;
        }
        // Only a row that must be linked starts this search, but it looks at all other rows. With
        // "FT01" and "ft01", where just the second must be linked, row 0 is skipped and row 1 is
        // refused under its own name.
        for (int other = 0; other < links.size(); ++other) {
            if (other != row && links[other].link.compare(link.link, Qt::CaseInsensitive) == 0) {
                return QStringLiteral("'%1' is not uniquely linked to a tag").arg(link.parameter->Name);
            }
        }
    }
    return QString();
}

bool ResolveLinkedTag(TVardelDatabase* database, int tagId, int parameterType, QString* link, QString* tagName) {
    TADOQuery* query = nullptr;
    bool found = false;
    try {
        query = NewQuery(database, true);
        query->SetSQL(QStringLiteral("SELECT TAGCODE, TAGNAME FROM TAGS WHERE TAGID=:tagId"));
        SetQueryParam(query->Parameters, QStringLiteral("tagId"), tagId, false, 0);
        query->Open();
        // Without a row both outputs stay as the caller passed them.
        if (!query->Eof()) {
            *link = parameterType == TReportParameter::ptInteger ? QString::number(tagId)
                                                                   : query->Fields(0)->AsString();
            *tagName = query->Fields(1)->AsString();
            found = true;
        }
    } catch (const std::exception&) {
        // The cells stay cleared.
    }
    // Reached after a failure too, with `query` still null if NewQuery threw.
    FreeQuery(database, query);
    return found;
}
