// A logger uploads over TCP, plain and AES-framed, and its values end as rows in the
// database: the collector core runs headless with its TCP server, disk and store threads.
#include <gtest/gtest.h>

#include "collector/core/collector_core.h"
#include "collector/core/collector_files.h"
#include "unattended/status_display.h"
#include "tests/collector/collector_database_fixture.h"
#include "tests/support/scripted_logger.h"

namespace {

using qorv::testing::ScriptedLogger;

// One line describes channel A and two D lines carry its values, so an upload yields two
// measurements. The text is 71 bytes long, which makes five AES blocks: four with 15 bytes and one
// with 11.
const QByteArray kRecordLines =
    "L;A;Air temperature;C\r\nD;240115103000.000;A;5\r\nD;240115104000.000;A;6\r\n";

class LoggerEndToEndTest : public qorv::testing::CollectorDatabaseTest {
protected:
    // Must run before the core is created and started. The user and password written here are the
    // ones both loggers use below, and leaving the function closes the file, which flushes it to
    // disk.
    void WriteSettings(quint16 port) {
        QFile ini(ProgramFolder() + "/" + CollectorProgramName() + ".ini");
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write(QStringLiteral("[SETTINGS]\nimportdir=%1/import\ntcp=%2\ntcpuser=logger\ntcppsw=pw\n"
                                 "archive=0\nftpinterval=1\n")
                      .arg(ProgramFolder())
                      .arg(port)
                      .toUtf8());
    }
};

TEST_P(LoggerEndToEndTest, PlainAndFramedUploadsEndAsMeasurements) {
    const quint16 port = qorv::testing::FreeTcpPort();
    WriteSettings(port);
    TCollectorCore core(HeadlessOptions());
    core.FormCreate();
    // The TCP server runs in its own thread, so a connection made straight after FormCreate could
    // come too early.
    ASSERT_TRUE(qorv::testing::TcpServerListens(core, port));

    {
        ScriptedLogger logger;
        ASSERT_TRUE(logger.Connect(port));
        ASSERT_TRUE(logger.ReadChallenge());
        // Line and data go out in one piece. SIZE counts just the bytes after the line break, so
        // the collector has to split the two itself.
        logger.Send(QStringLiteral(
                        "MODULE=QORV&NAME=Pier&SN=SN300&USR=logger&PSW=pw&SIZE=%1&TS=240115_103000.000\r\n")
                        .arg(kRecordLines.size())
                        .toLatin1() +
                    kRecordLines);
        EXPECT_EQ(logger.ReadUntil("\r\n"), QByteArray("ACK\r\n"));
    }
    {
        ScriptedLogger logger;
        ASSERT_TRUE(logger.Connect(port));
        const auto challenge = logger.ReadChallenge();
        ASSERT_TRUE(challenge);
        const QString key = ScriptedLogger::AesKeyText("pw", *challenge);
        // The login line itself travels unframed, even with AES=1. Framing starts with the data,
        // and SIZE gives its plain length of 71, not the 80 bytes on the wire.
        logger.Send(QStringLiteral("MODULE=QORV&NAME=Quay&SN=SN301&USR=logger&PSW=%1&AES=1&SIZE=%2&"
                                   "TS=240115_103000.000\r\n")
                        .arg(ScriptedLogger::Md5Proof("pw", *challenge))
                        .arg(kRecordLines.size())
                        .toLatin1());
        logger.SendFramed(kRecordLines, key);
        EXPECT_EQ(logger.ReadFramedUntil("\r\n", key), QByteArray("ACK\r\n"));
    }

    // The acknowledgement comes before the rows are in the database, so the test keeps the core
    // serving until both stations have their two measurements or 60 seconds have passed.
    const auto done = [&] { return StationMeasurements("SN300") == 2 && StationMeasurements("SN301") == 2; };
    EXPECT_TRUE(ServeUntil(done, 60000))
        << StationMeasurements("SN300") << " " << StationMeasurements("SN301") << "\n"
        << qPrintable(core.ErrorDisplay().Lines().join('\n'));
    // The value 6 occurs once in each upload, hence one row per logger.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM MEASUREMENTS WHERE MEASUREDVALUE=6"), 2);
    EXPECT_TRUE(core.FormDestroy());
}

QORV_INSTANTIATE_DATABASE_TEST(LoggerEndToEndTest);

}  // namespace
