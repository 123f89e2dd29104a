#include "datastore/sql/read_only_run.h"

#include <strings.h>

#include <algorithm>

#include "datastore/sql/connection.h"
#include "datastore/sql/dialect.h"
#include "datastore/sql/postgres_libpq.h"
#include "datastore/sql/query.h"
#include "datastore/sql/query_placeholders.h"
#include "datastore/sql/sqlite_library.h"
#include "datastore/sql/stored_run_bounds.h"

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

// Pragmas that only describe the schema; the query layer and users' SQL may read them
// (also as pragma_table_info(...) and the like).
bool SchemaReadPragma(const char* name) {
    static const char* const allowed[] = {"table_info", "table_xinfo", "index_list", "index_info",
                                          "index_xinfo", "foreign_key_list"};
    for (const char* pragma : allowed) {
        if (name && strcasecmp(name, pragma) == 0) {
            return true;
        }
    }
    return false;
}

// The authorizer of a read-only run (see TReadOnlyRun). Writing statements pass to
// PRAGMA query_only, which refuses them with "attempt to write a readonly database".
int ReadOnlyAuthorizer(void*, int action, const char* first, const char*, const char*, const char*) {
    switch (action) {
        case SQLITE_SELECT:
        case SQLITE_READ:
        case SQLITE_RECURSIVE:
        case SQLITE_INSERT:
        case SQLITE_UPDATE:
        case SQLITE_DELETE:
            return SQLITE_OK;
        case SQLITE_FUNCTION:
            return first && (strcasecmp(first, "load_extension") == 0 ||
                             strcasecmp(first, "fts3_tokenizer") == 0)
                       ? SQLITE_DENY
                       : SQLITE_OK;
        case SQLITE_PRAGMA:
            return SchemaReadPragma(first) ? SQLITE_OK : SQLITE_DENY;
        default:
            return SQLITE_DENY;
    }
}

}  // namespace

QString FurtherStatementText() {
    return QStringLiteral("The query may hold one SQL statement only: nothing may follow its \";\"");
}

TReadOnlyRun::TReadOnlyRun(TVardelDatabase* database, const TADOQuery& query) : database_(database) {
    const QString sent = TextSentToDriver(query);
    if (HoldsFurtherStatement(query.SQLText()) || HoldsFurtherStatement(sent)) {
        throw EDatabaseError(FurtherStatementText());
    }
    if (!database_ || !database_->Connected()) {
        throw EDatabaseError(QStringLiteral("The database connection is not open"), EDatabaseError::ekConnection);
    }
    cancel_ = stored_runs::CurrentCancel();
    if (stored_runs::Refused(cancel_.get())) {
        throw EDatabaseError(QStringLiteral("The query was cancelled"));
    }
    sqlite_ = database_->Dialect == kDialectSQLite;
    if (sqlite_) {
        BeginSqlite();
    } else {
        for (const QString& text : {query.SQLText(), sent}) {
            const QString refusal = PostgresStatementRefusal(text);
            if (!refusal.isEmpty()) {
                throw EDatabaseError(refusal);
            }
        }
        BeginPostgres();
    }
    StartBounds();
}

void TReadOnlyRun::StartBounds() {
    const TStoredRunBounds bounds = StoredRunBounds();
    database_->BeginStoredRun(
        sqlite_native::SteadyNowMs() + static_cast<qint64>(std::max(1, bounds.MaxSeconds)) * 1000,
        bounds.MaxValueBytes, bounds.MaxResultBytes);
    if (sqlite_) {
        sqliteHandle_ = TSqliteLibrary::Get().interrupt ? SqliteHandle(database_->Database()) : nullptr;
    } else if (postgres_native::PGconn* connection = postgres_native::ConnectionOf(database_->Database())) {
        const postgres_native::TLibpq& libpq = postgres_native::Libpq();
        postgresCancel_ = libpq.getCancel ? libpq.getCancel(connection) : nullptr;
    }
    stored_runs::Add(this);
    listed_ = true;
    // A cancel between the check above and the listing still reaches the run.
    if (stored_runs::Refused(cancel_.get())) {
        database_->StopStoredRun();
    }
}

void TReadOnlyRun::Interrupt() {
    database_->StopStoredRun();
    if (sqliteHandle_) {
        TSqliteLibrary::Get().interrupt(sqliteHandle_);
    }
    if (postgresCancel_) {
        char reason[256];
        postgres_native::Libpq().cancel(postgresCancel_, reason, sizeof reason);
    }
}

TReadOnlyRun::~TReadOnlyRun() {
    if (listed_) {
        stored_runs::Remove(this);
    }
    if (postgresCancel_) {
        postgres_native::Libpq().freeCancel(postgresCancel_);
    }
    database_->EndStoredRun();
    // An interrupt may still stop the first statement after the run: tried twice.
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            if (sqlite_) {
                EndSqlite();
            } else {
                EndPostgres();
            }
            return;
        } catch (...) {
            // The connection is lost; the next open starts without the settings.
        }
    }
}

void TReadOnlyRun::BeginSqlite() {
    // Without the authorizer a run is not safe: refuse it rather than run unguarded.
    const TSqliteLibrary& library = TSqliteLibrary::Get();
    sqlite3* handle = SqliteHandle(database_->Database());
    if (!library.setAuthorizer || !handle) {
        throw EDatabaseError(QStringLiteral("The query cannot be run read-only: the SQLite library is not reachable"));
    }
    database_->Execute(QStringLiteral("PRAGMA query_only=1"));
    library.setAuthorizer(handle, ReadOnlyAuthorizer, nullptr);
    authorizing_ = true;
}

void TReadOnlyRun::EndSqlite() {
    if (authorizing_) {
        if (sqlite3* handle = SqliteHandle(database_->Database())) {
            TSqliteLibrary::Get().setAuthorizer(handle, nullptr, nullptr);
        }
    }
    database_->Execute(QStringLiteral("PRAGMA query_only=0"));
}

void TReadOnlyRun::BeginPostgres() {
    // A transaction of its own: its statements then run under savepoints, so a failing
    // one leaves it usable, and the rollback undoes the settings made in it.
    database_->BeginTrans();
    inTransaction_ = true;
    try {
        SetForTransaction(database_, QStringLiteral("SET TRANSACTION READ ONLY"));
        // The text was checked with standard strings (a backslash is no escape in '...').
        // A connection that may take the role of the server's predefined reader (every
        // superuser; a user the administrator granted it) reads as that role: it may read
        // every table, but neither signal the programs' sessions nor touch server files.
        SetForTransaction(database_, QStringLiteral("SELECT set_config('standard_conforming_strings', 'on', true), "
                                                    "CASE WHEN NOT EXISTS (SELECT 1 FROM pg_roles WHERE "
                                                    "rolname = 'pg_read_all_data') THEN NULL "
                                                    "WHEN pg_has_role('pg_read_all_data', 'MEMBER') THEN "
                                                    "set_config('role', 'pg_read_all_data', true) END"));
    } catch (...) {
        database_->RollbackTrans();
        inTransaction_ = false;
        throw;
    }
}

void TReadOnlyRun::EndPostgres() {
    if (!inTransaction_) {
        return;
    }
    database_->RollbackTrans();
    inTransaction_ = false;
    // A session-level advisory lock survives the rollback; the programs hold none of
    // their own (theirs end with their transactions), so any there is the run's.
    database_->Execute(QStringLiteral("SELECT pg_advisory_unlock_all()"));
}
