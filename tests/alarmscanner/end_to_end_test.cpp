// A logger uploads through the real collector a value beyond a tag's high limit: the
// scanner raises one alarm within two passes, keeps its number in the tag, and solves it
// once an upload brings the value back inside the hysteresis band.
#include <gtest/gtest.h>
#include <sys/prctl.h>

#include <csignal>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QThread>

#include "datastore/common/program_names.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "tests/alarmscanner/scanner_fixture.h"
#include "tests/support/scripted_logger.h"

namespace {

using qorv::testing::ScriptedLogger;

class AlarmEndToEnd : public qorv::testing::ScannerTest {
protected:
    void SetUp() override {
        ScannerTest::SetUp();
        InitRegistryAndServiceNames();
        qorv::platform::TRegistry registry(qorv::platform::HKEY_LOCAL_MACHINE);
        ASSERT_TRUE(registry.OpenKey(RegistryRootKey, true));
        ASSERT_TRUE(registry.WriteString("DataSource", testDatabase->ConnectionString()));
        const QString programFolder = qorv::platform::ProgramFolder();
        QDir(programFolder).removeRecursively();
        QDir().mkpath(programFolder);
        port = qorv::testing::FreeTcpPort();
        QFile ini(programFolder + "/QORVDataCollector.ini");
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write(QStringLiteral("[SETTINGS]\nimportdir=%1/import\ntcp=%2\ntcpuser=logger\ntcppsw=pw\narchive=0\n")
                      .arg(programFolder)
                      .arg(port)
                      .toUtf8());
        ini.close();
        // A test that dies must not leave the collector running.
        collector.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        collector.setProgram(QStringLiteral(QORV_COLLECTOR_PROGRAM));
        collector.setArguments({"/RUNASSERVICE"});
        collector.start();
        ASSERT_TRUE(collector.waitForStarted(10000));
    }
    void TearDown() override {
        if (collector.state() != QProcess::NotRunning) {
            collector.terminate();
            if (!collector.waitForFinished(20000)) {
                collector.kill();
                collector.waitForFinished(5000);
            }
        }
        ScannerTest::TearDown();
    }

    // One upload of one value of tag "A"; retried while the collector is still starting.
    void Upload(const char* time, double value) {
        const QByteArray records = "L;A;Pressure;bar\r\nD;" + QByteArray(time) + ";A;" + QByteArray::number(value) + "\r\n";
        QDeadlineTimer deadline(60000);
        for (;;) {
            ScriptedLogger logger;
            if (logger.Connect(port) && logger.ReadChallenge()) {
                // Each upload its own time stamp: it names the file in the import folder.
                const QString stamp = QString::fromLatin1(time).insert(6, QLatin1Char('_'));
                logger.Send(QStringLiteral("MODULE=QORV&NAME=Pier&SN=SN500&USR=logger&PSW=pw&SIZE=%1&TS=%2\r\n")
                                .arg(records.size())
                                .arg(stamp)
                                .toLatin1() +
                            records);
                ASSERT_EQ(logger.ReadUntil("\r\n", 10000), QByteArray("ACK\r\n"));
                return;
            }
            ASSERT_FALSE(deadline.hasExpired()) << "the collector does not accept loggers";
            QThread::msleep(50);
        }
    }
    // The station's tag once its recent value is `value` (0 when that took too long).
    int WaitForRecentValue(double value) {
        QDeadlineTimer deadline(60000);
        while (!deadline.hasExpired()) {
            const QVariant tag = qorv::testing::Scalar(
                db, QStringLiteral("SELECT TAGS.TAGID FROM TAGS, LOCATIONS, RECENTVALUES WHERE TAGS.LOCID=LOCATIONS.LOCID "
                                   "AND RECENTVALUES.TAGID=TAGS.TAGID AND DAQCODE='SN500' AND MEASUREDVALUE=%1")
                        .arg(value));
            if (tag.isValid()) {
                return tag.toInt();
            }
            QThread::msleep(50);
        }
        return 0;
    }
    // Passes until `done` holds, at most `most`; the number of passes it took.
    int PassesUntil(const std::function<bool()>& done, int most) {
        for (int pass = 1; pass <= most; ++pass) {
            Pass();
            if (done()) {
                return pass;
            }
        }
        return most + 1;
    }

    quint16 port = 0;
    QProcess collector;
};

TEST_P(AlarmEndToEnd, AnUploadBeyondTheHighLimitRaisesOneAlarmThatTheReturnSolves) {
    Upload("240115103000.000", 25);
    const int tagId = WaitForRecentValue(25);
    ASSERT_GT(tagId, 0) << collector.readAllStandardOutput().toStdString();
    SetTag(tagId, "ALARMFLAGS=32, HYS=1, HILIM=30, HIALARM=-1");
    Start();
    Pass();
    EXPECT_TRUE(Raises().isEmpty());

    Upload("240115104000.000", 35);
    ASSERT_EQ(WaitForRecentValue(35), tagId);
    EXPECT_LE(PassesUntil([&] { return !Raises().isEmpty(); }, 2), 2);
    ASSERT_EQ(Raises().size(), 1);
    const int number = TagColumn(tagId, "HIALARM");
    EXPECT_GE(number, 1);
    EXPECT_TRUE(Raises().first().Value("eventtext").contains("High limit exceeded 35")) << qPrintable(Raises().first().Value("eventtext"));
    Pass();
    EXPECT_EQ(Raises().size(), 1);

    Upload("240115105000.000", 20);
    ASSERT_EQ(WaitForRecentValue(20), tagId);
    EXPECT_LE(PassesUntil([&] { return !Solves().isEmpty(); }, 2), 2);
    ASSERT_EQ(Solves().size(), 1);
    EXPECT_EQ(Solves().first().IntValue("sequencenumber"), number);
    EXPECT_EQ(TagColumn(tagId, "HIALARM"), -1);
    EXPECT_EQ(Raises().size(), 1);
}

QORV_INSTANTIATE_DATABASE_TEST(AlarmEndToEnd);

}  // namespace
