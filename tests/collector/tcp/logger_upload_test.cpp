// Uploads over TCP: data by size or end mark, the replies, serial numbers, logger files.
#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QThread>
#include <future>

#include "collector/core/collector_files.h"
#include "collector/core/new_folder_file.h"
#include "collector/transports/tcp/logger_connection.h"
#include "platform/ini_file.h"
#include "tests/support/logger_server.h"

using qorv::testing::LoggerServerTest;
using qorv::testing::ScriptedLogger;

namespace {

// Fixture with the credentials set but no server yet. Each test starts it itself, so that it can
// change settings first, such as the transfer folder.
class LoggerUploadTest : public LoggerServerTest {
protected:
    void SetUp() override {
        LoggerServerTest::SetUp();
        settings.TcpUser = "logger";
        settings.TcpPassword = "pw";
    }

    // A login line of the collector's own user with more keys.
    static QByteArray Line(const char* keys) {
        // The password goes out plain here, without the proof made from the challenge. The line
        // end is included, so a test appends its data directly.
        return QByteArray("MODULE=QORV&USR=logger&PSW=pw&") + keys + "\r\n";
    }

    QByteArray ConfigFile(const QString& name) const {
        QFile file(QDir(settings.ConfigTransferDirectory).filePath(name));
        // A file that cannot be opened reads as empty, so a match with non-empty content also
        // proves that the file exists.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};

}  // namespace

// With SIZE given the data end by count, so 1A in the middle is an ordinary byte. Without SIZE it
// ends the upload, as in the next test.
TEST_F(LoggerUploadTest, SizedUploadKeepsTheEndMarkByte) {
    StartServer();
    ScriptedLogger logger;
    ConnectLogger(logger);
    // The literal is broken after \x1A because 'c' and 'd' are hex digits and would be read as
    // part of the escape. The length 5 counts a, b, 1A, c and d.
    logger.Send(Line("NAME=Site&SN=1234&SIZE=5&TS=240101_120000.000") + QByteArray("ab\x1A"
                                                                                   "cd",
                                                                                   5));
    EXPECT_EQ(logger.ReadUntil("\r\n"), QByteArray("ACK\r\n"));
    // The name is the module, station name, serial number and time stamp joined by underscores.
    // Without CMD the extension is .txt.
    EXPECT_EQ(ImportFiles(), QStringList{"QORV_Site_1234_240101_120000.000.txt"});
    EXPECT_EQ(ImportFile("QORV_Site_1234_240101_120000.000.txt"), QByteArray("ab\x1A"
                                                                             "cd",
                                                                             5));
}

TEST_F(LoggerUploadTest, EndMarkUploadDropsLeadingLineFeedAndMark) {
    StartServer();
    ScriptedLogger logger;
    ConnectLogger(logger);
    // Command 5 (CSV); the station name defaults to module and serial number.
    logger.Send(Line("SN=55&CMD=5&TS=240101_120000.000") + "\nt;v\r\n1;2\r\n\x1A");
    EXPECT_EQ(logger.ReadUntil("\r\n"), QByteArray("ACK\r\n"));
    EXPECT_EQ(ImportFile("QORV_QORV-55_55_240101_120000.000.csv"), QByteArray("t;v\r\n1;2\r\n"));
}

TEST_F(LoggerUploadTest, TwoFilesOnOneConnection) {
    StartServer();
    ScriptedLogger logger;
    ConnectLogger(logger);
    // CNT=2 says that another file follows this one. The reply is then ACK+NXT instead of ACK, and
    // the connection stays open.
    logger.Send(Line("SN=8&CNT=2&SIZE=3&TS=240101_120000.000") + "abc");
    EXPECT_EQ(logger.ReadUntil("\r\n"), QByteArray("ACK+NXT\r\n"));
    // The next line's line feed comes first in its data and is dropped.
    logger.Send("CNT=1&CMD=6&SIZE=2&TS=240101_120001.000\r\n{}");
    EXPECT_EQ(logger.ReadUntil("\r\n"), QByteArray("ACK\r\n"));
    EXPECT_EQ(ImportFiles(),
              (QStringList{"QORV_QORV-8_8_240101_120000.000.txt", "QORV_QORV-8_8_240101_120001.000.json"}));
    // Had the line feed been counted as data, the two bytes would have been "\n{".
    EXPECT_EQ(ImportFile("QORV_QORV-8_8_240101_120001.000.json"), QByteArray("{}"));
}

TEST_F(LoggerUploadTest, ASecondUploadWithTheSameStampKeepsTheFirstFile) {
    StartServer();
    // Same size, other values: the disk thread must see two files, not one replaced.
    for (const QByteArray& data : {QByteArray("v=1"), QByteArray("v=2"), QByteArray("v=3")}) {
        ScriptedLogger logger;
        ConnectLogger(logger);
        // Module, name, serial number and stamp are the same each time, so all three uploads ask
        // for one file name.
        logger.Send(Line("NAME=Site&SN=77&SIZE=3&TS=240101_120000.000") + data);
        EXPECT_EQ(logger.ReadUntil("\r\n"), QByteArray("ACK\r\n"));
    }
    // The later files get 1 and 2 appended to the three-digit fraction of the stamp: .000 becomes
    // .0001 and then .0002.
    EXPECT_EQ(ImportFiles(),
              (QStringList{"QORV_Site_77_240101_120000.000.txt", "QORV_Site_77_240101_120000.0001.txt",
                           "QORV_Site_77_240101_120000.0002.txt"}));
    EXPECT_EQ(ImportFile("QORV_Site_77_240101_120000.0002.txt"), QByteArray("v=3"));
    // The numbered stamp still reads as the same time, whatever form the stamp had.
    EXPECT_EQ(NumberedTimeStamp("240101_120000", 1), "240101_120000.0001");
    // The fraction is filled up to three digits before the number is added: .5 becomes .500 and
    // then .50012, and a stamp without a fraction gets .000 and then .0001.
    EXPECT_EQ(NumberedTimeStamp("240101_120000.5", 12), "240101_120000.50012");
}

TEST_F(LoggerUploadTest, AesFramedUploadAndReply) {
    StartServer();
    ScriptedLogger logger;
    const quint32 challenge = ConnectLogger(logger);
    const QString key = ScriptedLogger::AesKeyText("pw", challenge);
    // SIZE counts the plain bytes, not the framed ones: the 21 bytes travel in blocks of 15 and 6,
    // which are 32 bytes on the wire.
    logger.Send(QStringLiteral("MODULE=QORV&SN=9&USR=logger&PSW=%1&AES=1&SIZE=21&TS=240101_120000.000\r\n")
                    .arg(ScriptedLogger::Md5Proof("pw", challenge))
                    .toLatin1());
    logger.SendFramed("D;240101120000;T;1.5\r", key);
    // The reply is framed too, with the same key as the data.
    EXPECT_EQ(logger.ReadFramedUntil("\r\n", key), QByteArray("ACK\r\n"));
    EXPECT_EQ(ImportFile("QORV_QORV-9_9_240101_120000.000.txt"), QByteArray("D;240101120000;T;1.5\r"));
}

TEST_F(LoggerUploadTest, DataThatStopCommingAreDropped) {
    StartServer();
    ScriptedLogger logger;
    ConnectLogger(logger);
    // Three of the ten bytes come and then nothing. The collector gives up waiting, closes without
    // a reply and leaves no partial file behind.
    logger.Send(Line("SN=3&SIZE=10") + "abc");
    bool closed = false;
    EXPECT_EQ(logger.ReadToEnd(4000, &closed), QByteArray());
    EXPECT_TRUE(closed);
    EXPECT_TRUE(ImportFiles().isEmpty());

    // An upload without a module reads nothing and gets nothing.
    ScriptedLogger anonymous;
    ConnectLogger(anonymous);
    // User and password are right and the one byte is there; only MODULE is left out.
    anonymous.Send("SN=3&USR=logger&PSW=pw&SIZE=1\r\nx");
    EXPECT_EQ(anonymous.ReadToEnd(4000, &closed), QByteArray());
    EXPECT_TRUE(closed);
    EXPECT_TRUE(ImportFiles().isEmpty());
}

TEST_F(LoggerUploadTest, SerialNumberForALoggerThatAsks) {
    StartServer();
    ScriptedLogger logger;
    ConnectLogger(logger);
    // FAT=1 without SN asks for a serial number, and the logger learns it from the
    // acknowledgement.
    logger.Send(Line("FAT=1&SIZE=2&TS=240101_120000.000") + "xy");
    EXPECT_EQ(logger.ReadUntil("\r\n"), QByteArray("ACK+SN=10000000\r\n"));
    // The number is written to the ini file as well as sent, so it does not live in memory alone.
    EXPECT_EQ(CollectorIniFile().ReadInteger("SETTINGS", "LastGeneratedSN", 0), 10000000);
    // The upload that asked is already filed under the new number, both in the default station
    // name and in the serial number field.
    EXPECT_EQ(ImportFiles(), QStringList{"QORV_QORV-10000000_10000000_240101_120000.000.txt"});
}

TEST_F(LoggerUploadTest, SimultaneousLoggersGetDifferentSerialNumbers) {
    StartServer();
    constexpr int kLoggers = 6;
    std::vector<std::future<QByteArray>> replies;
    for (int i = 0; i < kLoggers; ++i) {
        // std::launch::async gives each logger a thread of its own. Without it the calls could be
        // deferred until get() and run one after another, with nothing simultaneous about them.
        replies.push_back(std::async(std::launch::async, [this] {
            ScriptedLogger logger;
            if (!logger.Connect(Port()) || !logger.ReadChallenge()) {
                // A logger that cannot connect returns an empty reply, which then fails the prefix
                // check below.
                return QByteArray();
            }
            logger.Send(Line("FAT=1&SIZE=1") + "z");
            return logger.ReadUntil("\r\n");
        }));
    }
    QSet<QByteArray> seen;
    for (auto& reply : replies) {
        const QByteArray text = reply.get();
        // Six numbers counted from 10000000 end at 10000005, so all of them share the first seven
        // digits.
        EXPECT_TRUE(text.startsWith("ACK+SN=1000000")) << text.toStdString();
        seen.insert(text);
    }
    // The set drops duplicates, so a size of six means six different replies.
    EXPECT_EQ(seen.size(), kLoggers);
}

TEST_F(LoggerUploadTest, WorkWaitingForTheLoggerIsAnnounced) {
    StartServer();
    // Only the name is set and no file is staged: the announcement follows from the station entry,
    // not from the folder.
    AddStation("1234")->PendingFile = "LOGGER_1234.cfg";
    ScriptedLogger logger;
    ConnectLogger(logger);
    logger.Send(Line("SN=1234&INT=600&SIZE=1") + "a");
    EXPECT_EQ(logger.ReadUntil("\r\n"), QByteArray("ACK+TLR\r\n"));

    // Without INT the call is not recorded: no work is handed over.
    ScriptedLogger second;
    ConnectLogger(second);
    second.Send(Line("SN=1234&SIZE=1") + "a");
    EXPECT_EQ(second.ReadUntil("\r\n"), QByteArray("ACK\r\n"));

    // A tunnel request goes out once, with the acknowledgement.
    stations.SetTunnelRequest("1234", "&HOST=h&PORT=1&UTC=&SID=s&CHL=&KEY=k");
    // With the pending file cleared, the tunnel request is the work that is left. Its text follows
    // "ACK+TLR=" unchanged.
    stations.WithLinks([](TStationLinks& links) { links.back()->PendingFile.clear(); });
    ScriptedLogger third;
    ConnectLogger(third);
    third.Send(Line("SN=1234&INT=600&SIZE=1") + "a");
    EXPECT_EQ(third.ReadUntil("\r\n"), QByteArray("ACK+TLR=&HOST=h&PORT=1&UTC=&SID=s&CHL=&KEY=k\r\n"));
}

TEST_F(LoggerUploadTest, LoggerFilesForTheConfigurationTransferFolder) {
    StartServer();
    AddStation("1234")->StationName = "Pump";
    ScriptedLogger logger;
    ConnectLogger(logger);
    // Named by its station name; the configuration is filed under the serial number.
    logger.Send(Line("SN=Pump&CMD=7&SIZE=4") + "conf");
    EXPECT_EQ(logger.ReadUntil("\r\n"), QByteArray("ACK\r\n"));
    EXPECT_EQ(ConfigFile("LOGGER_1234.cfg"), QByteArray("conf"));

    ScriptedLogger firmware;
    ConnectLogger(firmware);
    // The serial number is put before the extension, so FW220.bin is stored as FW220_1234.bin.
    // When firmware is sent to a logger the number is taken out again.
    firmware.Send(Line("SN=1234&NAME=FW220.bin&CMD=8&SIZE=2") + "\x01\x02");
    EXPECT_EQ(firmware.ReadUntil("\r\n"), QByteArray("ACK\r\n"));
    EXPECT_EQ(ConfigFile("FW220_1234.bin"), QByteArray("\x01\x02"));

    ScriptedLogger stranger;
    ConnectLogger(stranger);
    // No station 777 was added, so the command is turned down although its number is valid. The
    // reply is the same as for a command that does not exist.
    stranger.Send(Line("SN=777&CMD=7&SIZE=4") + "conf");
    EXPECT_EQ(stranger.ReadUntil("\r\n"), QByteArray("ERROR: Unknown command\r\n"));
}

TEST_F(LoggerUploadTest, LoggerFileThatCannotBeSavedIsNotAcknowledged) {
    // Set before the server starts. Neither level of this path exists, so the file cannot be
    // created there and the logger gets an error in place of ACK.
    settings.ConfigTransferDirectory = folder.filePath("missing/folder");
    StartServer();
    AddStation("1234");
    ScriptedLogger logger;
    ConnectLogger(logger);
    logger.Send(Line("SN=1234&CMD=7&SIZE=4") + "conf");
    EXPECT_EQ(logger.ReadUntil("\r\n"), QByteArray("ERROR: Failed to save file\r\n"));
}

TEST_F(LoggerUploadTest, ARunOfUploadsThatCannotBeSavedIsLoggedOnceWithItsCount) {
    // Begins without a log file, because the last check counts every line in it.
    QFile::remove(CollectorLogFileName());
    StartServer();
    // The import folder takes no file (a plain file stands in its place), as a full disk.
    ASSERT_TRUE(QDir(settings.ImportDirectory).removeRecursively());
    // With a plain file under the folder's name, nothing can be created "in" it, not even by root,
    // whom folder permissions would not stop.
    QFile blocker(settings.ImportDirectory);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // The reply, or what came before the collector closed the connection.
    const auto upload = [this](bool replied) {
        ScriptedLogger logger;
        ConnectLogger(logger);
        logger.Send(Line("NAME=Site&SN=12&SIZE=3&TS=240101_120000.000") + "abc");
        if (replied) {
            const QByteArray reply = logger.ReadUntil("\r\n");
            // After its reply the collector reads one more line. The carriage return gives it that
            // line, so the conversation can end without waiting for a timeout.
            logger.Send("\r");
            return reply;
        }
        bool closed = false, reset = false;
        const QByteArray reply = logger.ReadToEnd(4000, &closed, &reset);
        // An orderly close and a reset both count as ended. A connection still open after 4
        // seconds adds "(open)", which makes the comparison fail.
        return reply + (closed || reset ? "" : "(open)");
    };
    // Three failures in a row give one log line between them. Their number appears in the recovery
    // line as "3 could not be saved".
    for (int attempt = 0; attempt < 3; ++attempt) {
        EXPECT_EQ(upload(false), QByteArray());  // no reply: the logger keeps its data
    }
    EXPECT_TRUE(WaitForStatus("Cannot create a file in"));
    // The plain file has to go before a folder of the same name can be made again.
    ASSERT_TRUE(QFile::remove(settings.ImportDirectory));
    ASSERT_TRUE(QDir().mkpath(settings.ImportDirectory));
    EXPECT_EQ(upload(true), QByteArray("ACK\r\n"));
    // The second success shows that the recovery is logged once and not with each saved upload.
    EXPECT_EQ(upload(true), QByteArray("ACK\r\n"));

    QFile file(CollectorLogFileName());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray log = file.readAll();
    EXPECT_EQ(log.count("uploads cannot be saved: Cannot create a file in"), 1) << log.toStdString();
    EXPECT_EQ(log.count("uploads are saved again; 3 could not be saved"), 1) << log.toStdString();
    // Two line ends for five uploads: the start of the failures and the recovery.
    EXPECT_EQ(log.count('\n'), 2) << log.toStdString();
}

TEST_F(LoggerUploadTest, UnknownCommand) {
    StartServer();
    ScriptedLogger logger;
    ConnectLogger(logger);
    // There is no SIZE and no data: the command is answered from the line alone, and the
    // connection is closed after the error.
    logger.Send(Line("NAME=Site&SN=5&CMD=9"));
    bool closed = false;
    EXPECT_EQ(logger.ReadToEnd(3000, &closed), QByteArray("ERROR: Unknown command\r\n"));
    EXPECT_TRUE(closed);
    EXPECT_TRUE(WaitForStatus("QORV: Site(5) issued an unknown command"));
}

TEST_F(LoggerUploadTest, NamesFromTheLineCannotLeaveTheImportFolder) {
    StartServer();
    ScriptedLogger logger;
    ConnectLogger(logger);
    logger.Send(
        QByteArray("MODULE=../..&USR=logger&PSW=pw&NAME=..&SN=a/b\\c&TS=../../../../tmp/x&SIZE=1\r\n") + "v");
    EXPECT_EQ(logger.ReadUntil("\r\n"), QByteArray("ACK\r\n"));
    // Each '/' and '\' becomes '-', and so does a leading dot: "../.." gives "-.-..", while the
    // name ".." gives "--". What is left is a single file name without any folder part.
    EXPECT_EQ(ImportFiles(), QStringList{"-.-.._--_a-b-c_-.-..-..-..-tmp-x.txt"});
    // Nothing landed anywhere else under the test folder.
    int files = 0;
    // Hidden files are included, since a file whose name starts with a dot would otherwise be left
    // out of the count.
    for (QDirIterator it(folder.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
         it.hasNext(); it.next()) {
        ++files;
    }
    EXPECT_EQ(files, 1);
}

TEST_F(LoggerUploadTest, LastReplyArrivesBeforeAnOrderlyClose) {
    StartServer();
    ScriptedLogger logger;
    ConnectLogger(logger);
    // After the reply the collector reads one line of at most 2048 bytes and leaves the
    // rest unread: the close must still be orderly so that the reply is not lost.
    logger.Send(Line("SN=6&SIZE=1") + "x" + QByteArray(5000, 'j'));
    bool closed = false, reset = false;
    EXPECT_EQ(logger.ReadToEnd(4000, &closed, &reset), QByteArray("ACK\r\n"));
    EXPECT_TRUE(closed);
    // Checked apart from `closed`, because a reset ends the connection as well but without the
    // orderly end.
    EXPECT_FALSE(reset);
}
