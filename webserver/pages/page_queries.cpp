#include "webserver/pages/page_queries.h"

#include "datastore/sql/query_params.h"

bool ReadTagValue(TADOQuery* query, int tagId, TDateTime& time, double& value) {
    SetQueryParam(query->Parameters, QStringLiteral("tagID"), tagId, false, 0);
    query->Open();
    const bool found = !query->Eof();
    if (found) {
        time = query->FieldByName(QStringLiteral("TimeOfMeasurement"))->AsDateTime();
        value = query->FieldByName(QStringLiteral("MeasuredValue"))->AsFloat();
    }
    query->Close();
    return found;
}

void OpenLocationTags(TADOQuery* query, int locationId, const QString& orderBy) {
    query->SetSQL(
        QStringLiteral(
            "SELECT * FROM tags, params WHERE params.parID=tags.parID AND locID=:locId\nORDER BY ") +
        orderBy);
    SetQueryParam(query->Parameters, QStringLiteral("locId"), locationId, false, 0);
    query->Open();
}
