#pragma once

// Test databases for the data-store and collector tests.
//
// Every database test runs on SQLite (a fresh file in a temporary folder) and, when
// the environment variable QORV_TEST_PG holds a connection string (as in CI), on
// PostgreSQL too, each test in a fresh database (CREATE DATABASE with a unique name,
// dropped at the end), since ctest runs test cases in parallel processes.
//
//   class TagStoreTest : public qorv::testing::DatabaseTest {};
//   TEST_P(TagStoreTest, StoresAValue) { TADOQuery* q = NewQuery(db, false); ... }
//   QORV_INSTANTIATE_DATABASE_TEST(TagStoreTest);
//
// `db` is an opened TVardelDatabase (registry untouched); `testDatabase` makes more
// connections to the same database (e.g. one per thread: make it on that thread).

#include <gtest/gtest.h>

#include <QString>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "datastore/sql/connection.h"

namespace qorv::testing {

enum class TestBackend { SQLite, PostgreSQL };

// SQLite, plus PostgreSQL when QORV_TEST_PG is set.
std::vector<TestBackend> AvailableBackends();
std::string BackendName(const ::testing::TestParamInfo<TestBackend>& info);
inline void PrintTo(TestBackend backend, std::ostream* out) {
    *out << (backend == TestBackend::SQLite ? "SQLite" : "PostgreSQL");
}

// One fresh database, removed when the object goes: empty, or a copy of `model` (to
// which nothing may be connected meanwhile).
class TTestDatabase {
public:
    explicit TTestDatabase(TestBackend backend, const TTestDatabase* model = nullptr);
    ~TTestDatabase();
    TTestDatabase(const TTestDatabase&) = delete;
    TTestDatabase& operator=(const TTestDatabase&) = delete;

    TestBackend Backend() const { return backend_; }
    // Provider=...; with User ID and Password for PostgreSQL.
    const QString& ConnectionString() const { return connectionString_; }
    // A new, opened connection to this database (fails the test when it cannot open).
    std::unique_ptr<TVardelDatabase> Connect() const;

private:
    TestBackend backend_;
    QString connectionString_;
    QString folder_;          // SQLite: the temporary folder of the file
    QString serverDatabase_;  // PostgreSQL: the database made for this test
};

// Fixture for tests over both backends (use TEST_P and QORV_INSTANTIATE_DATABASE_TEST).
class DatabaseTest : public ::testing::TestWithParam<TestBackend> {
public:
    // Makes the test's database a copy of the model `name`, which `fill` made once per
    // test program and backend; `db` is then connected to the copy (and returned). Filling costs far
    // more than copying (a whole schema is hundreds of statements), above all on
    // PostgreSQL, where a copy is one CREATE DATABASE ... TEMPLATE.
    TVardelDatabase* StartFromModel(const QString& name, const std::function<void(TVardelDatabase*)>& fill);
    // StartFromModel with the schema that CheckDatabase makes in an empty database.
    TVardelDatabase* StartFromCheckedSchema();

protected:
    void SetUp() override;
    void TearDown() override;

    bool IsPostgreSQL() const { return GetParam() == TestBackend::PostgreSQL; }


    std::unique_ptr<TTestDatabase> testDatabase;
    TVardelDatabase* db = nullptr;

private:
    std::unique_ptr<TVardelDatabase> connection_;
};

// Removes the model databases; the test program's main calls it after the tests.
void DropModelDatabases();

}  // namespace qorv::testing

#define QORV_INSTANTIATE_DATABASE_TEST(Suite)                                                      \
    INSTANTIATE_TEST_SUITE_P(Db, Suite, ::testing::ValuesIn(::qorv::testing::AvailableBackends()), \
                             ::qorv::testing::BackendName)
