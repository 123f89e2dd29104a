#include "datastore/sql/read_only_run.h"

#include "datastore/sql/connection.h"
#include "datastore/sql/dialect.h"
#include "datastore/sql/query.h"
#include "datastore/sql/query_placeholders.h"

namespace {

// The text the driver receives: the markers' places hold "$1" (what stands there is a
// parameter, never a quote or a ";"), and comments are dropped as the query layer does.
QString TextSentToDriver(const TADOQuery& query) {
    if (!query.ParamCheck) {
        return query.SQLText();
    }
    QString text;
    for (const TSqlPiece& piece : ParseNamedParameters(query.SQLText()).pieces) {
        text += piece.parameter < 0 ? piece.text : QStringLiteral("$1");
    }
    return text;
}

// A setting of the transaction itself: under a statement savepoint it would end with
// the savepoint.
void SetForTransaction(TVardelDatabase* database, const QString& sql) {
    TADOQuery query(database);
    query.ParamCheck = false;
    query.FailureKeepsTransaction = false;
    query.SetSQL(sql);
    query.ExecSQL();
}

}  // namespace

QString FurtherStatementText() {
    return QStringLiteral("The query may hold one SQL statement only: nothing may follow its \";\"");
}

TReadOnlyRun::TReadOnlyRun(TVardelDatabase* database, const TADOQuery& query) : database_(database) {
    if (HoldsFurtherStatement(query.SQLText()) || HoldsFurtherStatement(TextSentToDriver(query))) {
        throw EDatabaseError(FurtherStatementText());
    }
    if (!database_ || !database_->Connected()) {
        throw EDatabaseError(QStringLiteral("The database connection is not open"), EDatabaseError::ekConnection);
    }
    sqlite_ = database_->Dialect == kDialectSQLite;
    if (sqlite_) {
        database_->Execute(QStringLiteral("PRAGMA query_only=1"));
        return;
    }
    // A transaction of its own: its statements then run under savepoints, so a failing
    // one leaves it usable, and the rollback undoes the settings made in it.
    database_->BeginTrans();
    inTransaction_ = true;
    try {
        SetForTransaction(database_, QStringLiteral("SET TRANSACTION READ ONLY"));
        // The text was checked with standard strings (a backslash is no escape in '...').
        SetForTransaction(database_, QStringLiteral("SET LOCAL standard_conforming_strings = on"));
    } catch (...) {
        database_->RollbackTrans();
        throw;
    }
}

TReadOnlyRun::~TReadOnlyRun() {
    try {
        if (sqlite_) {
            database_->Execute(QStringLiteral("PRAGMA query_only=0"));
        } else if (inTransaction_) {
            database_->RollbackTrans();
        }
    } catch (...) {
        // The connection is lost; the next open starts without the setting.
    }
}
