// The work pushed to a logger after its upload: a staged configuration or firmware file
// with its handshake, chunks, attempts and log lines, and the limit changes as
// "config.cfg".
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "collector/transports/tcp/limit_changes_file.h"
#include "collector/transports/tcp/transfer_log.h"
#include "tests/support/logger_server.h"

using qorv::testing::LoggerServerTest;
using qorv::testing::ScriptedLogger;
using qorv::testing::kTransferAccepted;
using qorv::testing::kTransferRefused;

namespace {

// Fixture with a running server and one known station, "1234". A test stages work on that station,
// plays the logger's side by hand, and then checks the log, the folder and the station's fields.
class LoggerTransferTest : public LoggerServerTest {
protected:
    void SetUp() override {
        LoggerServerTest::SetUp();
        // The credentials are set between the base SetUp and StartServer, so they are in place
        // before the first logger calls.
        settings.TcpUser = "logger";
        settings.TcpPassword = "pw";
        StartServer();
        station = AddStation(QStringLiteral("1234"));
    }

    QString StagedPath(const QString& name) const {
        return QDir(settings.ConfigTransferDirectory).filePath(name);
    }
    // QFile buffers what is written and closes only when this function returns, so a logger may
    // call only after Stage has returned.
    void Stage(const QString& name, const QByteArray& content) {
        QFile file(StagedPath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        stations.WithLinks([&](TStationLinks&) { station->PendingFile = name; });
    }

    // Logs in, uploads two bytes and reads the acknowledgement that announces the work.
    // With `aes` the connection is framed; the key text is returned.
    QString Upload(ScriptedLogger& logger, const char* version = "1.8", bool aes = false) {
        const quint32 challenge = ConnectLogger(logger);
        // The key depends on this connection's challenge, so each call needs its own.
        const QString key = aes ? ScriptedLogger::AesKeyText("pw", challenge) : QString();
        // SIZE=2 is the length of "ok". The login line goes out plain even with AES=1; only the
        // data and the replies after it are framed. INT=600 has the call recorded, without which
        // no work is announced.
        logger.Send(
            QStringLiteral("MODULE=QORV&NAME=Site&SN=1234&USR=logger&PSW=%1&INT=600&V=%2&AES=%3&SIZE=2\r\n")
                .arg(ScriptedLogger::Md5Proof("pw", challenge), QLatin1String(version))
                .arg(aes ? 1 : 0)
                .toLatin1());
        if (aes) {
            logger.SendFramed("ok", key);
            EXPECT_EQ(logger.ReadFramedUntil("\r\n", key), QByteArray("ACK+TLR\r\n"));
        } else {
            logger.Send("ok");
            EXPECT_EQ(logger.ReadUntil("\r\n"), QByteArray("ACK+TLR\r\n"));
        }
        return key;
    }

    // What the logger got in one transfer. Header and Data stay empty when its answer was not an
    // acceptance.
    struct TReceived {
        QByteArray Start;
        QByteArray Header;
        QByteArray Data;
    };
    // The logger's side of a plain transfer: start bytes, the answer, header and data,
    // the final answer.
    static TReceived Receive(ScriptedLogger& logger, const QByteArray& answer,
                             const QByteArray& finalAnswer) {
        TReceived received;
        received.Start = logger.ReadCount(3);
        logger.Send(answer);
        // An acceptance is at least three bytes long and ends in 06 04. Those two bytes alone are
        // too short, and no header would follow to wait for.
        if (!answer.endsWith("\x06\x04") || answer.size() < 3) {
            return received;
        }
        received.Header = logger.ReadUntil("\r\n");
        // "FILESIZE=" has 9 characters, so for "FILENAME=config.cfg&FILESIZE=8\r\n" the rest is
        // "8\r\n", which trimmed gives 8 bytes to read.
        const int size = received.Header.mid(received.Header.indexOf("FILESIZE=") + 9).trimmed().toInt();
        received.Data = logger.ReadCount(size);
        logger.Send(finalAnswer);
        return received;
    }

    // The month's log lines without their times.
    QStringList LogLines() const {
        QFile log(TransferLogFileName(settings.ConfigTransferDirectory, Now()));
        QStringList lines;
        // No log file yet gives an empty list, which the limit change test counts on.
        if (log.open(QIODevice::ReadOnly)) {
            for (const QByteArray& line : log.readAll().split('\n')) {
                if (!line.isEmpty()) {
                    // "2024-01-31 23:59:59 " is 19 characters of time and a blank, so the text
                    // starts at index 20.
                    lines << QString::fromUtf8(line.mid(20));
                }
            }
        }
        return lines;
    }

    // Copies one field of the station within WithLinks and hands back the copy, so a test can
    // compare it outside the callback.
    template <typename T>
    T Read(T TStationLink::*field) {
        T value{};
        stations.WithLinks([&](TStationLinks&) { value = station->*field; });
        return value;
    }

    // Set by AddStation in SetUp. The code here touches its fields only inside WithLinks, because
    // the server works on the same entry.
    TStationLink* station = nullptr;
};

// 2800 bytes are exactly two chunks of 1400. The last chunk with data is then a full one and
// cannot show the end by being short, so the empty chunk does.
TEST_F(LoggerTransferTest, AConfigurationGoesOutInChunksAndEndsWithAnEmptyOne) {
    QByteArray content;
    for (int i = 0; i < 2800; ++i) {
        // 1400 divided by 26 leaves 22, so the second chunk starts with 'w' and not 'a'. A
        // repeated or swapped chunk would show in the comparison.
        content.append(static_cast<char>('a' + i % 26));
    }
    Stage("logger_1234.cfg", content);
    ScriptedLogger logger;
    const QString key = Upload(logger, "2.0", true);
    QByteArray start;
    // The three start bytes fit in one 16-byte block, so 16 bytes are the whole frame.
    ASSERT_TRUE(ScriptedLogger::Deframe(logger.ReadCount(16), key, start));
    EXPECT_EQ(start, QByteArray("\x01\xA3\x04", 3));
    logger.SendFramed(kTransferAccepted, key);
    EXPECT_EQ(logger.ReadFramedUntil("\r\n", key), "FILENAME=config.cfg&FILESIZE=2800\r\n");
    // Each chunk is framed on its own: 94 blocks per 1400 bytes (93 full ones and one of
    // 5 bytes), then one block with a count of 0 for the empty chunk.
    const QByteArray wire = logger.ReadCount(189 * 16);
    ASSERT_EQ(wire.size(), 189 * 16);
    QByteArray data;
    // Deframing longer and longer prefixes shows where the chunks end: 94 blocks give exactly 1400
    // bytes, 188 give all 2800, and block 189 adds nothing.
    ASSERT_TRUE(ScriptedLogger::Deframe(wire.left(94 * 16), key, data));
    EXPECT_EQ(data, content.left(1400));
    ASSERT_TRUE(ScriptedLogger::Deframe(wire.left(188 * 16), key, data));
    EXPECT_EQ(data, content);
    ASSERT_TRUE(ScriptedLogger::Deframe(wire, key, data));
    EXPECT_EQ(data, content);
    EXPECT_EQ(logger.ReadCount(1, 200), QByteArray());  // nothing more before the answer
    logger.SendFramed(kTransferAccepted, key);
    // Reads on until the collector closes, so the log is looked at after the conversation is over.
    logger.ReadToEnd(3000);
    EXPECT_EQ(LogLines(), QStringList({"SUCCES: Updating configuration of logger 1234 succeeded."}));
}

// The file is staged once and offered on three calls. A refusal as the final answer keeps it
// staged, and the acceptance removes it.
TEST_F(LoggerTransferTest, RefusedTwiceThenAcceptedGivesThreeLogLines) {
    Stage("logger_1234.cfg", "cfg-data");
    for (const QByteArray& finalAnswer : {kTransferRefused, kTransferRefused, kTransferAccepted}) {
        ScriptedLogger logger;
        Upload(logger);
        // The start is accepted each time and only the final answer changes, so the whole file has
        // gone out before each refusal.
        const TReceived received = Receive(logger, kTransferAccepted, finalAnswer);
        EXPECT_EQ(received.Start, QByteArray("\x01\xA3\x04", 3));
        EXPECT_EQ(received.Header, "FILENAME=config.cfg&FILESIZE=8\r\n");
        EXPECT_EQ(received.Data, "cfg-data");
        logger.ReadToEnd(3000);
    }
    EXPECT_EQ(LogLines(),
              QStringList({"ERROR: Updating configuration of logger 1234 failed, logger did not accept it.",
                           "ERROR: Updating configuration of logger 1234 failed, logger did not accept it.",
                           "SUCCES: Updating configuration of logger 1234 succeeded."}));
    EXPECT_FALSE(QFile::exists(StagedPath("logger_1234.cfg")));
    EXPECT_TRUE(Read(&TStationLink::PendingFile).isEmpty());
    // The success leaves the count at 0, whereas a transfer that times out leaves it at 1, as the
    // next test shows.
    EXPECT_EQ(Read(&TStationLink::TransferAttempts), 0);
    EXPECT_FALSE(Read(&TStationLink::Busy));
}

TEST_F(LoggerTransferTest, ASingleAckIsNoAnswerAndCountsAsAnAttempt) {
    Stage("logger_1234.cfg", "cfg-data");
    ScriptedLogger logger;
    Upload(logger);
    EXPECT_EQ(logger.ReadCount(3), QByteArray("\x01\xA3\x04", 3));
    // Two bytes where an acceptance has at least three: the collector sends nothing more, and the
    // call ends by its timeout.
    logger.Send(QByteArray("\x06\x04", 2));
    EXPECT_EQ(logger.ReadToEnd(3000), QByteArray());  // no header, no file
    EXPECT_EQ(
        LogLines(),
        QStringList({"ERROR: Updating configuration of logger 1234 failed, because a timeout occured."}));
    // After a timeout the file stays staged with one attempt counted, so a later call can still
    // fetch it.
    EXPECT_TRUE(QFile::exists(StagedPath("logger_1234.cfg")));
    EXPECT_EQ(Read(&TStationLink::TransferAttempts), 1);
    EXPECT_FALSE(Read(&TStationLink::Busy));
}

TEST_F(LoggerTransferTest, FirmwareNeedsAVersionAbove17) {
    Stage("FW220_1234.bin", "firmware");
    {
        ScriptedLogger logger;
        Upload(logger, "1.7");
        EXPECT_EQ(logger.ReadToEnd(3000), QByteArray());
    }
    EXPECT_FALSE(QFile::exists(StagedPath("FW220_1234.bin")));
    // The refusal removed the staged file, so it has to be staged again for the second logger.
    Stage("FW220_1234.bin", "firmware");
    {
        ScriptedLogger logger;
        Upload(logger, "1.71");
        const TReceived received = Receive(logger, kTransferAccepted, kTransferAccepted);
        // The middle start byte is A5 for firmware, where configurations and limit changes have
        // A3.
        EXPECT_EQ(received.Start, QByteArray("\x01\xA5\x04", 3));
        // The serial number belongs to the staged name only: FW220_1234.bin reaches the logger as
        // FW220.bin.
        EXPECT_EQ(received.Header, "FILENAME=FW220.bin&FILESIZE=8\r\n");
        EXPECT_EQ(received.Data, "firmware");
        logger.ReadToEnd(3000);
    }
    EXPECT_EQ(
        LogLines(),
        QStringList({"ERROR: Upgrading to FW220 of logger 1234 failed, because firmware version is <1.8",
                     "SUCCES: Upgrading to FW220 of logger 1234 succeeded."}));
    EXPECT_FALSE(QFile::exists(StagedPath("FW220_1234.bin")));
}

TEST_F(LoggerTransferTest, ALoggerThatDropsMidTransferLeavesTheStationFree) {
    // 5000 bytes make three chunks of 1400 and one of 800. The logger goes away right after the
    // header.
    Stage("logger_1234.cfg", QByteArray(5000, 'x'));
    {
        ScriptedLogger logger;
        Upload(logger);
        EXPECT_EQ(logger.ReadCount(3), QByteArray("\x01\xA3\x04", 3));
        logger.Send(kTransferAccepted);
        logger.ReadUntil("\r\n");
    }
    // Leaving the scope destroys the logger without a final answer. The collector notices that in
    // its own time, so the status line is awaited before the station's fields are read.
    EXPECT_TRUE(WaitForStatus("failed, because a timeout occured."));
    EXPECT_FALSE(Read(&TStationLink::Busy));
    EXPECT_EQ(Read(&TStationLink::TransferAttempts), 1);
    EXPECT_EQ(Read(&TStationLink::PendingFile), "logger_1234.cfg");
}

TEST_F(LoggerTransferTest, LimitChangesGoOutAsConfigCfgAndAreMarkedTaken) {
    stations.WithLinks([&](TStationLinks&) {
        auto all = std::make_unique<TSyncRecord>();
        // With these flags all five limits go out, in the order ll, lo, hi, hh, ah and with six
        // decimals, so 4.25 becomes 4.250000.
        all->ChangeFlags = 0x178 | 0x02;
        all->LowLowLimit = 1;
        all->LowLimit = 2;
        all->HighLimit = 3;
        all->HighHighLimit = 4.25;
        all->Hysteresis = 0.5;
        all->TagCode = "TEMP";
        // The record moves into the list, so the station owns it and `all` is empty from here on.
        station->LimitChanges.push_back({"t1", std::move(all)});
        // ChangeFlags keeps its default here, and the entry then carries nothing but its id.
        auto none = std::make_unique<TSyncRecord>();
        none->TagCode = "HUM";
        station->LimitChanges.push_back({"t2", std::move(none)});
    });
    ScriptedLogger logger;
    Upload(logger);
    // No file is pending on the station, so the limit changes are the work that was announced.
    const TReceived received = Receive(logger, kTransferAccepted, kTransferAccepted);
    EXPECT_EQ(received.Start, QByteArray("\x01\xA3\x04", 3));
    EXPECT_EQ(received.Data,
              QByteArray("{\r\n\"ps\":[\r\n"
                         "{\"ll\":1.000000, \"lo\":2.000000, \"hi\":3.000000, \"hh\":4.250000, "
                         "\"ah\":0.500000,  \"id\":\"TEMP\"}\r\n"
                         ",{ \"id\":\"HUM\"}\r\n"
                         "]}"));
    logger.ReadToEnd(3000);
    EXPECT_TRUE(WaitForStatus("Synchronizing limit changes with 1234 completed!"));
    stations.WithLinks([&](TStationLinks&) {
        EXPECT_FALSE(station->Busy);
        // The logger's acceptance marks a record even when it carried no limits.
        for (const TLimitChange& change : station->LimitChanges) {
            EXPECT_TRUE(change.Record->Accepted);
        }
    });
    EXPECT_TRUE(LogLines().isEmpty());  // limit changes are not logged
}

TEST(TransferLogTest, EachMonthHasItsFile) {
    QTemporaryDir folder;
    TStatusDisplay status;
    // The two times are two seconds apart, on either side of the end of January, and their lines
    // go to different files.
    WriteTransferLog(folder.path(), &status, "first", EncodeDate(2024, 1, 31) + EncodeTime(23, 59, 59));
    WriteTransferLog(folder.path(), nullptr, "second", EncodeDate(2024, 2, 1) + EncodeTime(0, 0, 1));
    QFile january(folder.filePath("ConfigTransfer_2024-01.log"));
    QFile february(folder.filePath("ConfigTransfer_2024-02.log"));
    ASSERT_TRUE(january.open(QIODevice::ReadOnly));
    ASSERT_TRUE(february.open(QIODevice::ReadOnly));
    EXPECT_EQ(january.readAll(), "2024-01-31 23:59:59 first\n");
    EXPECT_EQ(february.readAll(), "2024-02-01 00:00:01 second\n");
    // Only the first call had a display. With a null display the line still goes to the file, as
    // the February check shows.
    EXPECT_EQ(status.Lines(), QStringList({"2024-01-31 23:59:59 first"}));
}

}  // namespace
