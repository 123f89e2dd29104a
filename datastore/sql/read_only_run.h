#pragma once

#include <QString>

class TADOQuery;
class TVardelDatabase;

// Runs a query that a user typed (a chart or report query on test or preview) so that
// it cannot change the database:
//   - the text must hold one statement: a ";" followed by more SQL outside literals and
//     comments is refused, since the PostgreSQL driver runs every statement of a text
//     (prepared or not) and "SELECT 1; COMMIT; DELETE ..." would leave the read-only
//     transaction;
//   - SQLite: PRAGMA query_only for the run (a transaction would take the write lock);
//   - PostgreSQL: a read-only transaction, rolled back at the end.
// A writing statement then fails with the database's own message.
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

private:
    TVardelDatabase* database_;
    bool sqlite_ = false;
    bool inTransaction_ = false;
};

// The message of the refusal of a text with more than one statement.
QString FurtherStatementText();

// True when a ";" outside literals, quoted names and comments is followed by anything
// but blanks and comments. Read with PostgreSQL's rules (standard strings, E'' strings,
// dollar quotes, nested comments); where they leave doubt the answer is true.
bool HoldsFurtherStatement(const QString& sql);
