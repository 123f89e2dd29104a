// The database connection: settings, opening and refusals, caches, concurrency.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <mutex>
#include <thread>

#include "datastore/sql/connection.h"
#include "datastore/common/mime_types.h"
#include "datastore/common/password_scrambling.h"
#include "datastore/common/program_names.h"
#include "datastore/sql/query.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "tests/support/test_database.h"

namespace {

using qorv::platform::HKEY_LOCAL_MACHINE;
using qorv::platform::TRegistry;

// The text starts with a space because LastError puts the time in front of it. Tests compare the
// end of the message, as the time varies.
const QString kOdbcRefusal =
    QStringLiteral(" ODBC drivers are not supported anymore, please use an appropriate OLEDB driver!");

// The connection settings are the whole process's: every later connection made without
// its own credentials would log in with them, so each case puts back what it found.
class ConnectionSettingsTest : public ::testing::Test {
protected:
    // The names are set up first, ahead of any use of RegistryRootKey. Only values that exist are
    // remembered, so that a setting that was absent is absent again afterwards and not an empty
    // text. If the key is missing, nothing is remembered.
    void SetUp() override {
        InitRegistryAndServiceNames();
        TRegistry registry(HKEY_LOCAL_MACHINE);
        if (registry.OpenKeyReadOnly(RegistryRootKey)) {
            for (const char* name : kConnectionSettingNames) {
                if (registry.ValueExists(name)) {
                    settingsBefore_.append({name, registry.ReadString(name)});
                }
            }
        }
    }

    void TearDown() override {
        TRegistry registry(HKEY_LOCAL_MACHINE);
        ASSERT_TRUE(registry.OpenKey(RegistryRootKey, true));
        // All three values go before the old ones are written back. Otherwise a setting that a
        // test added, and that didn't exist before, would stay behind.
        for (const char* name : kConnectionSettingNames) {
            registry.DeleteValue(name);
        }
        // With nothing remembered there is nothing to write, and the check passes without calling
        // WriteStrings.
        ASSERT_TRUE(settingsBefore_.isEmpty() || registry.WriteStrings(settingsBefore_));
    }

    // Writes the password as it is given, so the caller has to scramble it first. A failed ASSERT
    // in here leaves only this helper, and the test goes on.
    void WriteSettings(const QString& dataSource, const QString& user, const QString& password) {
        TRegistry registry(HKEY_LOCAL_MACHINE);
        ASSERT_TRUE(registry.OpenKey(RegistryRootKey, true));
        registry.WriteString("DataSource", dataSource);
        registry.WriteString("User", user);
        registry.WriteString("Password", password);
    }

private:
    static constexpr const char* kConnectionSettingNames[] = {"DataSource", "User", "Password"};
    QList<QPair<QString, QString>> settingsBefore_;
};

TEST_F(ConnectionSettingsTest, WithoutDataSourceTheSqliteFileBesideTheProgramIsUsed) {
    TVardelDatabase database;
    const QString folder = qorv::platform::ProgramFolder();
    EXPECT_EQ(database.ConnectionString(),
              "Provider=SQLite;Data Source=" + folder + "/database/qorvLumetrax.db;");
    EXPECT_EQ(database.RootUrl, "file://" + folder + "/webdata/");
    // Creating the object only settles the settings. The dialect stays 0 until the database is
    // opened, although the string already names SQLite.
    EXPECT_EQ(database.Dialect, 0);
    EXPECT_FALSE(database.Connected());
}

TEST_F(ConnectionSettingsTest, ReadsTheRegistryAndUnscramblesThePassword) {
    WriteSettings("Provider=PostgreSQL;Data Source=db.example:5433;Initial Catalog=x", "reader",
                  ScramblePassword("s3cret"));
    TVardelDatabase database;
    // The string comes back as it was written. User and password are kept in fields of their own
    // and aren't added to it.
    EXPECT_EQ(database.ConnectionString(),
              "Provider=PostgreSQL;Data Source=db.example:5433;Initial Catalog=x");
    EXPECT_EQ(database.UserName, "reader");
    EXPECT_EQ(database.Password, "s3cret");
}

TEST(MaskedConnectionStringTest, HidesEveryPasswordAndKeepsTheRest) {
    // The second case mixes spellings: keys match in any case, a quoted value may hold a
    // semicolon, and blanks around "=" are allowed, so "PWD = pw" becomes "PWD =****". In the
    // third, "Password=" is part of a file name and not a key, so nothing is masked.
    const struct {
        const char* given;
        const char* shown;
    } cases[] = {
        {"Provider=PostgreSQL;Data Source=db:5433;Initial Catalog=x;User ID=u;Password=s3cret",
         "Provider=PostgreSQL;Data Source=db:5433;Initial Catalog=x;User ID=u;Password=****"},
        {"Provider=PostgreSQL;password=\"a;b\";PWD = pw;Data Source=h",
         "Provider=PostgreSQL;password=****;PWD =****;Data Source=h"},
        {"Provider=SQLite;Data Source=/tmp/Password=x.db;", "Provider=SQLite;Data Source=/tmp/Password=x.db;"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        EXPECT_EQ(MaskedConnectionString(c.given), c.shown);
    }
}

TEST_F(ConnectionSettingsTest, RefusesOdbcAndStringsWithoutProvider) {
    // The ODBC name is refused wherever it stands, also outside the Provider entry and in small
    // letters. A string that names no provider, or an empty one, gets the same message.
    for (const char* connectionString :
         {"Provider=MSDASQL;DSN=x", "provider=SQLite;Extended=msdasql.1;Data Source=x",
          "Data Source=/tmp/x.db", ""}) {
        SCOPED_TRACE(connectionString);
        TVardelDatabase database;
        database.SetConnectionString(connectionString);
        EXPECT_FALSE(database.OpenDatabase());
        EXPECT_FALSE(database.Connected());
        EXPECT_TRUE(database.LastError.endsWith(kOdbcRefusal)) << database.LastError.toStdString();
        EXPECT_FALSE(database.LastError.startsWith(kOdbcRefusal));  // the time comes first
    }
}

TEST_F(ConnectionSettingsTest, ProvidersWithoutDriverFailWithAClearMessage) {
    // DialectTest shows that both providers have a known dialect. That isn't enough to open them:
    // with no driver the opening must fail, and with a message of its own, not the ODBC refusal.
    for (const char* connectionString : {"Provider=OraOLEDB.Oracle;Data Source=orcl",
                                         "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=c:\\x.mdb;"}) {
        SCOPED_TRACE(connectionString);
        TVardelDatabase database;
        database.SetConnectionString(connectionString);
        EXPECT_FALSE(database.OpenDatabase());
        EXPECT_TRUE(database.LastError.contains(" Failed to open database! Exception: The provider"))
            << database.LastError.toStdString();
    }
}

// A new database file holds the users' passwords: readable by its owner only. A file
// that exists already keeps its mode.
TEST(SqliteFileModeTest, ANewFileIsTheOwnersOnly) {
    QTemporaryDir folder;
    const auto modeOf = [](const QString& file) {
        struct stat status {};
        // The mask drops the file type and keeps the permission bits. If stat fails the result is
        // 0, which matches neither of the expected modes.
        return ::stat(QFile::encodeName(file).constData(), &status) == 0 ? status.st_mode & 0777 : 0u;
    };
    const QString fresh = folder.path() + "/new.db";
    const QString existing = folder.path() + "/existing.db";
    // The file is left empty, which SQLite accepts as a new database, so the opening below
    // succeeds.
    QFile(existing).open(QIODevice::WriteOnly);
    // 0640 differs from the 0600 of a new file, so a mode that was set on an existing file would
    // be noticed.
    QFile::setPermissions(existing, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup);
    for (const QString& file : {fresh, existing}) {
        TVardelDatabase database;
        database.SetConnectionString("Provider=SQLite;Data Source=" + file);
        ASSERT_TRUE(database.OpenDatabase()) << database.LastError.toStdString();
    }
    // Under the common umask 022 a new file would otherwise come out as 0644, readable by
    // everyone.
    EXPECT_EQ(modeOf(fresh), 0600u);
    EXPECT_EQ(modeOf(existing), 0640u);
}

// A file read as a source (a backup to restore from) is never written, not even the
// journal mode in its header; a quoted file name holding ";" stays whole.
TEST(SqliteFileModeTest, AReadOnlyOpenLeavesTheFileAsItIs) {
    QTemporaryDir folder;
    // The semicolon would end the entry in an unquoted connection string, so the string below puts
    // the name in quotes.
    const QString file = folder.path() + "/old;backup.db";
    {
        // The file is made through Qt directly, so none of the settings that TVardelDatabase
        // applies when opening are in it yet.
        QSqlDatabase plain = QSqlDatabase::addDatabase("QSQLITE", "read-only-test");
        plain.setDatabaseName(file);
        ASSERT_TRUE(plain.open());
        QSqlQuery(plain).exec("CREATE TABLE T (A INTEGER)");
        QSqlQuery(plain).exec("INSERT INTO T VALUES (7)");
        plain.close();
    }
    // Qt wants all handles of a connection gone before it is removed, which is why "plain" lives
    // in the block above.
    QSqlDatabase::removeDatabase("read-only-test");
    QFile before(file);
    ASSERT_TRUE(before.open(QIODevice::ReadOnly));
    // The whole file is kept, header included, so that even one changed byte is found later.
    const QByteArray bytes = before.readAll();
    before.close();

    const QString connectionString = "Provider=SQLite;Data Source=\"" + file + "\";";
    EXPECT_EQ(SqliteFileOf(connectionString), file);
    {
        TVardelDatabase database;
        database.SetConnectionString(connectionString);
        database.ReadOnly = true;
        ASSERT_TRUE(database.OpenDatabase()) << database.LastError.toStdString();
        TADOQuery query(&database);
        query.SetSQL("SELECT A FROM T");
        query.Open();
        EXPECT_EQ(query.Fields(0)->AsInteger(), 7);
        query.Close();
        // A write must fail with an exception and not pass unnoticed.
        EXPECT_THROW(database.Execute("INSERT INTO T VALUES (8)"), EDatabaseError);
    }
    QFile after(file);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    // The connection was closed at the end of its block, so a write made on closing would be seen
    // too. Comparing inside EXPECT_TRUE keeps a failure from printing both files.
    EXPECT_TRUE(after.readAll() == bytes);

    // A missing file is not made.
    TVardelDatabase missing;
    missing.SetConnectionString("Provider=SQLite;Data Source=" + folder.path() + "/none.db");
    missing.ReadOnly = true;
    // SQLite normally creates a missing file when it opens it. With ReadOnly the opening has to
    // fail, so that a mistyped backup name doesn't pass for an empty database.
    EXPECT_FALSE(missing.OpenDatabase());
    EXPECT_FALSE(QFile::exists(folder.path() + "/none.db"));
}

TEST(DialectTest, ProviderNamesGiveTheDialect) {
    // One number may cover several providers: the Jet provider shares 1 with SQLite, and the SQL
    // Server providers share 2 with PostgreSQL. Version endings such as "10" or ".1" don't matter,
    // and a provider that isn't known gives 0.
    struct Case {
        const char* connectionString;
        int dialect;
    } cases[] = {
        {"Provider=SQLite;Data Source=a.db", 1},
        {"Provider=PostgreSQL;Data Source=h;Initial Catalog=d", 2},
        {"Provider=Microsoft.Jet.OLEDB.4.0;Data Source=a.mdb", 1},
        {"Provider=SQLNCLI10;Server=x", 2},
        {"Provider=SQLOLEDB.1;Server=x", 2},
        {"Provider=OraOLEDB.Oracle;Data Source=x", 3},
        {"Provider=Microsoft.ACE.OLEDB.12.0;Data Source=x", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DialectOfConnectionString(c.connectionString), c.dialect) << c.connectionString;
    }
}

TEST(MimeTypesTest, LooksUpExtensionsWithTheirDotInAnyCase) {
    InitRegistryAndServiceNames();
    TVardelDatabase database;
    EXPECT_EQ(MimeTypeOfExtension(&database, ".PDF"), "application/pdf");
    // The dot is part of the key, so the bare extension finds nothing and gives an empty text.
    EXPECT_EQ(MimeTypeOfExtension(&database, "pdf"), "");
    EXPECT_EQ(MimeTypeOfExtension(&database, ".kml"), "application/vnd.google-earth.kml+xml");
    // The system's entry comes first, the built-in one after it.
    const int system = database.ExtToMime.IndexOf(".zip=application/zip");
    const int builtIn = database.ExtToMime.IndexOf(".zip=application/x-zip-compressed");
    ASSERT_GE(builtIn, 0);
    // Both lines for .zip stay in the list. IndexOf is given the whole line, name and value, so
    // each of them can be found by itself.
    EXPECT_TRUE(system >= 0 && system < builtIn);
    EXPECT_EQ(database.MimeToExt.Values("text/csv"), ".csv");
}

// Gives the tests a small TAGS table with just the columns that a speeder reads. Each test that
// needs the table calls CreateTags before InsertTag; the others run on a database without it.
class ConnectionTest : public qorv::testing::DatabaseTest {
protected:
    void CreateTags(bool withOptionalColumns) {
        const QString floatType = IsPostgreSQL() ? "DOUBLE PRECISION" : "FLOAT";
        // OFFSET is a reserved word in PostgreSQL, so SqlName has to write the column name to suit
        // the dialect, here and in InsertTag.
        db->Execute("CREATE TABLE TAGS (TAGID INTEGER PRIMARY KEY, FACTORMODE INTEGER, FACTOR " + floatType +
                    ", " + SqlName(db->Dialect, "OFFSET") + " " + floatType + ", MINRANGE " + floatType +
                    ", MAXRANGE " + floatType +
                    ", CNVTABLEID INTEGER, INPUTREFCNT INTEGER, CALCDISABLED INTEGER" +
                    (withOptionalColumns ? ", LOGFLAGS INTEGER, MAXAGE " + floatType : QString()) + ")");
    }
    // Names neither LOGFLAGS nor MAXAGE, so it works with both forms of the table. Where those
    // columns exist they stay NULL.
    void InsertTag(int tagId, double factor) {
        TADOQuery query(db);
        query.SetSQL("INSERT INTO TAGS (TAGID, FACTORMODE, FACTOR, " + SqlName(db->Dialect, "OFFSET") +
                     ", MINRANGE, MAXRANGE, CNVTABLEID, INPUTREFCNT, CALCDISABLED) VALUES (:id, 1, :factor, "
                     ":offset, -5, 5, 3, 2, 1)");
        SetQueryParamValue(query, "id", tagId);
        SetQueryParamValue(query, "factor", factor);
        SetQueryParamValue(query, "offset", 0.5);
        query.ExecSQL();
    }
    static void SetQueryParamValue(TADOQuery& query, const char* name, const QVariant& value) {
        query.Parameters.ParamByName(name).Value = value;
    }
};

TEST_P(ConnectionTest, OpeningAnOpenConnectionKeepsItsState) {
    // The two marks show whether a second opening does anything: on an open connection it returns
    // true and leaves them alone.
    db->LastError = "kept";
    db->SaveFailures = 4;
    EXPECT_TRUE(db->OpenDatabase());
    EXPECT_EQ(db->LastError, "kept");
    EXPECT_EQ(db->SaveFailures, 4);
    EXPECT_EQ(db->Dialect, IsPostgreSQL() ? kDialectPostgreSQL : kDialectSQLite);
    // Only after a close does opening start afresh, which clears the error text and the failure
    // count.
    db->Close();
    EXPECT_FALSE(db->Connected());
    EXPECT_TRUE(db->OpenDatabase());
    EXPECT_EQ(db->LastError, "");
    EXPECT_EQ(db->SaveFailures, 0);
}

TEST_P(ConnectionTest, InsertSpeedersLiveForTheFlushInterval) {
    CreateTags(true);
    InsertTag(7, 2.0);
    TDateTime now = EncodeDate(2020, 1, 1);
    // The clock reads the local variable by reference, so adding to "now" moves the time of the
    // connection without waiting.
    db->SetClock([&now] { return now; });

    TInsertSpeeder* speeder = db->GetInsertSpeeder(7);
    ASSERT_NE(speeder, nullptr);
    EXPECT_EQ(speeder->FactorMode, 1);
    EXPECT_DOUBLE_EQ(speeder->Factor, 2.0);
    EXPECT_DOUBLE_EQ(speeder->Offset, 0.5);
    EXPECT_EQ(speeder->CnvTableId, 3);
    EXPECT_EQ(speeder->InputRefCount, 2);
    EXPECT_TRUE(speeder->CalcDisabled);
    // LOGFLAGS is NULL in the row and reads as 0.
    EXPECT_EQ(speeder->LogFlags, 0);
    EXPECT_DOUBLE_EQ(speeder->Expiry, now + db->FlushInterval);

    db->Execute("UPDATE TAGS SET FACTOR=3, LOGFLAGS=5");
    // Half an interval is before the expiry, so the speeder still has the old factor although the
    // row has changed.
    now += db->FlushInterval / 2;
    EXPECT_EQ(db->GetInsertSpeeder(7), speeder);
    EXPECT_DOUBLE_EQ(speeder->Factor, 2.0);  // still cached

    now += db->FlushInterval;
    // One and a half intervals have passed, so the row is read again. The object stays the same
    // one, and a pointer that a caller took earlier shows the new values.
    EXPECT_EQ(db->GetInsertSpeeder(7), speeder);  // refreshed in place
    EXPECT_DOUBLE_EQ(speeder->Factor, 3.0);
    EXPECT_EQ(speeder->LogFlags, 5);
    EXPECT_TRUE(speeder->RecentOnly);

    // A deleted tag keeps its expired speeder; an unknown one has none.
    db->Execute("DELETE FROM TAGS");
    now += 2 * db->FlushInterval;
    EXPECT_EQ(db->GetInsertSpeeder(7), speeder);
    EXPECT_EQ(db->GetInsertSpeeder(8), nullptr);

    // Flushing empties the list, including the expired speeder of the deleted tag, and sets the
    // next flush one interval after the current time of the clock.
    db->FlushCaches();
    EXPECT_EQ(db->InsertSpeeders.Count(), 0);
    EXPECT_DOUBLE_EQ(db->NextFlushTime, now + db->FlushInterval);
}

TEST_P(ConnectionTest, OldTagTablesReadZeroForMissingColumns) {
    CreateTags(false);
    InsertTag(1, 1.0);
    TInsertSpeeder* speeder = db->GetInsertSpeeder(1);
    ASSERT_NE(speeder, nullptr);
    EXPECT_EQ(speeder->LogFlags, 0);
    EXPECT_EQ(speeder->MaxAge, 0);
    // A column that an old table lacks is not an error: it reads as 0 and leaves no message. A
    // missing table, in the next test, does leave one.
    EXPECT_TRUE(db->LastError.isEmpty());
}

TEST_P(ConnectionTest, ReadFailuresAreReportedAndGiveNoSpeeder) {
    EXPECT_EQ(db->GetInsertSpeeder(1), nullptr);  // no TAGS table
    EXPECT_TRUE(db->LastError.contains(" Failed to get insert speeder! Exception: "))
        << db->LastError.toStdString();
}

TEST_P(ConnectionTest, TagSpeedersGoAtTheNextFlushTime) {
    TDateTime now = 100;
    db->SetClock([&now] { return now; });
    // Sets the next flush time from the test's clock, to 100 plus the interval. Before this call
    // it didn't come from that clock.
    db->FlushCaches();
    auto speeder = std::make_unique<TTagSpeeder>();
    speeder->TagIds = {3, 9};
    // The list takes over the speeder; the local pointer is empty after the move.
    db->TagSpeeders.Add("0:SN1:T1", std::move(speeder));
    db->GetRecentSpeeder(3)->RecentTime = 50;
    db->SetLastPurgeHour(3);
    db->SetLastPurgeHour(3);

    // The key was added in capitals and is found in small letters, so the lookup ignores case.
    ASSERT_NE(db->GetTagSpeeder("0:sn1:t1"), nullptr);
    EXPECT_EQ(db->GetTagSpeeder("0:SN1:T1")->TagIds, QList<int>({3, 9}));
    // One hundredth more than the interval puts the clock clearly past the flush time.
    now += db->FlushInterval * 1.01;
    // Nothing calls FlushCaches here: the lookup itself notices that the time has come and drops
    // the tag speeders.
    EXPECT_EQ(db->GetTagSpeeder("0:SN1:T1"), nullptr);
    EXPECT_EQ(db->TagSpeeders.Count(), 0);
    // Recent speeders and purge hours stay.
    EXPECT_EQ(db->GetRecentSpeeder(3)->RecentTime, 50);
    // The hour was set twice for the same tag but is kept once.
    EXPECT_EQ(db->PurgeHours.size(), 1);
    // The hour is counted from day 0 of the clock: it was set at time 100, and 100 * 24 = 2400. A
    // tag without an entry gives 0.
    EXPECT_EQ(db->GetLastPurgeHour(3), 2400);
    EXPECT_EQ(db->GetLastPurgeHour(4), 0);
    db->FreeRecentSpeeders();
    // After the speeders are freed, asking for one makes a new one, whose time is 0.
    EXPECT_EQ(db->GetRecentSpeeder(3)->RecentTime, 0);
}

TEST_P(ConnectionTest, TwoThreadsWriteTheDatabaseAtOnce) {
    db->Execute("CREATE TABLE LOG (ID INTEGER PRIMARY KEY, WRITER INTEGER, N INTEGER)");
    constexpr int kRows = 150;
    std::atomic<int> failures{0};
    QString firstFailure;
    std::mutex failureLock;
    auto writer = [&](int number) {
        // Each thread opens its own connection.
        std::unique_ptr<TVardelDatabase> connection = testDatabase->Connect();
        for (int n = 0; n < kRows; ++n) {
            try {
                // Every third row, 50 of the 150, is written in a transaction of its own and the
                // rest without one, so both kinds of write meet in the two threads.
                const bool transaction = n % 3 == 0;
                if (transaction) {
                    connection->BeginTrans();
                }
                TADOQuery query(connection.get());
                query.SetSQL("INSERT INTO LOG (ID, WRITER, N) VALUES (:id, :writer, :n)");
                // The ids run from 100000 for the first writer and from 200000 for the second, so
                // they can't clash. A failure is thus one of concurrent writing and not a
                // duplicate key.
                query.Parameters.ParamByName("id").Value = number * 100000 + n;
                query.Parameters.ParamByName("writer").Value = number;
                query.Parameters.ParamByName("n").Value = n;
                query.ExecSQL();
                if (transaction) {
                    connection->CommitTrans();
                }
            } catch (const EDatabaseError& error) {
                // The transaction has to end here, or the rows that follow would run inside the
                // failed one, which PostgreSQL refuses. The error is caught in the thread because
                // an exception that left it would end the whole program.
                connection->RollbackTrans();
                // The lock protects the text. As the counter is raised under it too, only the
                // first failure sees 0 and stores its message.
                std::lock_guard<std::mutex> lock(failureLock);
                if (failures++ == 0) {
                    firstFailure = error.Message();
                }
            }
        }
    };
    std::thread first(writer, 1);
    std::thread second(writer, 2);
    // Both threads must be finished before the counter and the message are read, as that happens
    // without the lock.
    first.join();
    second.join();
    EXPECT_EQ(failures, 0) << firstFailure.toStdString();
    TADOQuery count(db);
    count.SetSQL("SELECT COUNT(*) FROM LOG");
    count.Open();
    // All 300 rows must be there: a write that got lost without an error would show only here.
    EXPECT_EQ(count.Fields(0)->AsInteger(), 2 * kRows);
}

QORV_INSTANTIATE_DATABASE_TEST(ConnectionTest);

}  // namespace
