/*
 * Wraps one database transaction around many stored values and keeps the connection's
 * TMeasurementWriter in step with it. Once the transaction has begun the writer defers its rows;
 * Commit has them written before it commits, while Rollback discards them. The flag active_ is set
 * only when the whole start succeeded, and later calls do nothing without it.
 */
#include "datastore/values/value_batch.h"

#include <exception>

#include "datastore/sql/connection.h"
#include "datastore/values/measurement_writer.h"
#include "datastore/sql/query_error.h"
#include "datastore/values/tag_value_store.h"

TValueBatch::TValueBatch(TVardelDatabase* database) : database_(database) {
    try {
        // Rows of an enclosing batch are written first: rolling this one back drops
        // only its own.
        TMeasurementWriter* writer = TMeasurementWriter::Of(database_);
        // This must come before BeginTrans: rows still waiting here belong to the outer level, and
        // written later they would vanish with this batch's rollback.
        writer->Flush();
        database_->BeginTrans();
        writer->BeginDeferring();
        active_ = true;
    } catch (const std::exception& error) {
        database_->LastError = NowText() + QStringLiteral(" Failed to begin a transaction! Exception: ") +
                               QString::fromUtf8(error.what());
    }
}

TValueBatch::~TValueBatch() {
    Rollback();
}

bool TValueBatch::Flush() {
    if (!active_) {
        return false;
    }
    try {
        TMeasurementWriter::Of(database_)->Flush();
        return true;
    } catch (const std::exception& error) {
        database_->LastError = NowText() + QStringLiteral(" Failed to save record! Exception: ") +
                               QString::fromUtf8(error.what());
        return false;
    }
}

bool TValueBatch::Commit() {
    if (!active_) {
        return false;
    }
    try {
        TMeasurementWriter* writer = TMeasurementWriter::Of(database_);
        // The rows have to reach the database inside the transaction, so the flush precedes the
        // commit; if it throws, the handler below undoes the batch.
        writer->Flush();
        // Nothing but the commit comes between: the writer's knowledge outlives it.
        const bool known = writer->NewestTimesCurrent();
        database_->CommitTrans();
        if (known) {
            writer->TakeInCommit();
        }
    } catch (const std::exception& error) {
        const QString message = QString::fromUtf8(error.what());
        Rollback();
        // Set after Rollback, so that the reason for the failed commit replaces any text the
        // rollback may have left.
        database_->LastError = NowText() + QStringLiteral(" Failed to save record! Exception: ") + message;
        CountFailedStore(database_);
        return false;
    }
    // With the flag cleared, the destructor's Rollback finds nothing to undo.
    active_ = false;
    TMeasurementWriter::Of(database_)->EndDeferring();
    return true;
}

void TValueBatch::Rollback() {
    if (!active_) {
        return;
    }
    // Cleared before anything that may throw, so a second call, for instance from the destructor,
    // does not roll back twice.
    active_ = false;
    TMeasurementWriter* writer = TMeasurementWriter::Of(database_);
    writer->DiscardPending();
    writer->EndDeferring();
    database_->RollbackTrans();
    // The cached recent times may name rows that are gone with the transaction.
    database_->FreeRecentSpeeders();
}
