#include "webserver/pages/page_queries.h"

#include "datastore/sql/connection.h"
#include "datastore/sql/dialect.h"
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

namespace {

// On PostgreSQL every change of a recent value leaves a dead row version behind (its time
// is in the table's keys), and a join would visit each of them until a vacuum: the
// newest row of each tag is taken from the end of its key instead, which the dead
// versions before it do not slow down.
QString RecentValuesJoin(int dialect) {
    if (dialect == kDialectPostgreSQL) {
        return QStringLiteral(
            "LEFT JOIN LATERAL (SELECT newest.TAGID, newest.TIMEOFMEASUREMENT, newest.MEASUREDVALUE FROM recentvalues "
            "newest WHERE newest.TAGID=tags.TAGID ORDER BY newest.TIMEOFMEASUREMENT DESC LIMIT 1) recentvalues ON "
            "TRUE\n");
    }
    return QStringLiteral("LEFT JOIN recentvalues ON recentvalues.TAGID=tags.TAGID\n");
}

}  // namespace

void OpenLocationTagsWithRecentValues(TADOQuery* query, int locationId, const QString& andWhere,
                                      const QString& orderBy) {
    query->SetSQL(QStringLiteral("SELECT tags.TAGID, tags.TAGCODE, tags.TAGNAME, tags.NAMETABLEID, tags.TAGTYPE, params.UNIT, "
                                 "tags.TIMELIM, tags.TARGET, tags.MINRANGE, tags.MAXRANGE, tags.LOLIM, tags.LOLOLIM, "
                                 "tags.HILIM, tags.HIHILIM, tags.DECIMALS, tags.DISPLAYRIGHT, tags.JPGX, tags.JPGY, "
                                 "tags.MODIFICATIONTIME, tags.MODIFICATIONFLAGS, tags.DAQTAG, tags.CALCSCRIPT, "
                                 "recentvalues.TAGID AS RECENTTAGID, "
                                 "recentvalues.TIMEOFMEASUREMENT AS RECENTTIME, recentvalues.MEASUREDVALUE AS RECENTVALUE\n"
                                 "FROM tags INNER JOIN params ON params.parID=tags.parID\n") +
                  RecentValuesJoin(query->Connection()->Dialect) + QStringLiteral("WHERE tags.locID=:locId") +
                  andWhere + QStringLiteral("\nORDER BY ") + orderBy + QStringLiteral(", tags.TAGID"));
    SetQueryParam(query->Parameters, QStringLiteral("locId"), locationId, false, 0);
    // Every column of every tag is read once: straight from the library where it can.
    query->DirectRows = true;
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
