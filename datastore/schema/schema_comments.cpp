/*
 * Sets up three comment tables that share one column layout and differ in their owner column,
 * TAGID or LOCID. Each Check function goes through CheckCommentTable and passes its own Index
 * function as the callback. Each Index function builds a pair of indexes, one on owner and time
 * and one on time alone.
 */
#include "datastore/schema/schema_comments.h"

#include "datastore/sql/connection.h"
#include "datastore/schema/schema_key_time_indexes.h"
#include "datastore/schema/schema_table_check.h"

namespace {

const QString kTagComments = QStringLiteral("tagcomments");
const QString kRecentComments = QStringLiteral("recentcomments");
const QString kComments = QStringLiteral("comments");

// Creates a missing comment table; an existing one has no upgrade steps.
bool CheckCommentTable(TVardelDatabase* connection, const QString& table, const QString& idColumn,
                       const std::function<bool()>& index) {
    // The owner column is passed separately as the key. For tagcomments on Oracle the table thus
    // has TAGID, TIMEOFCOMMENT and COMMENTARY, the last with a length of 254.
    const std::vector<TColumnDef> columns = {
        {"TIMEOFCOMMENT", TColumnKind::DateTime},
        {CommentColumnName(connection->Dialect), TColumnKind::Text, 254},
    };
    return CheckTable(connection, table, {idColumn}, columns, index, {});
}

}  // namespace

QString CommentColumnName(int dialect) {
    // COMMENT is a reserved word in Oracle and cannot serve there as a plain column name.
    return dialect == kDialectOracle ? QStringLiteral("COMMENTARY") : QStringLiteral("COMMENT");
}

bool IndexTagCommentsTable(TVardelDatabase* connection, const QString& table) {
    return RecreateKeyAndTimeIndexes(connection, table, "TagCommKey1", "TagCommKey2", "TAGID",
                                     "TIMEOFCOMMENT");
}

bool CheckTagCommentsTable(TVardelDatabase* connection) {
    return CheckCommentTable(connection, kTagComments, "TAGID",
                             [connection] { return IndexTagCommentsTable(connection, kTagComments); });
}

bool IndexRecentCommentsTable(TVardelDatabase* connection, const QString& table) {
    // The index names differ from those of tagcomments although the columns are the same, because
    // SQLite and PostgreSQL do not allow two tables of a schema to use one index name.
    return RecreateKeyAndTimeIndexes(connection, table, "RecentCommKey1", "RecentCommKey2", "TAGID",
                                     "TIMEOFCOMMENT");
}

bool CheckRecentCommentsTable(TVardelDatabase* connection) {
    return CheckCommentTable(connection, kRecentComments, "TAGID",
                             [connection] { return IndexRecentCommentsTable(connection, kRecentComments); });
}

bool IndexCommentsTable(TVardelDatabase* connection, const QString& table) {
    // Comments of locations are keyed by LOCID, so the first index leads with that column instead
    // of TAGID.
    return RecreateKeyAndTimeIndexes(connection, table, "CommKey1", "CommKey2", "LOCID", "TIMEOFCOMMENT");
}

bool CheckCommentsTable(TVardelDatabase* connection) {
    return CheckCommentTable(connection, kComments, "LOCID",
                             [connection] { return IndexCommentsTable(connection, kComments); });
}
