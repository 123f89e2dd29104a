/*
 * Keeps a transaction open for the object's life: the constructor begins it and may take the
 * advisory lock, Commit ends it, and the destructor rolls back whatever is still open.
 */
#include "datastore/sql/write_transaction.h"

#include "datastore/sql/connection.h"
#include "datastore/sql/dialect.h"

TWriteTransaction::TWriteTransaction(TVardelDatabase* database, int lockSpace, int lockKey)
    : database_(database) {
    database_->BeginTrans();
    open_ = true;
    if (lockSpace != 0 && database_->Dialect == kDialectPostgreSQL) {
        try {
            database_->Execute(QStringLiteral("SELECT pg_advisory_xact_lock(%1, %2)").arg(lockSpace).arg(lockKey));
        } catch (...) {
            // The destructor does not run for a constructor that throws, so the rollback has to
            // happen here.
            database_->RollbackTrans();
            open_ = false;
            throw;
        }
    }
}

TWriteTransaction::~TWriteTransaction() {
    if (open_) {
        database_->RollbackTrans();
    }
}

QString TWriteTransaction::ForUpdate() const {
    return database_->Dialect == kDialectPostgreSQL ? QStringLiteral(" FOR UPDATE") : QString();
}

void TWriteTransaction::Commit() {
    if (open_) {
        database_->CommitTrans();
        open_ = false;
    }
}
