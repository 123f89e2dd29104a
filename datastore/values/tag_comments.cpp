/*
 * Saves a tag's comment in two tables: TAGCOMMENTS, looked up by tag and time, and RECENTCOMMENTS,
 * looked up by tag alone. For each table RowExists decides between an insert and an update, and
 * BindComment fills the parameters that both forms share. One query object carries all the
 * statements in turn inside one write transaction, so the two tables change together. A
 * std::exception on the way ends in LastError and a false result instead of reaching the caller.
 */
#include "datastore/values/tag_comments.h"

#include <exception>

#include "datastore/sql/connection.h"
#include "datastore/sql/dialect.h"
#include "datastore/sql/query.h"
#include "datastore/sql/query_params.h"
#include "datastore/schema/schema_comments.h"
#include "datastore/sql/write_transaction.h"

namespace {

constexpr int kLongestComment = 254;

// The first 254 characters, without splitting a character made of two UTF-16 units.
QString CutComment(const QString& comment) {
    if (comment.size() <= kLongestComment) {
        return comment;
    }
    // Index 253 is the last unit that fits. When it holds the first half of a pair, the other half
    // would fall beyond the cut, so 253 units are kept instead of 254.
    const int length =
        comment.at(kLongestComment - 1).isHighSurrogate() ? kLongestComment - 1 : kLongestComment;
    return comment.left(length);
}

void BindComment(TADOQuery* query, int tagId, TDateTime time, const QString& comment) {
    SetQueryParam(query->Parameters, QStringLiteral("tagID"), tagId, false, 0);
    SetQueryParam(query->Parameters, QStringLiteral("ts"), time, true, 0);
    SetQueryParam(query->Parameters, QStringLiteral("comment"), comment, false, 0);
}

// True when the statement finds a row.
bool RowExists(TADOQuery* query, const QString& sql, int tagId, TDateTime time) {
    // The lookup borrows the caller's query and replaces its SQL, so the caller must set its own
    // statement and parameters afterwards.
    query->SetSQL(sql);
    SetQueryParam(query->Parameters, QStringLiteral("tagID"), tagId, false, 0);
    SetQueryParam(query->Parameters, QStringLiteral("ts"), time, true, 0);
    query->Open();
    const bool found = !query->Eof();
    query->Close();
    return found;
}

}  // namespace

bool SaveTagComment(TVardelDatabase* database, int tagId, TDateTime time, const QString& comment,
                    bool recentOnly) {
    // An empty comment returns before the database is touched, so it leaves a stored comment as it
    // is.
    if (tagId < 1 || comment.isEmpty()) {
        return true;
    }
    const QString text = CutComment(comment);
    const QString column = SqlName(database->Dialect, CommentColumnName(database->Dialect));
    TADOQuery* query = nullptr;
    bool result = true;
    try {
        // Looking for the rows and writing them is one step: two programs saving a
        // comment of the tag at once would otherwise both insert.
        TWriteTransaction transaction(database, kTagCommentLocks, tagId);
        query = NewQuery(database, false);
        query->MaxRecords = 2;
        if (!recentOnly) {
            if (!RowExists(
                    query,
                    QStringLiteral(
                        "SELECT TIMEOFCOMMENT FROM TAGCOMMENTS WHERE TAGID=:tagID AND TIMEOFCOMMENT=:ts"),
                    tagId, time)) {
                query->SetSQL(QStringLiteral("INSERT INTO TAGCOMMENTS (TAGID, TIMEOFCOMMENT, %1) "
                                             "VALUES(:tagID,:ts,:comment)")
                                  .arg(column));
            } else {
                query->SetSQL(
                    QStringLiteral(
                        "UPDATE TAGCOMMENTS SET %1=:comment WHERE TAGID=:tagID AND TIMEOFCOMMENT=:ts")
                        .arg(column));
            }
            // Both branches name the same three parameters, so one call binds either statement.
            BindComment(query, tagId, time, text);
            query->ExecSQL();
        }
        // No times are compared here: saving a comment of 10:00 after one of 12:00 leaves the
        // 10:00 comment in the row.
        if (!RowExists(query, QStringLiteral("SELECT TIMEOFCOMMENT FROM RECENTCOMMENTS WHERE TAGID=:tagID"),
                       tagId, time)) {
            query->SetSQL(
                QStringLiteral(
                    "INSERT INTO RECENTCOMMENTS (TAGID, TIMEOFCOMMENT, %1) VALUES(:tagID,:ts,:comment)")
                    .arg(column));
        } else {
            // Text and time of the same comment stay together.
            query->SetSQL(
                QStringLiteral("UPDATE RECENTCOMMENTS SET %1=:comment, TIMEOFCOMMENT=:ts WHERE TAGID=:tagID")
                    .arg(column));
        }
        BindComment(query, tagId, time, text);
        query->ExecSQL();
        // Reached only when the writes went through; an exception skips the commit.
        FreeQuery(database, query);
        transaction.Commit();
    } catch (const std::exception& error) {
        database->LastError = NowText() + QStringLiteral(" Failed to save comment! Exception: ") +
                              QString::fromUtf8(error.what());
        result = false;
    }
    FreeQuery(database, query);
    return result;
}
