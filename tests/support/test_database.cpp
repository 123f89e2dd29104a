#include "tests/support/test_database.h"

#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QThread>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <map>
#include <utility>

#include "datastore/sql/stored_run_bounds.h"
#include "datastore/common/program_names.h"
#include "datastore/schema/database_check.h"
#include "datastore/sql/query_error.h"

namespace qorv::testing {

namespace {

QString ServerConnectionString() {
    return QString::fromLocal8Bit(qgetenv("QORV_TEST_PG")).trimmed();
}

// Replaces (or appends) one key of an OLE DB connection string.
QString WithKey(const QString& connectionString, const QString& key, const QString& value) {
    QStringList parts;
    bool replaced = false;
    for (const QString& part : connectionString.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const int equals = part.indexOf(QLatin1Char('='));
        if (equals > 0 && part.left(equals).trimmed().compare(key, Qt::CaseInsensitive) == 0) {
            parts.append(key + QLatin1Char('=') + value);
            replaced = true;
        } else {
            parts.append(part);
        }
    }
    if (!replaced) {
        parts.append(key + QLatin1Char('=') + value);
    }
    return parts.join(QLatin1Char(';')) + QLatin1Char(';');
}

// Runs one statement on the server's maintenance database (the catalog of QORV_TEST_PG).
void RunOnServer(const QString& statement) {
    TVardelDatabase admin;
    admin.UserName.clear();
    admin.Password.clear();
    admin.SetConnectionString(ServerConnectionString());
    ASSERT_TRUE(admin.OpenDatabase()) << admin.LastError.toStdString();
    admin.CommandTimeout = 120;
    try {
        admin.Execute(statement);
    } catch (const EDatabaseError& error) {
        FAIL() << statement.toStdString() << ": " << error.what();
    }
}

// Drops a test's database. Clean-up never fails a test: the cluster is thrown away at the
// end, and a server process of its own (autovacuum) can make a forced drop refuse.
void DropOnServer(const QString& database) {
    TVardelDatabase admin;
    admin.UserName.clear();
    admin.Password.clear();
    admin.SetConnectionString(ServerConnectionString());
    if (!admin.OpenDatabase()) {
        return;
    }
    admin.CommandTimeout = 120;
    for (int attempt = 0; attempt < 3; ++attempt) {
        try {
            admin.Execute(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(database));
            return;
        } catch (const EDatabaseError&) {
            QThread::msleep(200);
        }
    }
}

// The model databases of StartFromModel, by name and backend.
std::map<std::pair<QString, TestBackend>, std::unique_ptr<TTestDatabase>>& ModelDatabases() {
    static std::map<std::pair<QString, TestBackend>, std::unique_ptr<TTestDatabase>> models;
    return models;
}

}  // namespace

std::vector<TestBackend> AvailableBackends() {
    std::vector<TestBackend> backends{TestBackend::SQLite};
    if (!ServerConnectionString().isEmpty()) {
        backends.push_back(TestBackend::PostgreSQL);
    }
    return backends;
}

std::string BackendName(const ::testing::TestParamInfo<TestBackend>& info) {
    return info.param == TestBackend::SQLite ? "SQLite" : "PostgreSQL";
}

TTestDatabase::TTestDatabase(TestBackend backend, const TTestDatabase* model) : backend_(backend) {
    if (backend == TestBackend::SQLite) {
        QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/qorv-db-XXXXXX"));
        folder.setAutoRemove(false);
        folder_ = folder.path();
        connectionString_ = QStringLiteral("Provider=SQLite;Data Source=%1/test.db;").arg(folder_);
        if (model) {
            // A closed SQLite database is its one file.
            EXPECT_TRUE(QFile::copy(model->folder_ + QStringLiteral("/test.db"), folder_ + QStringLiteral("/test.db")));
        }
        return;
    }
    // Test cases run in parallel processes against one server: each gets its own.
    serverDatabase_ = QStringLiteral("qorv_t_%1_%2")
                          .arg(::getpid())
                          .arg(QRandomGenerator::global()->generate64() % 1000000000000ULL);
    RunOnServer(QStringLiteral("CREATE DATABASE ") + serverDatabase_ +
                (model ? QStringLiteral(" TEMPLATE ") + model->serverDatabase_ : QString()));
    connectionString_ = WithKey(ServerConnectionString(), QStringLiteral("Initial Catalog"), serverDatabase_);
}

TTestDatabase::~TTestDatabase() {
    if (!folder_.isEmpty()) {
        QDir(folder_).removeRecursively();
    }
    if (!serverDatabase_.isEmpty()) {
        DropOnServer(serverDatabase_);
    }
}

std::unique_ptr<TVardelDatabase> TTestDatabase::Connect() const {
    auto connection = std::make_unique<TVardelDatabase>();
    // The string's own credentials, not the registry's.
    connection->UserName.clear();
    connection->Password.clear();
    connection->SetConnectionString(connectionString_);
    EXPECT_TRUE(connection->OpenDatabase()) << connection->LastError.toStdString();
    return connection;
}

void DatabaseTest::SetUp() {
    InitRegistryAndServiceNames();
    // A quit signal or memory exit tested before in this process stopped every stored
    // query for good.
    AllowStoredRunsAgain();
    testDatabase = std::make_unique<TTestDatabase>(GetParam());
    connection_ = testDatabase->Connect();
    db = connection_.get();
    ASSERT_TRUE(db->Connected());
}

TVardelDatabase* DatabaseTest::StartFromModel(const QString& name, const std::function<void(TVardelDatabase*)>& fill) {
    std::unique_ptr<TTestDatabase>& model = ModelDatabases()[{name, GetParam()}];
    if (!model) {
        auto made = std::make_unique<TTestDatabase>(GetParam());
        {
            const std::unique_ptr<TVardelDatabase> connection = made->Connect();
            fill(connection.get());
        }
        if (::testing::Test::HasFailure()) {
            return db;  // a broken model is made again by the next test
        }
        model = std::move(made);
    }
    db = nullptr;
    connection_.reset();
    testDatabase = std::make_unique<TTestDatabase>(GetParam(), model.get());
    connection_ = testDatabase->Connect();
    db = connection_.get();
    return db;
}

TVardelDatabase* DatabaseTest::StartFromCheckedSchema() {
    return StartFromModel(QStringLiteral("checked schema"), [](TVardelDatabase* model) {
        ASSERT_TRUE(CheckDatabase(model)) << model->LastError.toStdString();
    });
}

void DropModelDatabases() {
    ModelDatabases().clear();
}

void DatabaseTest::TearDown() {
    db = nullptr;
    connection_.reset();
    testDatabase.reset();
}

}  // namespace qorv::testing
