#pragma once

#include <QList>
#include <QString>

class TReportParameter;
class TVardelDatabase;

// One row of the report tag selector: a parameter whose name holds "TAG" (in any case)
// and whose type is not floating point, with the link being edited.
struct TReportTagLink {
    TReportParameter* parameter = nullptr;
    QString link;
    QString tagName;
};

// The rows of the parameters, in list order; other parameters get none.
QList<TReportTagLink> ReportTagLinksOf(const QList<TReportParameter*>& parameters);

// The refusal of OK, empty when every row whose parameter must be linked has a link
// ("-" counts) that no other row has (compared untrimmed, ignoring case).
QString CheckReportTagLinks(const QList<TReportTagLink>& links);

// The link of a chosen tag: its id for an integer parameter, else its code; and its
// name. False when the tag has no row or the read fails.
bool ResolveLinkedTag(TVardelDatabase* database, int tagId, int parameterType, QString* link, QString* tagName);
