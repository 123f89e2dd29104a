/*
 * Stores one comment per location and time in the COMMENTS table. It resolves the station to a
 * location id, looks for a row with that id and time, and then updates or inserts. Failures of the
 * statements end up as text in the database's LastError.
 */
#include "collector/core/location_comments.h"

#include <exception>

#include "collector/core/device_tag_store.h"
#include "collector/core/scoped_query.h"
#include "datastore/sql/connection.h"
#include "datastore/sql/dialect.h"
#include "datastore/sql/query_params.h"
#include "datastore/schema/schema_comments.h"

bool SaveLocationComment(TVardelDatabase* database, int daqId, const QString& stationCode,
                         const QString& stationName, TDateTime time, const QString& text) {
    const int locationId = FindLocationId(database, daqId, stationCode, stationName, 0);
    if (locationId < 1) {
        return false;
    }
    try {
        // The comment column's name depends on the SQL dialect, so it is put into the statement
        // text, while the values go in as parameters.
        const QString column = SqlName(database->Dialect, CommentColumnName(database->Dialect));
        // Binds the same id, time and text for the lookup and the write, so both mean the same
        // row.
        const auto bind = [&](TADOQuery* query) {
            SetQueryParam(query->Parameters, QStringLiteral("locID"), locationId, false, 0);
            SetQueryParam(query->Parameters, QStringLiteral("ts"), time, true, 0);
            SetQueryParam(query->Parameters, QStringLiteral("comment"), text.left(254), false, 0);
        };
        bool exists = false;
        {
            // The block ends the lookup query before the write query is made.
            TScopedQuery query(database);
            query->SetSQL(QStringLiteral(
                "SELECT TIMEOFCOMMENT FROM COMMENTS WHERE LOCID=:locID AND TIMEOFCOMMENT=:ts"));
            bind(query.Get());
            exists = query.HasRow();
        }
        TScopedQuery write(database, false);
        write->SetSQL(exists ? QStringLiteral("UPDATE COMMENTS SET %1=:comment WHERE LOCID=:locID AND "
                                              "TIMEOFCOMMENT=:ts")
                                   .arg(column)
                             : QStringLiteral("INSERT INTO COMMENTS (LOCID, TIMEOFCOMMENT, %1) "
                                              "VALUES(:locID,:ts,:comment)")
                                   .arg(column));
        bind(write.Get());
        write->ExecSQL();
        return true;
    } catch (const std::exception& error) {
        database->LastError = NowText() + QStringLiteral(" Failed to save comment! Exception: ") +
                              QString::fromUtf8(error.what());
        return false;
    }
}
