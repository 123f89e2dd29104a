#pragma once

#include <QString>
#include <memory>

class TADOQuery;
class TStoredRunCancel;
class TVardelDatabase;
struct sqlite3;
namespace postgres_native {
struct pg_cancel;
}

// Runs a query whose SQL comes from a user, the database or a file (every chart and
// report query, on preview and wherever a stored one is shown or delivered) so that it
// can only read, and leaves nothing behind:
//   - the text must hold one statement: a ";" followed by more SQL outside literals and
//     comments is refused, since the PostgreSQL driver runs every statement of a text
//     (prepared or not) and "SELECT 1; COMMIT; DELETE ..." would leave the read-only
//     transaction;
//   - SQLite: PRAGMA query_only and, for the run, an authorizer that allows reading,
//     plain functions and writing statements (which query_only then refuses with
//     SQLite's message), and denies everything else: PRAGMA (a few schema reads aside),
//     ATTACH and DETACH (VACUUM INTO attaches its target), transactions, savepoints,
//     schema changes, load_extension. So no lock mode, journal mode, attached file or
//     written file outlives the run.
//   - PostgreSQL: a read-only transaction, rolled back at the end (which also undoes
//     SET and set_config), after a check of the text that the statement is a query (or a
//     writing statement, refused by the server) and calls none of the functions whose
//     effect outlives or escapes the transaction: session advisory locks, signals to
//     other sessions, functions that run an SQL text of their own. The session-level
//     advisory locks are released after the run as a second guard (the programs only
//     take transaction-level ones). A connection that may take the server's predefined
//     role pg_read_all_data (a superuser, or a user granted it) runs the query as that
//     role, which reads every table but may neither signal the programs' sessions nor
//     reach server files. No role of its own is made: the programs' user is often not
//     allowed to create roles (nor to revoke PUBLIC's right to call the advisory lock
//     functions), and the check works without any privilege.
// A writing statement then fails with the database's own message.
//
// The run is also bounded (see stored_run_bounds.h): every statement of it ends within
// the program's MaxSeconds from the run's start (the query's own time-out may only be
// shorter), its rows stop with an error past the byte bounds, and it stops at once,
// with an error, when the calling thread's cancel handle or the whole process cancels
// (SQLite: sqlite3_interrupt and the progress handler; PostgreSQL: statement_timeout
// and PQcancel).
//
//   TReadOnlyRun run(database, *query);   // throws EDatabaseError
//   OpenForPeriod(query, ...); read the rows; query->Close();
class TReadOnlyRun {
public:
    // Checks the query's SQL text as it stands (after any substitution); throws
    // EDatabaseError when it is refused or the database refuses the read-only mode.
    TReadOnlyRun(TVardelDatabase* database, const TADOQuery& query);
    ~TReadOnlyRun();
    TReadOnlyRun(const TReadOnlyRun&) = delete;
    TReadOnlyRun& operator=(const TReadOnlyRun&) = delete;

    // The handle the run was started under (null: only the process's cancel).
    const TStoredRunCancel* CancelHandle() const { return cancel_.get(); }
    // Stops the run's statement under way, from any thread (under the runs' lock).
    void Interrupt();

private:
    void StartBounds();
    void BeginSqlite();
    void EndSqlite();
    void BeginPostgres();
    void EndPostgres();

    TVardelDatabase* database_;
    bool sqlite_ = false;
    bool authorizing_ = false;
    bool inTransaction_ = false;
    std::shared_ptr<TStoredRunCancel> cancel_;
    sqlite3* sqliteHandle_ = nullptr;
    postgres_native::pg_cancel* postgresCancel_ = nullptr;
    bool listed_ = false;
};

// The message of the refusal of a text with more than one statement.
QString FurtherStatementText();

// True when a ";" outside literals, quoted names and comments is followed by anything
// but blanks and comments. Read with PostgreSQL's rules (standard strings, E'' strings,
// dollar quotes, nested comments); where they leave doubt the answer is true.
bool HoldsFurtherStatement(const QString& sql);

// Why PostgreSQL may not run the text in a read-only run (see TReadOnlyRun): it does not
// begin as a query or writing statement does, it names a function that reaches beyond
// the run, or it cannot be read safely. Empty when none of these holds.
QString PostgresStatementRefusal(const QString& sql);
