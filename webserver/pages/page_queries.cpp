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

void OpenLocationTagsWithRecentValues(TADOQuery* query, int locationId, const QString& andWhere,
                                      const QString& orderBy) {
    query->SetSQL(QStringLiteral("SELECT tags.TAGID, tags.TAGCODE, tags.TAGNAME, tags.NAMETABLEID, tags.TAGTYPE, params.UNIT, "
                                 "tags.TIMELIM, tags.TARGET, tags.MINRANGE, tags.MAXRANGE, tags.LOLIM, tags.LOLOLIM, "
                                 "tags.HILIM, tags.HIHILIM, tags.DECIMALS, tags.DISPLAYRIGHT, tags.JPGX, tags.JPGY, "
                                 "tags.MODIFICATIONTIME, tags.MODIFICATIONFLAGS, tags.DAQTAG, tags.CALCSCRIPT, "
                                 "recentvalues.TAGID AS RECENTTAGID, "
                                 "recentvalues.TIMEOFMEASUREMENT AS RECENTTIME, recentvalues.MEASUREDVALUE AS RECENTVALUE\n"
                                 "FROM tags INNER JOIN params ON params.parID=tags.parID\n"
                                 "LEFT JOIN recentvalues ON recentvalues.TAGID=tags.TAGID\n"
                                 "WHERE tags.locID=:locId") +
                  andWhere + QStringLiteral("\nORDER BY ") + orderBy + QStringLiteral(", tags.TAGID"));
    SetQueryParam(query->Parameters, QStringLiteral("locId"), locationId, false, 0);
    query->Open();
}

TRecentValueColumns::TRecentValueColumns(TADOQuery* query)
    : tagId_(query->FieldByName(QStringLiteral("RECENTTAGID"))),
      time_(query->FieldByName(QStringLiteral("RECENTTIME"))),
      value_(query->FieldByName(QStringLiteral("RECENTVALUE"))) {}

bool TRecentValueColumns::Read(TDateTime& time, double& value) const {
    if (tagId_->IsNull()) return false;
    time = time_->AsDateTime();
    value = value_->AsFloat();
    return true;
}
