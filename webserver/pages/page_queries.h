#pragma once

#include <QString>
#include <stdexcept>

#include "datastore/common/date_time.h"

#include "datastore/sql/query.h"
#include "webserver/core/request_context.h"

// What the page handlers share around their queries.

// A query on the request's connection, freed on every way out.
class TPageQuery {
public:
    TPageQuery(TVardelDatabase* connection, bool readOnlyForwardOnly)
        : connection_(connection), query(NewQuery(connection, readOnlyForwardOnly)) {}
    ~TPageQuery() { FreeQuery(connection_, query); }
    TPageQuery(const TPageQuery&) = delete;
    TPageQuery& operator=(const TPageQuery&) = delete;

private:
    TVardelDatabase* connection_;

public:
    TADOQuery* query;
};

// A failure while one tag of a page is written (the page answers it with its own code).
struct ETagFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The request's pooled connection; throws when it has none.
inline TVardelDatabase* PageConnection(TIdVardelContext& context) {
    if (!context.Database) throw std::runtime_error("No database connection");
    return context.Database;
}

// The newest value of a tag, from RECENTVALUES or as the measurement with the greatest time.
inline const QString kRecentValueSql = QStringLiteral("select * from recentvalues WHERE TAGID=:tagID");
inline const QString kNewestMeasurementSql =
    QStringLiteral("select * from measurements WHERE TAGID=:tagID AND timeofmeasurement =\n"
                   "(SELECT MAX(timeOfMeasurement) FROM measurements WHERE TAGID=:tagID)");

// Runs one of the statements above for the tag; false when the tag has no value.
bool ReadTagValue(TADOQuery* query, int tagId, TDateTime& time, double& value);

// Opens "SELECT * FROM tags, params ..." for the location's tags in the given order.
void OpenLocationTags(TADOQuery* query, int locationId, const QString& orderBy);

// The same rows, with the columns a TTagRecord reads, and each tag's row of RECENTVALUES
// joined on, in one statement instead of one more per tag: RECENTTAGID, RECENTTIME and RECENTVALUE are
// NULL for a tag without one. `andWhere` narrows the tags ("AND tags.TAGID IN(...)", or
// empty); `orderBy` names the order, after which rows of one tag follow each other.
void OpenLocationTagsWithRecentValues(TADOQuery* query, int locationId, const QString& andWhere,
                                      const QString& orderBy);

// The RECENTVALUES columns of a row of the statement above.
class TRecentValueColumns {
public:
    // Resolves the columns of the open query once; its rows are then read by position.
    explicit TRecentValueColumns(TADOQuery* query);
    // False when the current row's tag has no recent value.
    bool Read(TDateTime& time, double& value) const;

private:
    TField* tagId_;
    TField* time_;
    TField* value_;
};
