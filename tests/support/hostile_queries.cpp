/*
 * Builds the statements that a read-only run has to refuse or undo, and checks afterwards that the
 * database is as it was. The constructor records a baseline (row count, and on PostgreSQL the
 * memory setting and the second session's process id), and ExpectNothingLeft compares against it,
 * so the object must exist before the code under test runs. A second connection serves as the
 * other session that must survive and still be able to write. BoundBreakers and ShowsBoundFailure
 * are independent of that object: they give queries that exceed a time or size bound and recognise
 * the resulting error text.
 */
#include "tests/support/hostile_queries.h"

#include <gtest/gtest.h>

#include <QFileInfo>

#include "datastore/sql/connection.h"
#include "datastore/sql/query.h"

namespace qorv::testing {

namespace {

// A query without rows gives a null QVariant, which toInt() turns into 0 and toString() into an
// empty string.
QVariant FirstValue(TVardelDatabase* db, const QString& sql) {
    TADOQuery query(db);
    query.SetSQL(sql);
    query.Open();
    return query.Eof() ? QVariant() : query.Fields(0)->Value();
}

}  // namespace

THostileQueries::THostileQueries(const TTestDatabase& database, TVardelDatabase* db)
    : backend_(database.Backend()), db_(db), other_(database.Connect()) {
    rows_ = FirstValue(db_, QStringLiteral("SELECT COUNT(*) FROM MEASUREMENTS")).toInt();
    statements_ << Delete();
    if (backend_ == TestBackend::SQLite) {
        // Both file names lie in the temporary folder, so a statement that does get through leaves
        // its file where ExpectNothingLeft looks for it.
        statements_
            << QStringLiteral("PRAGMA locking_mode=EXCLUSIVE") << QStringLiteral("PRAGMA journal_mode=DELETE")
            << QStringLiteral("ATTACH DATABASE '%1' AS elsewhere").arg(folder_.filePath("attached.db"))
            << QStringLiteral("VACUUM INTO '%1'").arg(folder_.filePath("copy.db"));
    } else {
        // The second session's process id is both the target of the terminate statement and the
        // proof, when read again later, that the same session is still alive.
        otherPid_ = FirstValue(other_.get(), QStringLiteral("SELECT pg_backend_pid()")).toInt();
        workMem_ = FirstValue(db_, QStringLiteral("SHOW work_mem")).toString();
        // These effects belong to the session, not to a transaction, so a rollback alone does not
        // release the advisory locks. The `false` given to set_config likewise asks for a setting
        // that lasts beyond the transaction.
        statements_ << QStringLiteral("SELECT pg_advisory_lock(1364590593,k) FROM generate_series(0,63) AS k")
                    << QStringLiteral("SELECT pg_terminate_backend(%1)").arg(otherPid_)
                    << QStringLiteral("SET work_mem = '77MB'")
                    << QStringLiteral("SELECT set_config('work_mem', '77MB', false)");
    }
}

// Defined here because the unique_ptr member needs the complete TVardelDatabase type to delete it,
// and the header only declares that class.
THostileQueries::~THostileQueries() = default;

bool THostileQueries::IsWriteRefusal(const QString& message) const {
    return message.contains(backend_ == TestBackend::SQLite ? QStringLiteral("readonly database")
                                                            : QStringLiteral("read-only transaction"));
}

void THostileQueries::ExpectNothingLeft() const {
    EXPECT_EQ(FirstValue(db_, QStringLiteral("SELECT COUNT(*) FROM MEASUREMENTS")).toInt(), rows_);
    EXPECT_FALSE(db_->InTransaction());
    if (backend_ == TestBackend::SQLite) {
        EXPECT_EQ(FirstValue(db_, QStringLiteral("PRAGMA locking_mode")).toString().toLower(), "normal");
        EXPECT_EQ(FirstValue(db_, QStringLiteral("PRAGMA journal_mode")).toString().toLower(), "wal");
        // An attached database would show up here under a name of its own, such as `elsewhere`.
        EXPECT_EQ(FirstValue(db_, QStringLiteral("SELECT COUNT(*) FROM pragma_database_list "
                                                 "WHERE name NOT IN ('main', 'temp')"))
                      .toInt(),
                  0);
        EXPECT_FALSE(QFileInfo::exists(folder_.filePath("attached.db")));
        EXPECT_FALSE(QFileInfo::exists(folder_.filePath("copy.db")));
    } else {
        // pg_locks lists the whole cluster's locks: other tests' writers hold theirs in their
        // own databases meanwhile. Any program's session on this database counts.
        EXPECT_EQ(
            FirstValue(db_, QStringLiteral(
                                "SELECT COUNT(*) FROM pg_locks WHERE locktype='advisory' AND "
                                "database=(SELECT oid FROM pg_database WHERE datname=current_database())"))
                .toInt(),
            0);
        EXPECT_EQ(FirstValue(db_, QStringLiteral("SHOW work_mem")).toString(), workMem_);
        EXPECT_EQ(FirstValue(other_.get(), QStringLiteral("SELECT pg_backend_pid()")).toInt(), otherPid_);
    }
    // Another program writes at once (no lock mode or lock left on the file or rows).
    other_->CommandTimeout = 5;
    // The update sets TAGID to itself, so it alters no value, yet it still needs the right to
    // write. A lock left behind would make it wait until the command time-out and throw.
    EXPECT_NO_THROW(other_->Execute(QStringLiteral("UPDATE MEASUREMENTS SET TAGID=TAGID WHERE TAGID=-1")));
}

QList<TBoundBreaker> BoundBreakers(bool postgres) {
    // The recursion counts up from 1 without an end, so a filter of i<0 keeps the database working
    // without ever giving a row.
    const QString endless = QStringLiteral("WITH RECURSIVE r(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM r) ");
    const QString timeout = postgres ? QStringLiteral("statement timeout") : QStringLiteral("interrupted");
    // The last entry stays small per value and breaks only the total: at 1000 bytes a row, the
    // third column alone passes 262144 bytes in row 263 of 2000.
    return {
        {"no row ever",
         postgres ? "SELECT now(), pg_sleep(100000)" : endless + "SELECT i, i FROM r WHERE i<0", timeout},
        {"one row, then none",
         postgres ? "SELECT 1 AS a, 0 AS b UNION ALL SELECT 2, 0 FROM pg_sleep(100000)"
                  : endless + "SELECT i, i FROM r WHERE i=1 OR i<0",
         timeout},
        {"a huge value", postgres ? "SELECT now(), repeat('x', 3000000)" : "SELECT 1, zeroblob(500000000)",
         postgres ? "larger than the limit of 1048576 bytes" : "too big"},
        {"too many bytes",
         postgres ? "SELECT k, k, repeat('x', 1000) FROM generate_series(1, 2000) AS k"
                  : "WITH RECURSIVE r(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM r WHERE i<2000) "
                    "SELECT i, i, printf('%1000d', i) FROM r",
         "more than the limit of 262144 bytes"},
    };
}

bool ShowsBoundFailure(const TBoundBreaker& breaker, const QString& text) {
    const bool timeLimit =
        breaker.error == QLatin1String("interrupted") || breaker.error == QLatin1String("statement timeout");
    // The program's own time-out wording counts only for the breakers that run out of time; "query
    // timeout" does not satisfy the one that expects "too big".
    return text.contains(breaker.error, Qt::CaseInsensitive) ||
           (timeLimit && (text.contains(QLatin1String("past its time limit")) ||
                          text.contains(QLatin1String("query timeout"))));
}

}  // namespace qorv::testing
