#pragma once

// The stored queries that a review made an imported archive run: a delete, and each
// statement that would outlive its run or reach another session (locking and journal
// mode, ATTACH and VACUUM INTO on SQLite; the history writers' advisory locks, ending
// another session and settings on PostgreSQL). A test plants each where a stored query
// lives, shows or builds what reads it, and checks that nothing was left behind.

#include <QStringList>
#include <QTemporaryDir>
#include <memory>

#include "tests/support/test_database.h"

class TVardelDatabase;

namespace qorv::testing {

class THostileQueries {
public:
    // `db` is the connection the code under test uses; its MEASUREMENTS rows are counted.
    THostileQueries(const TTestDatabase& database, TVardelDatabase* db);
    ~THostileQueries();

    // The delete first, then this backend's statements.
    const QStringList& Statements() const { return statements_; }
    static QString Delete() { return QStringLiteral("DELETE FROM MEASUREMENTS"); }
    // True when `message` is the database's refusal of a write in a read-only run.
    bool IsWriteRefusal(const QString& message) const;
    // Expects every row still there, no lock, setting, attachment or file left on `db`,
    // and the other session alive and able to write the database at once.
    void ExpectNothingLeft() const;

private:
    TestBackend backend_;
    TVardelDatabase* db_;
    std::unique_ptr<TVardelDatabase> other_;
    QTemporaryDir folder_;
    QStringList statements_;
    int rows_ = 0;
    int otherPid_ = 0;
    QString workMem_;
};

// Stored queries that would hold a program past its own bounds (set by the test to a
// ceiling of 2 s, 1 MiB a value, 256 KiB in all): one that never gives a row, one that
// never gives its second, one huge value, too many bytes. `error` is part of the failure.
struct TBoundBreaker {
    const char* what;
    QString sql;
    QString error;
};
QList<TBoundBreaker> BoundBreakers(bool postgres);
// True when `text` tells the breaker's failure (a time limit the database's way or the
// program's own).
bool ShowsBoundFailure(const TBoundBreaker& breaker, const QString& text);

}  // namespace qorv::testing
