// Files dropped into the import folder end as rows in the database: the collector core
// runs headless with its disk and store threads; then the real program is killed in the
// middle of a large batch and started again, and every value is stored exactly once.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include "collector/core/collector_core.h"
#include "collector/core/collector_files.h"
#include "unattended/status_display.h"
#include "tests/collector/collector_database_fixture.h"

namespace {

QByteArray Fixture(const char* name) {
    QFile file(QStringLiteral(QORV_COLLECTOR_FIXTURES "/") + QLatin1String(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return file.readAll();
}

class StoreEndToEndTest : public qorv::testing::CollectorDatabaseTest {
protected:
    void SetUp() override {
        CollectorDatabaseTest::SetUp();
        QDir().mkpath(ImportFolder());
    }

    static QString ImportFolder() { return ProgramFolder() + "/import"; }
    // The settings of a collector named `program`: no TCP, no archive, files complete
    // after two seconds without change.
    static void WriteSettings(const QString& program) {
        QFile ini(ProgramFolder() + "/" + program + ".ini");
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write(QStringLiteral("[SETTINGS]\nimportdir=%1\ntcp=0\narchive=0\nftpinterval=1\nLogActivity=1\n")
                      .arg(ImportFolder())
                      .toUtf8());
    }
    // Written aside and renamed, as every writer of the import folder does.
    static void Drop(const QString& name, const QByteArray& content) {
        const QString aside = ProgramFolder() + "/" + name;
        QFile file(aside);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();
        ASSERT_TRUE(QFile::rename(aside, ImportFolder() + "/" + name));
    }
    // A record-line file of `channels` channels at `times` times a minute apart; value
    // t + c at time t of channel c.
    static QByteArray RecordLineFile(int times, int channels) {
        QByteArray file = "L";
        for (int c = 0; c < channels; ++c) {
            file += ";C" + QByteArray::number(c) + ";Channel;C";
        }
        file += "\r\n";
        const QDateTime start(QDate(2024, 1, 1), QTime(0, 0));
        for (int t = 0; t < times; ++t) {
            file += "D;" + start.addSecs(60LL * t).toString("yyMMddhhmmss.zzz").toLatin1();
            for (int c = 0; c < channels; ++c) {
                file += ";C" + QByteArray::number(c) + ";" + QByteArray::number(t + c);
            }
            file += "\r\n";
        }
        return file;
    }
    static bool Start(QProcess& program) {
        program.start();
        return program.waitForStarted(10000);
    }
    static void Stop(QProcess& program) {
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished(5000);
        }
    }
};

TEST_P(StoreEndToEndTest, LoggerFilesOfEachKindEndAsRows) {
    WriteSettings(CollectorProgramName());
    TCollectorCore core(HeadlessOptions());
    core.FormCreate();

    Drop("Zelvo-045_Pier_A_SN100_240115_103000.000.txt", Fixture("text_log.txt"));
    Drop("QORV_Pier_SN101_240115_103000.000.csv", Fixture("columns.csv"));
    Drop("HIBER_Buoy_SN102_240115_103000.000.json", Fixture("samples.json"));
    Drop("QORV_Pier_SN103_240115_103000.000.txt",
         "L;A;Air temperature;C\r\nD;240115103000.000;A;5\r\nD;240115104000.000;A;6\r\n");
    Drop("QORV_Pier_SN103_240115_103500.000.jpg", "JPEG DATA");

    const auto done = [&] {
        return StationMeasurements("SN101") == 4 && StationMeasurements("SN103") == 2 &&
               StationMeasurements("SN102") == 2 && StationMeasurements("SN100") > 0 &&
               Count("SELECT COUNT(*) FROM DIGITALASSETS WHERE ASSETNAME LIKE 'Site picture%'") == 2;
    };
    EXPECT_TRUE(ServeUntil(done, 60000))
        << StationMeasurements("SN100") << " " << StationMeasurements("SN101") << " "
        << StationMeasurements("SN102") << " " << StationMeasurements("SN103") << "\n"
        << qPrintable(core.ErrorDisplay().Lines().join('\n'));

    // Each station got its location and tags, the recent values, its information text and
    // calls, the comment of its invalid channel and its picture.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM LOCATIONS WHERE DAQCODE IN ('SN100','SN101','SN102','SN103')"), 4);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM DIGITALASSETS WHERE ASSETNAME='RTUINFO'"), 1);
    EXPECT_GT(Count("SELECT COUNT(*) FROM ACTIVITYLOG"), 0);
    EXPECT_EQ(
        Count("SELECT COUNT(*) FROM RECENTVALUES, TAGS, LOCATIONS WHERE RECENTVALUES.TAGID=TAGS.TAGID AND "
              "TAGS.LOCID=LOCATIONS.LOCID AND DAQCODE='SN101'"),
        2);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM COMMENTS WHERE COMMENT LIKE '%(SN102) is invalid%'"), 1);
    EXPECT_EQ(
        Value("SELECT ASSETDATA FROM DIGITALASSETS WHERE ASSETNAME='Site picture (last)'").toByteArray(),
        "JPEG DATA");
    EXPECT_TRUE(core.ErrorDisplay().Lines().isEmpty()) << qPrintable(core.ErrorDisplay().Lines().join('\n'));
    EXPECT_TRUE(core.FormDestroy());
}

// The disk thread deletes a complete import file while its batch may still be queued in
// memory; the file's journal entry, kept until the batch is committed, brings it back.
TEST_P(StoreEndToEndTest, AKilledCollectorStoresEveryValueOnceAfterItsRestart) {
    WriteSettings("QORVDataCollector");
    // One file of 400,000 values: ten channels at 40,000 times.
    constexpr int kTimes = 40000;
    constexpr int kChannels = 10;
    const QByteArray file = RecordLineFile(kTimes, kChannels);

    QProcess collector;
    collector.setProgram(QStringLiteral(QORV_COLLECTOR_PROGRAM));
    collector.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    ASSERT_TRUE(Start(collector));
    const QString name = QStringLiteral("QORV_Big_SN200_240101_000000.000.txt");
    Drop(name, file);

    // Killed while the batch is being stored, after the import file has been dealt with
    // (which takes a few seconds) when that happens before the batch is stored.
    const int total = kTimes * kChannels;
    ASSERT_TRUE(ServeUntil(
        [&] {
            const int stored = Count("SELECT COUNT(*) FROM MEASUREMENTS");
            return (stored > total / 20 && !QFile::exists(ImportFolder() + "/" + name)) ||
                   stored > total * 6 / 10;
        },
        120000));
    collector.kill();
    ASSERT_TRUE(collector.waitForFinished(10000));
    const int beforeRestart = Count("SELECT COUNT(*) FROM MEASUREMENTS");
    EXPECT_LT(beforeRestart, total) << "the batch was stored before the kill: make it larger";

    ASSERT_TRUE(Start(collector));
    EXPECT_TRUE(ServeUntil([&] { return Count("SELECT COUNT(*) FROM MEASUREMENTS") >= total; }, 180000));
    // Whatever was stored twice is one row: a few more seconds must not add any.
    QThread::msleep(3000);
    collector.terminate();
    EXPECT_TRUE(collector.waitForFinished(30000));
    EXPECT_EQ(Count("SELECT COUNT(*) FROM MEASUREMENTS"), total);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM (SELECT DISTINCT TAGID, TIMEOFMEASUREMENT FROM MEASUREMENTS) x"),
              total);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM TAGS"), kChannels);
    EXPECT_EQ(Value("SELECT MIN(MEASUREDVALUE) FROM MEASUREMENTS").toDouble(), 0);
    EXPECT_EQ(Value("SELECT MAX(MEASUREDVALUE) FROM MEASUREMENTS").toDouble(), kTimes - 1 + kChannels - 1);
    Stop(collector);
}

// Told to stop while another program holds the measurements table locked, the collector
// waits its stop limit, saves what is queued and leaves without the slice its store
// thread could not write; the file's journal entry brings that slice back at the next
// start, and every value is stored once.
TEST_P(StoreEndToEndTest, AStopWhileTheTableIsLockedLosesNoValue) {
    WriteSettings("QORVDataCollector");
    constexpr int kTimes = 60;
    constexpr int kChannels = 10;
    constexpr int kTotal = kTimes * kChannels;

    TVardelDatabase locker;
    locker.SetConnectionString(testDatabase->ConnectionString());
    ASSERT_TRUE(locker.OpenDatabase());
    locker.BeginTrans();  // on SQLite this alone makes every other writer wait
    if (locker.Dialect == kDialectPostgreSQL) {
        locker.Execute(QStringLiteral("LOCK TABLE MEASUREMENTS IN ACCESS EXCLUSIVE MODE"));
    }

    QProcess collector;
    collector.setProgram(QStringLiteral(QORV_COLLECTOR_PROGRAM));
    collector.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    ASSERT_TRUE(Start(collector));
    const QString name = QStringLiteral("QORV_Locked_SN300_240101_000000.000.txt");
    Drop(name, RecordLineFile(kTimes, kChannels));
    // Imported, complete and deleted: the values are the collector's alone now.
    EXPECT_TRUE(ServeUntil([&] { return !QFile::exists(ImportFolder() + "/" + name); }, 60000));
    collector.terminate();
    EXPECT_TRUE(collector.waitForFinished(90000)) << "the stop limit is 30 s";

    locker.RollbackTrans();
    locker.Close();
    EXPECT_EQ(Count("SELECT COUNT(*) FROM MEASUREMENTS"), 0);

    ASSERT_TRUE(Start(collector));
    EXPECT_TRUE(ServeUntil([&] { return Count("SELECT COUNT(*) FROM MEASUREMENTS") >= kTotal; }, 60000));
    collector.terminate();
    EXPECT_TRUE(collector.waitForFinished(30000));
    EXPECT_EQ(Count("SELECT COUNT(*) FROM MEASUREMENTS"), kTotal);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM (SELECT DISTINCT TAGID, TIMEOFMEASUREMENT FROM MEASUREMENTS) x"),
              kTotal);
    Stop(collector);
}

QORV_INSTANTIATE_DATABASE_TEST(StoreEndToEndTest);

}  // namespace
