// Users' and stored SQL under TReadOnlyRun: it can read, and nothing it tries outlives
// the run or reaches another session.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <thread>

#include "datastore/sql/query.h"
#include "datastore/sql/query_params.h"
#include "datastore/sql/read_only_run.h"
#include "datastore/sql/stored_run_bounds.h"
#include "tests/datastore/sql_test_helpers.h"
#include "tests/support/hostile_queries.h"
#include "tests/support/test_database.h"

namespace {

using qorv::testing::Scalar;

class ReadOnlyRunTest : public qorv::testing::DatabaseTest {
protected:
    void SetUp() override {
        DatabaseTest::SetUp();
        db->Execute("CREATE TABLE MEASUREMENTS (TAGID INTEGER, MEASUREDVALUE FLOAT)");
        db->Execute("INSERT INTO MEASUREMENTS VALUES (1010, 1.5)");
        db->Execute("INSERT INTO MEASUREMENTS VALUES (1010, 2.5)");
    }

    // Runs `sql` as a chart or report query runs; the database's or the check's
    // message, empty when it ran.
    QString RunUsersSql(const QString& sql, TVardelDatabase* on = nullptr) {
        TVardelDatabase* connection = on ? on : db;
        TADOQuery query(connection);
        query.SetSQL(sql);
        try {
            const TReadOnlyRun readOnly(connection, query);
            query.Open();
            while (!query.Eof())
                query.Next();
            query.Close();
        } catch (const EDatabaseError& failure) {
            return failure.Message().isEmpty() ? QStringLiteral("(no message)") : failure.Message();
        }
        return QString();
    }

    int Rows() { return Scalar(db, "SELECT COUNT(*) FROM MEASUREMENTS").toInt(); }
};

TEST_P(ReadOnlyRunTest, ReadsAndRefusesWritesWithTheDatabasesMessage) {
    EXPECT_EQ(RunUsersSql("SELECT TAGID, MEASUREDVALUE FROM MEASUREMENTS WHERE TAGID=1010"), QString());
    EXPECT_EQ(RunUsersSql("WITH t AS (SELECT 1 AS x) SELECT x FROM t"), QString());
    const QString refused = RunUsersSql("DELETE FROM MEASUREMENTS WHERE TAGID=1010");
    EXPECT_TRUE(refused.contains(IsPostgreSQL() ? "read-only transaction" : "readonly database"))
        << refused.toStdString();
    EXPECT_FALSE(RunUsersSql("SELECT 1; DELETE FROM MEASUREMENTS").isEmpty());
    EXPECT_EQ(Rows(), 2);
    // The connection writes again afterwards: nothing of the run stays set.
    db->Execute("INSERT INTO MEASUREMENTS VALUES (7, 7)");
    EXPECT_EQ(Rows(), 3);
}

// What a review made an imported archive's query do: each is refused, and afterwards
// no lock mode, journal mode, attached database or written file remains.
TEST_P(ReadOnlyRunTest, SqliteStatementsThatWouldOutliveTheRunAreRefused) {
    if (IsPostgreSQL())
        GTEST_SKIP() << "SQLite statements";
    QTemporaryDir folder;
    const QString attached = folder.filePath("attached.db");
    const QString copy = folder.filePath("copy.db");
    const std::unique_ptr<TVardelDatabase> other = testDatabase->Connect();
    const QString cases[] = {
        "PRAGMA locking_mode=EXCLUSIVE",
        "PRAGMA journal_mode=DELETE",
        "ATTACH DATABASE '" + attached + "' AS elsewhere",
        "VACUUM INTO '" + copy + "'",
        "SELECT * FROM pragma_journal_mode",
        "SELECT load_extension('" + folder.filePath("none.so") + "')",
        "BEGIN EXCLUSIVE",
        "CREATE TEMP TABLE LEFTOVER (X INTEGER)",
    };
    for (const QString& sql : cases) {
        SCOPED_TRACE(sql.toStdString());
        EXPECT_FALSE(RunUsersSql(sql).isEmpty());
        EXPECT_EQ(Scalar(db, "PRAGMA locking_mode").toString().toLower(), "normal");
        EXPECT_EQ(Scalar(db, "PRAGMA journal_mode").toString().toLower(), "wal");
        EXPECT_EQ(Scalar(db, "SELECT COUNT(*) FROM pragma_database_list WHERE name NOT IN ('main', 'temp')")
                      .toInt(),
                  0);
        EXPECT_FALSE(db->InTransaction());
        EXPECT_FALSE(QFileInfo::exists(attached));
        EXPECT_FALSE(QFileInfo::exists(copy));
        // Another program still writes the file at once.
        other->Execute("INSERT INTO MEASUREMENTS VALUES (2, 2)");
        other->Execute("DELETE FROM MEASUREMENTS WHERE TAGID=2");
    }
    EXPECT_EQ(RunUsersSql("SELECT name FROM pragma_table_info('MEASUREMENTS')"), QString());
    EXPECT_EQ(Rows(), 2);
}

// The history writers' 64 advisory locks, another program's session, and settings:
// each attempt is refused or undone; no lock or setting remains, the other session
// lives on.
TEST_P(ReadOnlyRunTest, PostgresStatementsThatWouldOutliveTheRunAreRefused) {
    if (!IsPostgreSQL())
        GTEST_SKIP() << "PostgreSQL statements";
    const std::unique_ptr<TVardelDatabase> other = testDatabase->Connect();
    const int otherPid = Scalar(other.get(), "SELECT pg_backend_pid()").toInt();
    const QString workMem = Scalar(db, "SHOW work_mem").toString();
    // Functions of the database that wrap what the check refuses by name: the rollback
    // and the release after the run stand behind the check.
    db->Execute(
        "CREATE FUNCTION TAKE_WRITER_LOCKS() RETURNS INTEGER LANGUAGE sql AS "
        "$$ SELECT COUNT(pg_advisory_lock(1364590593, k))::integer FROM generate_series(0,63) AS k $$");
    db->Execute(
        "CREATE FUNCTION SET_WORK_MEM() RETURNS TEXT LANGUAGE sql AS "
        "$$ SELECT set_config('work_mem', '77MB', false) $$");
    db->Execute(
        "CREATE FUNCTION END_SESSION(P INTEGER) RETURNS BOOLEAN LANGUAGE sql AS "
        "$$ SELECT pg_terminate_backend(P) $$");
    // A connection that may read as pg_read_all_data (a superuser; a user granted it)
    // cannot end the programs' sessions even through such a function.
    const bool reader = Scalar(db, "SELECT pg_has_role('pg_read_all_data', 'MEMBER')").toBool();
    struct Case {
        QString sql;
        bool refused;
    };
    QList<Case> cases = {
        {"SELECT pg_advisory_lock(1364590593,k) FROM generate_series(0,63) AS k", true},
        {"SELECT pg_catalog.\"pg_advisory_lock\"(1364590593, 1)", true},
        {"SELECT pg_try_advisory_lock(1364590593, 2)", true},
        {QString("SELECT pg_terminate_backend(%1)").arg(otherPid), true},
        {QString("SELECT pg_cancel_backend(%1)").arg(otherPid), true},
        {"SET work_mem = '77MB'", true},
        {"SELECT set_config('work_mem', '77MB', false)", true},
        {"DO $$ BEGIN PERFORM pg_advisory_lock(1364590593, 3); END $$", true},
        {"SELECT query_to_xml('SELECT pg_advisory_lock(1364590593, 4)', true, false, '')", true},
        {"SELECT TAKE_WRITER_LOCKS()", false},
        {"SELECT SET_WORK_MEM()", false},
    };
    if (reader) {
        cases.append({QString("SELECT END_SESSION(%1)").arg(otherPid), true});
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql.toStdString());
        EXPECT_EQ(RunUsersSql(c.sql).isEmpty(), !c.refused);
        EXPECT_EQ(Scalar(db,
                         "SELECT COUNT(*) FROM pg_locks WHERE locktype='advisory' AND "
                         "database=(SELECT oid FROM pg_database WHERE datname=current_database())")
                      .toInt(),
                  0);
        EXPECT_EQ(Scalar(db, "SHOW work_mem").toString(), workMem);
        EXPECT_FALSE(db->InTransaction());
        EXPECT_EQ(Scalar(other.get(), "SELECT pg_backend_pid()").toInt(), otherPid);
    }
    EXPECT_EQ(Rows(), 2);
}

QORV_INSTANTIATE_DATABASE_TEST(ReadOnlyRunTest);

// The program's own bounds on stored runs, set small for the tests and restored.
class StoredRunBoundsTest : public ReadOnlyRunTest {
protected:
    void SetUp() override {
        ReadOnlyRunTest::SetUp();
        saved_ = StoredRunBounds();
        SetStoredRunBounds({2, 1024 * 1024, 256 * 1024});
    }
    void TearDown() override {
        SetStoredRunBounds(saved_);
        AllowStoredRunsAgain();
        ReadOnlyRunTest::TearDown();
    }

    // Runs `sql` as a stored chart query of BASETIMEOUT 5 and DAYTIMEOUT 60 over about
    // 27 years (hours of time asked for), reading every row; the failure, empty when it ran.
    QString RunStoredQuery(const QString& sql) {
        TVardelQuery* query = NewVardelQuery(db, 5, 60, true);
        query->DirectRows = true;
        query->SetSQL(sql);
        QString failure;
        try {
            const TReadOnlyRun readOnly(db, *query);
            OpenForPeriod(query, 0, EncodeDate(2000, 1, 1), EncodeDate(2026, 12, 18));
            while (!query->Eof())
                query->Next();
            query->Close();
        } catch (const EDatabaseError& error) {
            failure = error.Message().isEmpty() ? QStringLiteral("(no message)") : error.Message();
        }
        FreeVardelQuery(db, query);
        return failure;
    }

    // The connection is usable and writable after the run.
    void ExpectConnectionUsable() {
        EXPECT_FALSE(db->InTransaction());
        EXPECT_FALSE(db->InStoredRun());
        db->Execute("INSERT INTO MEASUREMENTS VALUES (7, 7)");
        EXPECT_EQ(Rows(), 3);
        db->Execute("DELETE FROM MEASUREMENTS WHERE TAGID=7");
    }

    TStoredRunBounds saved_;
};

// Stuck, slow after a first row, a huge value, too many bytes: each run ends within the
// program's ceiling (2 s here, whatever 5 s + 60 s a day over 27 years asks) with its
// error, and the connection goes on.
TEST_P(StoredRunBoundsTest, StoredQueriesEndWithinTheProgramsBounds) {
    for (const auto& c : qorv::testing::BoundBreakers(IsPostgreSQL())) {
        SCOPED_TRACE(c.what);
        QElapsedTimer timer;
        timer.start();
        const QString failure = RunStoredQuery(c.sql);
        EXPECT_TRUE(qorv::testing::ShowsBoundFailure(c, failure)) << failure.toStdString();
        EXPECT_LT(timer.elapsed(), 30000);
        ExpectConnectionUsable();
    }
    EXPECT_EQ(RunStoredQuery("SELECT TAGID, MEASUREDVALUE FROM MEASUREMENTS"), QString());
}

// A request's cancel handle and the process's stop end a stuck run from another thread;
// the process's stop refuses runs until allowed again.
TEST_P(StoredRunBoundsTest, CancelEndsAStuckRunFromAnotherThread) {
    SetStoredRunBounds({600, 1024 * 1024, 256 * 1024});
    const QString stuck = IsPostgreSQL() ? "SELECT now(), pg_sleep(100000)"
                                         : "WITH RECURSIVE r(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM r) "
                                           "SELECT i, i FROM r WHERE i<0";
    const std::unique_ptr<TVardelDatabase> watcher = IsPostgreSQL() ? testDatabase->Connect() : nullptr;
    // Waits until the run's statement is under way, then stops it.
    const auto stopWhenRunning = [&](const std::function<void()>& stop) {
        return std::thread([&, stop] {
            for (int i = 0; i < 20000 && stored_runs::Count() == 0; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (watcher) {
                for (int i = 0;
                     i < 2000 &&
                     Scalar(watcher.get(),
                            "SELECT COUNT(*) FROM pg_stat_activity WHERE datname=current_database() AND "
                            "state='active' AND query LIKE '%pg_sleep(100000)%' "
                            "AND pid<>pg_backend_pid()")
                             .toInt() == 0;
                     ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            stop();
        });
    };
    for (const bool wholeProcess : {false, true}) {
        SCOPED_TRACE(wholeProcess ? "the process stops" : "the request is cancelled");
        auto cancel = std::make_shared<TStoredRunCancel>();
        const TStoredRunCancelScope scope(cancel);
        std::thread stopper = stopWhenRunning([cancel, wholeProcess] {
            if (wholeProcess)
                CancelAllStoredRuns();
            else
                cancel->Cancel();
        });
        QElapsedTimer timer;
        timer.start();
        const QString failure = RunStoredQuery(stuck);
        stopper.join();
        EXPECT_FALSE(failure.isEmpty());
        EXPECT_LT(timer.elapsed(), 60000);
        EXPECT_EQ(stored_runs::Count(), 0);
        // Once cancelled, no further run starts.
        EXPECT_TRUE(RunStoredQuery("SELECT TAGID FROM MEASUREMENTS").contains("cancelled"));
        ExpectConnectionUsable();
    }
    AllowStoredRunsAgain();
    EXPECT_EQ(RunStoredQuery("SELECT TAGID FROM MEASUREMENTS"), QString());
    if (watcher) {
        EXPECT_EQ(Scalar(watcher.get(),
                         "SELECT COUNT(*) FROM pg_stat_activity WHERE datname=current_database() AND "
                         "state='active' AND "
                         "query LIKE '%pg_sleep(100000)%' AND pid<>pg_backend_pid()")
                      .toInt(),
                  0);
    }
}

QORV_INSTANTIATE_DATABASE_TEST(StoredRunBoundsTest);

TEST(StoredRunSecondsTest, StoredTimeOutsAndPeriodsOnlyShortenTheCeiling) {
    const TStoredRunBounds saved = StoredRunBounds();
    SetStoredRunBounds({120, 1, 1});
    const struct {
        int base, perDay;
        double days;
        int expected;
    } cases[] = {
        {5, 0, 0, 5},
        {5, 60, 0.9, 5},
        {5, 60, 1.5, 65},
        {900, 60, 0, 120},
        {5, 60, 9848, 120},
        {5, 60, -3, 120},
        {0, 0, 0, 1},
        {5, 2147483647, 1e300, 120},
        {5, 60, std::nan(""), 120},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StoredRunSeconds(c.base, c.perDay, c.days), c.expected)
            << c.base << " " << c.perDay << " " << c.days;
    }
    SetStoredRunBounds(saved);
}

TEST(PostgresStatementRefusalTest, QueriesPassAndWhatReachesBeyondTheRunIsNamed) {
    const struct {
        const char* sql;
        const char* refusal;  // a part of the message; null: passes
    } cases[] = {
        {"SELECT TAGID FROM MEASUREMENTS WHERE NOTE = 'pg_advisory_lock(1,2)'", nullptr},
        {"  (SELECT 1) UNION (SELECT 2)", nullptr},
        {"/* c */ -- d\n WITH x AS (SELECT 1) SELECT * FROM x", nullptr},
        {"SELECT $$set_config$$, \"Note\" FROM T", nullptr},
        {"DELETE FROM MEASUREMENTS", nullptr},
        {"select PG_ADVISORY_LOCK(1, 2)", "pg_advisory_lock"},
        {"SELECT \"pg_terminate_backend\"(1)", "pg_terminate_backend"},
        {"SELECT pg_catalog.set_config('a', 'b', false)", "set_config"},
        {"SELECT dblink_exec('x', 'DELETE FROM T')", "dblink_exec"},
        {"SELECT lo_export(1, '/tmp/x')", "lo_export"},
        {"SELECT * FROM pg_create_logical_replication_slot('s', 'test_decoding')", "pg_create_logical"},
        {"SELECT pg_stat_reset()", "pg_stat_reset"},
        {"SELECT 1 -- pg_advisory_lock(1, 2)\n, /* set_config */ 2", nullptr},
        {"SELECT U&\"\\0070g_sleep\"(1)", "cannot be read safely"},
        {"SELECT 'open", "cannot be read safely"},
        {"SET ROLE postgres", "SET is not allowed"},
        {"DO $$ BEGIN END $$", "DO is not allowed"},
        {"COPY (SELECT 1) TO PROGRAM 'true'", "COPY is not allowed"},
        {"\"select\" 1", nullptr},
    };
    for (const auto& c : cases) {
        const QString refusal = PostgresStatementRefusal(QString::fromUtf8(c.sql));
        if (!c.refusal) {
            EXPECT_EQ(refusal, QString()) << c.sql;
        } else {
            EXPECT_TRUE(refusal.contains(QString::fromUtf8(c.refusal)))
                << c.sql << " -> " << refusal.toStdString();
        }
    }
}

}  // namespace
