/*
 * Steps through the rows of one select, directly or, on PostgreSQL, through a named cursor fetched
 * in batches. Next repeats the same FETCH when a full batch is used up, and Close drops the query
 * before it closes the cursor. A cursor of this kind exists only inside a transaction, so
 * BeginSourceSnapshot must come before Open there.
 */
#include "desktop/datatools/backup/source_rows.h"

#include "datastore/sql/connection.h"
#include "datastore/sql/dialect.h"
#include "datastore/sql/query.h"

namespace {

const QString kSourceCursorName = QStringLiteral("qorv_table_copy");

// Runs a statement on the source that ends the run anyway when it fails: no savepoint.
void RunOnCopySource(TVardelDatabase* source, const QString& sql) {
    TADOQuery statement(source);
    statement.ParamCheck = false;
    statement.FailureKeepsTransaction = false;
    statement.CommandTimeout = 0;
    statement.SetSQL(sql);
    statement.ExecSQL();
}

}  // namespace

TSourceRows::TSourceRows(TVardelDatabase* source) : source_(source) {}

TSourceRows::~TSourceRows() {
    try {
        Close();
    } catch (const EDatabaseError&) {
        // The connection went first; so did its cursor.
    }
}

void TSourceRows::Open(const QString& select) {
    Close();
    statement_ = select;
    query_ = NewQuery(source_, true);
    query_->CommandTimeout = 300;
    query_->FailureKeepsTransaction = false;
    query_->ParamCheck = false;
    cursor_ = source_->Dialect == kDialectPostgreSQL;
    if (!cursor_) {
        query_->SetSQL(select);
        query_->Open();
        return;
    }
    RunOnCopySource(source_, QStringLiteral("DECLARE %1 NO SCROLL CURSOR FOR %2").arg(kSourceCursorName, select));
    query_->SetSQL(QStringLiteral("FETCH FORWARD %1 FROM %2").arg(kCursorBatchRows).arg(kSourceCursorName));
    FetchBatch();
}

void TSourceRows::FetchBatch() {
    query_->Open();
    // Counts the rows visited in this batch, starting with the one the query now stands on.
    rowsInBatch_ = query_->Eof() ? 0 : 1;
}

void TSourceRows::Close() {
    if (!query_) {
        return;
    }
    FreeQuery(source_, query_);
    if (cursor_ && source_->Connected()) {
        // Cleared before the statement runs, so a CLOSE that throws does not leave the cursor
        // marked as open.
        cursor_ = false;
        RunOnCopySource(source_, QStringLiteral("CLOSE ") + kSourceCursorName);
    }
    cursor_ = false;
}

bool TSourceRows::Eof() const {
    return !query_ || query_->Eof();
}

void TSourceRows::Next() {
    if (Eof()) {
        return;
    }
    query_->Next();
    if (!cursor_ || !query_->Eof()) {
        ++rowsInBatch_;
        return;
    }
    // A full batch may have more behind it.
    if (rowsInBatch_ >= kCursorBatchRows) {
        FetchBatch();
    }
}

void BeginSourceSnapshot(TVardelDatabase* source) {
    if (source->Dialect != kDialectPostgreSQL) {
        return;
    }
    source->BeginTrans();
    // PostgreSQL accepts a change of isolation level only before the first query of a transaction,
    // so nothing may be read between these two statements.
    RunOnCopySource(source, QStringLiteral("SET TRANSACTION ISOLATION LEVEL REPEATABLE READ, READ ONLY"));
}
