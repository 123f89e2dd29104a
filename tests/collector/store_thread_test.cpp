// The store thread, driven pass by pass on the test's thread: points of each kind, the
// comments of invalid channels, the store error, points that can never be stored, the
// batch's source file, the reloads of users and forwarding hosts, and site pictures.
#include <gtest/gtest.h>

#include <QFile>
#include <QThread>

#include "collector/core/collector_files.h"
#include "collector/core/memory_release.h"
#include "datastore/common/password_scrambling.h"
#include "datastore/sql/query_params.h"
#include "platform/ini_file.h"
#include "tests/collector/store_thread_fixture.h"

namespace {

using qorv::testing::StoreThreadTest;
using qorv::testing::TestMessenger;

TEST_P(StoreThreadTest, PointsOfEachKindEndAsTheirRows) {
    // The text of an RTUINFO point travels in Name, not in the value, and ends as the data of the
    // asset called RTUINFO.
    TPointRecord info = Point("SN1", "RTUINFO", 0, At(9, 0));
    info.Name = "firmware 1.2";
    info.StationName = "Station one";
    // The point with a null channel is a sign of life: it gives no measurement but one ACTIVITYLOG
    // row for its station. Two TEMP values, one such point and one RTUINFO text make up the batch.
    Queue({Point("SN1", QString(), 0, At(9, 0)), Point("SN1", "TEMP", 21.5, At(9, 0)),
           Point("SN1", "TEMP", 22.5, At(9, 1)), info});
    // Drain() calls Thread() without arguments, which would build it with the activity log off, so
    // it is built here first.
    Thread(true);
    Drain();
    EXPECT_EQ(queue_.BatchCount(), 0);

    const int location = Value("SELECT LOCID FROM LOCATIONS WHERE DAQCODE='SN1'").toInt();
    ASSERT_GT(location, 100);
    const int tag = Value("SELECT TAGID FROM TAGS WHERE DAQTAG='TEMP'").toInt();
    EXPECT_EQ(MeasurementCount(tag), 2);
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM ACTIVITYLOG WHERE ACTIVITYITEMID=%1").arg(location)),
              1);
    EXPECT_EQ(Value("SELECT ASSETDATA FROM DIGITALASSETS WHERE ASSETNAME='RTUINFO'").toByteArray(),
              "firmware 1.2");
    EXPECT_EQ(Thread().ConsecutiveFailures(), 0);
}

TEST_P(StoreThreadTest, MemoryIsGivenBackOnceTheThreadIsIdleAfterWork) {
    int releases = 0;
    TVardelDatabase* released = nullptr;
    releaseMemory_ = [&](TVardelDatabase* connection) {
        ++releases;
        released = connection;
    };
    // AfterPass() is told whether the pass did work and returns true when it released memory.
    // Calling it by hand lets the test choose the sequence: idle, idle, work, idle, idle, idle
    // gives one release, at the second idle pass after the work.
    TStoreThread& thread = Thread();
    EXPECT_FALSE(thread.AfterPass(false));  // nothing done yet: nothing to give back
    EXPECT_FALSE(thread.AfterPass(false));
    Queue({Point("SN4", "T", 1, At(9, 0))});
    ASSERT_TRUE(thread.RunPass());
    EXPECT_FALSE(thread.AfterPass(true));
    // The first idle pass may be a gap in a burst of files; the second gives back.
    EXPECT_FALSE(thread.AfterPass(false));
    EXPECT_TRUE(thread.AfterPass(false));
    // Having given back once, the thread needs new work before it does so again; otherwise an idle
    // collector would release memory over and over.
    EXPECT_FALSE(thread.AfterPass(false));
    EXPECT_EQ(releases, 1);
    EXPECT_EQ(released, thread.Connection());

    // The real release leaves a connection that goes on storing.
    ReleaseIdleMemory(thread.Connection());
    Queue({Point("SN4", "T", 2, At(9, 1))});
    Drain();
    EXPECT_EQ(MeasurementCount(Value("SELECT TAGID FROM TAGS WHERE DAQTAG='T'").toInt()), 2);
}

TEST_P(StoreThreadTest, ASignOfLifeWithoutActivityLogWritesNothing) {
    Queue({Point("SN2", QString(), 0, At(9, 0))});
    Thread(false);
    // The point still has to leave the queue. With the activity log off there is nothing to write
    // for it, so not even a row for the unknown station SN2 is made.
    Drain();
    EXPECT_EQ(queue_.RecordCount(), 0);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM LOCATIONS WHERE DAQCODE='SN2'"), 0);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM ACTIVITYLOG"), 0);
}

// Comments follow changes of state, not points. T turns invalid with 0x10 and gets a comment,
// stays invalid with 0x02 and gets none, then is valid again and gets the second. U is valid from
// its first point, so it has no change to report.
TEST_P(StoreThreadTest, AChannelIsCommentedWhenItTurnsInvalidAndWhenItIsValidAgain) {
    const TPointRecord points[] = {
        Point("SN3", "T", 1, At(10, 0), 0x10),
        Point("SN3", "T", 2, At(10, 1), 0x02),
        Point("SN3", "T", 3, At(10, 2)),
        Point("SN3", "U", 4, At(10, 3)),
    };
    // One point is queued and drained at a time, so that the channel's state changes in the order
    // of the array and the comments are written at different times.
    for (const TPointRecord& point : points) {
        Queue({point});
        Drain();
        QThread::msleep(5);  // comments are kept by the time they were written
    }
    // The status is written in hexadecimal, so 0x10 appears as 10h. The times are those of the
    // points, not of the writing.
    EXPECT_EQ(Comments(), (QStringList{"2024-03-01 10:00:00 T (SN3) is invalid, status: 10h",
                                       "2024-03-01 10:02:00 T (SN3) is valid"}));
    // Invalid values are not stored.
    EXPECT_EQ(MeasurementCount(Value("SELECT TAGID FROM TAGS WHERE DAQTAG='T'").toInt()), 1);
}

TEST_P(StoreThreadTest, AStoreErrorIsRaisedOnceAtTheThirdFailureAndSolvedOnce) {
    UseMessenger();
    messenger_->SetNextSequenceNumber(77);
    // SQLite creates a missing database file but not a missing folder, so opening fails in every
    // pass until the connection string is changed.
    TStoreThread& thread =
        Thread(false, "Provider=SQLite;Data Source=" + folder_.filePath("missing/none.db"));
    Queue({Point("SN4", "T", 1, At(10, 0))});

    // Two failures stay silent, which lets a short disturbance pass without an alarm.
    thread.RunPass();
    thread.RunPass();
    EXPECT_EQ(errors_.Count(), 0);
    EXPECT_EQ(thread.ConsecutiveFailures(), 2);
    // The first of these passes is the third failure and raises the error. The other eleven fail
    // as well, yet display, log and messenger must still hold one entry.
    for (int i = 0; i < 12; ++i) {
        thread.RunPass();
    }
    EXPECT_EQ(errors_.Count(), 1);
    EXPECT_TRUE(errors_.Lines().value(0).contains("Failed to open database!"));
    EXPECT_EQ(LogLines(), 1);
    ASSERT_TRUE(messenger_->WaitForRequests(1));
    EXPECT_EQ(qorv::testing::Errors(*messenger_).size(), 1);
    // The messenger's numbering was set to start at 77, so a key of at least 77 shows that the
    // number came from there and not from a default.
    EXPECT_GE(StoreErrorKey(), 77);
    EXPECT_EQ(thread.ErrorNumber(), StoreErrorKey());
    EXPECT_TRUE(thread.ErrorShown());
    // The database that stores nothing keeps every point queued.
    EXPECT_EQ(queue_.RecordCount(), 1);
    // An outage of the whole database must not count against the point; otherwise a long one would
    // empty the queue into the dead letter file.
    EXPECT_FALSE(QFile::exists(thread.DeadLetterFile()));

    // The same thread object is repaired rather than a new one built, because the shown error and
    // its number live in it and have to be cleared by the next success.
    thread.Connection()->SetConnectionString(testDatabase->ConnectionString());
    Drain();
    EXPECT_FALSE(thread.ErrorShown());
    EXPECT_EQ(qorv::testing::Solves(*messenger_).size(), 1);
    EXPECT_EQ(StoreErrorKey(), -1);
    EXPECT_EQ(thread.ErrorNumber(), -1);
    EXPECT_EQ(MeasurementCount(Value("SELECT TAGID FROM TAGS WHERE DAQTAG='T'").toInt()), 1);
}

TEST_P(StoreThreadTest, APointThatCanNeverBeStoredGoesToTheDeadLetterFileAndOthersGoOn) {
    // Station XBAD1 matches a template that cannot be copied.
    AddLocation(200, 2, "TEMPLATES");
    AddLocation(201, 200, "BAD");
    // Copying the template has to copy this chart too, and that needs CHARTPARAMS. Without the
    // table the copy for XBAD1 fails, while storing for other stations still works.
    Run("INSERT INTO CHARTS (CHARTID, LOCID, CHARTNAME) VALUES (7, 201, 'c')");
    Run("DROP TABLE CHARTPARAMS");
    TStoreThread& thread = Thread();
    Queue({Point("XBAD1", "T", 1, At(10, 0))});
    // Other stations keep being stored meanwhile.
    for (int i = 0; i < 3 * TStoreThread::kMostFailedAttempts && queue_.RecordCount() > 0; ++i) {
        // Times are counted in days, so i / 1440.0 adds i minutes: i = 3 gives 10:03. Each GOOD
        // point thus has its own time and counts as a separate measurement.
        Queue({Point("GOOD", "T", i, At(10, 0) + i / 1440.0)});
        thread.RunPass();
        thread.RunPass();
    }
    Drain();
    EXPECT_EQ(queue_.RecordCount(), 0);
    EXPECT_GT(MeasurementCount(Value("SELECT TAGID FROM TAGS WHERE DAQTAG='T'").toInt()), 10);

    QFile deadLetters(thread.DeadLetterFile());
    ASSERT_TRUE(deadLetters.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(deadLetters.readAll()).split('\n', Qt::SkipEmptyParts);
    // One given-up point makes two lines: a line starting with # that holds the reason, then the
    // point as text. TPointRecord can read that second line back, so the point is not lost.
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].startsWith("# ")) << qPrintable(lines[0]);
    EXPECT_TRUE(lines[0].contains("Operation has failed")) << qPrintable(lines[0]);
    EXPECT_EQ(TPointRecord(lines[1]).SerialNumber, "XBAD1");
    // The name follows the pending points file: points.dat becomes points.dead in the same folder.
    EXPECT_EQ(thread.DeadLetterFile(), folder_.filePath("points.dead"));
    // Reported once.
    EXPECT_EQ(errors_.Lines().filter("given up").size(), 1);
}

TEST_P(StoreThreadTest, ABrokenCalculationScriptCostsOnlyItsOwnTag) {
    int pauses = 0;
    // Counts the pauses taken after a failed store. A broken script must not look like a failure
    // of the database, so the count has to stay 0.
    SetStoreFailurePause([&](int) { ++pauses; });
    AddLocation(200, 2, "S9", "SN9");
    AddTag(1018, 200, "INA", "INA");
    // The count matches the three INPUTTAGS rows added below, which make 1018 the input of 1019,
    // 1020 and 1023.
    Run("UPDATE TAGS SET INPUTREFCNT=3 WHERE TAGID=1018");
    // The first dependant's script does not compile; the other two are sound.
    const std::pair<int, const char*> dependants[] = {
        {1019, "return (;"}, {1020, "return aInputData[0][2] * 2;"}, {1023, "return aInputData[0][2] + 1;"}};
    for (const auto& [id, script] : dependants) {
        AddTag(id, 200, QStringLiteral("C%1").arg(id), QString());
        TADOQuery query(db);
        query.SetSQL(QStringLiteral("UPDATE TAGS SET CALCSCRIPT=:script WHERE TAGID=%1").arg(id));
        SetBlobParam(query.Parameters, QStringLiteral("script"), QByteArray(script));
        query.ExecSQL();
        Run(QStringLiteral("INSERT INTO INPUTTAGS (TAGID, INPUTTAGID, ORDERNR) VALUES (%1, 1018, 1)").arg(id));
    }
    TStoreThread& thread = Thread();
    Queue({Point("SN9", "INA", 5, At(10, 0)), Point("SN9", "INA", 6, At(10, 1))});

    // One pass stores both values: nothing failed, nothing is tried again.
    ASSERT_TRUE(thread.RunPass());
    EXPECT_EQ(queue_.RecordCount(), 0);
    EXPECT_EQ(pauses, 0);
    EXPECT_EQ(thread.ConsecutiveFailures(), 0);
    EXPECT_EQ(MeasurementCount(1018), 2);
    EXPECT_EQ(MeasurementCount(1019), 0);
    // Recent values follow the later point, INA = 6: 6 * 2 = 12 for tag 1020 and 6 + 1 = 7 for tag
    // 1023.
    EXPECT_EQ(Value("SELECT MEASUREDVALUE FROM RECENTVALUES WHERE TAGID=1020").toDouble(), 12);
    EXPECT_EQ(Value("SELECT MEASUREDVALUE FROM RECENTVALUES WHERE TAGID=1023").toDouble(), 7);
    // The broken tag is logged once for its run of failures, with the script's error.
    EXPECT_EQ(LogLines(), 1);
    const QStringList logged = errors_.Lines().filter("Calculated tag 1019");
    ASSERT_EQ(logged.size(), 1);
    EXPECT_TRUE(logged[0].contains("SyntaxError")) << qPrintable(logged[0]);
    // Both points made the script fail, yet the display holds one line in all, so nothing else was
    // reported either.
    EXPECT_EQ(errors_.Count(), 1);
}

TEST_P(StoreThreadTest, ABatchSourceFileGoesOnlyOnceItsPointsAreCommitted) {
    const QString source = folder_.filePath("batch.journal");
    QFile(source).open(QIODevice::WriteOnly);
    TStoreThread& thread =
        Thread(false, "Provider=SQLite;Data Source=" + folder_.filePath("missing/none.db"));
    Queue({Point("SN5", "T", 1, At(10, 0)), Point("SN5", "T", 2, At(10, 1))}, source);
    // While the database cannot be opened, neither the points nor their file may go: deleting the
    // file early would drop data that is not yet committed.
    for (int i = 0; i < 5; ++i) {
        thread.RunPass();
    }
    EXPECT_TRUE(QFile::exists(source));
    EXPECT_EQ(queue_.RecordCount(), 2);

    thread.Connection()->SetConnectionString(testDatabase->ConnectionString());
    thread.RunPass();
    // Both are stored in one slice; the batch is dropped, with its file, at the next look.
    EXPECT_EQ(queue_.RecordCount(), 0);
    // Storing the points and deleting the file happen in different passes. The file is still there
    // after the commit and goes with the empty batch in the pass that follows.
    EXPECT_TRUE(QFile::exists(source));
    thread.RunPass();
    EXPECT_FALSE(QFile::exists(source));
    EXPECT_EQ(queue_.BatchCount(), 0);
}

TEST_P(StoreThreadTest, ReloadsRefreshUsersAndForwardingHosts) {
    Run("INSERT INTO USERS (USERID, USERCODE, USERNAME, USERPSW, ROOTLOCID) VALUES (90, 90, 'alice', :psw, "
        "140)",
        {{"psw", ScramblePassword("secret")}});
    // bob has a row but an empty password and no link in the table; the expected list below has no
    // entry for him either.
    Run("INSERT INTO USERS (USERID, USERCODE, USERNAME, USERPSW, ROOTLOCID) VALUES (91, 91, 'bob', '', 0)");
    // The four links cover what a reload may and may not touch. Links with forward mode 1 and no
    // serial number are checked against USERS; mode 2 or a serial number keeps a link as it is.
    stations_.WithLinks([](TStationLinks& links) {
        auto user = [](const QString& name, int forwardMode, const QString& serial) {
            auto link = std::make_unique<TStationLink>(QString());
            link->User = name;
            link->ForwardMode = forwardMode;
            link->SerialNumber = serial;
            return link;
        };
        links.push_back(user("gone", 1, QString()));   // deleted from USERS
        links.push_back(user("ALICE", 1, QString()));  // refreshed
        links.push_back(user("ftp", 2, QString()));    // TCP2FTP: kept
        links.push_back(user("gone", 1, "SN6"));       // a station: kept
    });

    AddLocation(300, 2, "S1", "SN7");
    AddLocation(301, 2, "S2", "SN8");
    // The desktop stores a host's password scrambled (with a random key, so bound, never
    // pasted into the statement); older rows hold it plain.
    Run(QStringLiteral(
            "INSERT INTO REPORTHOSTS (HOSTID, HOSTNAME, HOSTTYPE, HOSTADR, USERCODE, USERPSW) VALUES "
            "(1, 'HostA', 1, 'ftp://a', 'ua', :scrambled), (2, 'HostB', 4, 'ftp://b', 'ub', 'pb'), "
            "(3, 'HostC', 2, 'ftp://c', 'uc', 'pc')"),
        {{QStringLiteral("scrambled"), ScramblePassword("pa")}});
    // A FWD2HOST tag ties a station to the host named in TAGNAME; a TARGET of 1 switches it on and
    // 0 switches it off.
    const auto forwardTag = [&](int id, int location, const char* host, double target) {
        Run(QStringLiteral(
                "INSERT INTO TAGS (TAGID, LOCID, TAGCODE, TAGNAME, TARGET) VALUES (%1, %2, 'FWD2HOST', "
                "'%3', %4)")
                .arg(id)
                .arg(location)
                .arg(host)
                .arg(target));
    };
    forwardTag(1, 300, "HostB", 1);
    forwardTag(2, 300, "HostA", 1);  // SN7's first host by name
    forwardTag(3, 301, "HostB", 1);
    forwardTag(4, 301, "HostA", 0);  // switched off
    forwardTag(5, 301, "HostC", 1);  // a host type that does not forward

    Thread().RunPass();  // the first pass reloads
    QStringList users;
    stations_.WithLinks([&](TStationLinks& links) {
        for (const auto& link : links) {
            users << link->User + "|" + link->SerialNumber + "|" + link->Password + "|" +
                         QString::number(link->RootLocation);
        }
    });
    // ALICE was matched without regard to case and took name, password and root location from the
    // table, with the password unscrambled. Of the two links called gone, the one with serial
    // number SN6 is left.
    EXPECT_EQ(users, (QStringList{"alice||secret|140", "ftp|||0", "gone|SN6||0"}));

    QMutexLocker lock(&forwardHosts_.Lock);
    // Three rows, two hosts: HostC has type 2 and is left out, so its tag for SN8 leads nowhere.
    ASSERT_EQ(forwardHosts_.Hosts.size(), 2u);
    ASSERT_TRUE(forwardHosts_.ByStation.contains("SN7"));
    // HostB has the lower tag number for SN7, but the choice goes by host name, so HostA wins.
    EXPECT_EQ(forwardHosts_.ByStation.value("SN7")->HostName, "HostA");
    EXPECT_EQ(forwardHosts_.ByStation.value("SN7")->Address, "ftp://a");
    EXPECT_EQ(forwardHosts_.ByStation.value("SN7")->Password, "pa");
    // HostA is switched off for SN8, which leaves HostB. Its password is held plain in the table
    // and must come through unchanged, next to the scrambled one of HostA.
    EXPECT_EQ(forwardHosts_.ByStation.value("SN8")->Password, "pb");
    EXPECT_EQ(forwardHosts_.ByStation.value("SN8")->HostName, "HostB");
    EXPECT_EQ(forwardHosts_.ByStation.size(), 2);
}

TEST_P(StoreThreadTest, ASitePictureIsStoredWhenIdleAndKeptUntilItCanBe) {
    // Thread() has to come before the picture is written, since it creates the import folder.
    TStoreThread& thread =
        Thread(false, "Provider=SQLite;Data Source=" + folder_.filePath("missing/none.db"));
    // The station's name may itself hold underscores, so the fields are told apart from the end:
    // time 120000.000, date 240101, serial number 123, and what is left after M_ is the name
    // st_a_b.
    const QString picture = folder_.filePath("import/M_st_a_b_123_240101_120000.000.jpeg");
    QFile file(picture);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("JPEG");
    file.close();

    // With no points queued the pass turns to the picture. The database cannot be opened, so the
    // pass reports no work, shows a status line and leaves the file for a later try.
    EXPECT_FALSE(thread.RunPass());
    EXPECT_TRUE(QFile::exists(picture));
    EXPECT_FALSE(status_.Lines().isEmpty());

    thread.Connection()->SetConnectionString(testDatabase->ConnectionString());
    thread.RunPass();
    EXPECT_FALSE(QFile::exists(picture));
    const int location = Value("SELECT LOCID FROM LOCATIONS WHERE DAQCODE='123'").toInt();
    EXPECT_EQ(Value(QStringLiteral("SELECT LOCNAME FROM LOCATIONS WHERE LOCID=%1").arg(location)).toString(),
              "st_a_b");
    // One file gives two assets: the last picture under a fixed name and a dated one, whose name
    // is built from the time in the file name.
    EXPECT_EQ(
        Value("SELECT ASSETDATA FROM DIGITALASSETS WHERE ASSETNAME='Site picture (last)'").toByteArray(),
        "JPEG");
    EXPECT_EQ(
        Count("SELECT COUNT(*) FROM DIGITALASSETS WHERE ASSETNAME='Site picture (2024/01/01 12:00:00)'"), 1);
}

// A TEST_P body runs only for the parameters an instantiation supplies; without this line none of
// the tests above would run.
QORV_INSTANTIATE_DATABASE_TEST(StoreThreadTest);

}  // namespace
