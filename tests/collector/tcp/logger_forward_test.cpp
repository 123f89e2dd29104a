// Uploads of TCP2FTP users: forwarded to their FTP location over a real FTP server.
#include <gtest/gtest.h>

#include <QFile>

#include "collector/core/collector_settings.h"
#include "tests/support/ftp_test_server.h"
#include "tests/support/logger_server.h"

using qorv::testing::FtpTestServer;
using qorv::testing::LoggerServerTest;
using qorv::testing::ScriptedLogger;

namespace {

// Adds a real FTP server to the logger server fixture. The base SetUp must run first, because the
// FTP root lies in its folder. Without a working FTP server the tests are skipped, not failed.
class LoggerForwardTest : public LoggerServerTest {
protected:
    void SetUp() override {
        LoggerServerTest::SetUp();
        ftpRoot = folder.filePath("ftproot");
        QDir().mkpath(ftpRoot + "/in");
        ftp = std::make_unique<FtpTestServer>(ftpRoot, "ftpuser", "f-pass");
        if (!ftp->Ready()) {
            GTEST_SKIP() << "no FTP test server: " << ftp->Output().toStdString();
        }
    }

    // Mode 2 sends uploads to the FTP location alone, mode 3 also keeps them for import. The
    // password is both the one the logger must prove and the one used to log in at the FTP server.
    // Entries are added before StartServer.
    void AddForwardUser(const QString& user, int mode, const QString& password) {
        TTcp2FtpEntry entry;
        entry.TcpUser = user;
        entry.FtpLocation = QStringLiteral("ftp://127.0.0.1:%1/in").arg(ftp->Port());
        entry.Mode = mode;
        entry.FtpUser = "ftpuser";
        entry.FtpPassword = password;
        stations.AddTcp2FtpEntries({entry});
    }

    // A missing file and an empty one both give an empty result, so the tests compare with content
    // that isn't empty.
    QByteArray FtpFile(const QString& name) const {
        QFile file(ftpRoot + "/in/" + name);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QString ftpRoot;
    std::unique_ptr<FtpTestServer> ftp;
};

}  // namespace

TEST_F(LoggerForwardTest, UploadsGoToTheFtpLocationAndAsTheModeSays) {
    AddForwardUser("only", 2, "f-pass");
    AddForwardUser("both", 3, "f-pass");
    StartServer();

    ScriptedLogger onlyFtp;
    const quint32 challenge = ConnectLogger(onlyFtp);
    onlyFtp.Send(QStringLiteral("MODULE=QORV&SN=1&USR=only&PSW=%1&CNT=2&SIZE=3&TS=240101_120000.000\r\nabc")
                     .arg(ScriptedLogger::Md5Proof("f-pass", challenge))
                     .toLatin1());
    // CNT=2 announces one more upload, so the reply asks for the next; at CNT=1 it is a plain ACK.
    // The second line carries no login, which the connection keeps from the first.
    EXPECT_EQ(onlyFtp.ReadUntil("\r\n", 8000), QByteArray("ACK+NXT\r\n"));
    onlyFtp.Send("CNT=1&SIZE=2&TS=240101_120001.000\r\nde");
    EXPECT_EQ(onlyFtp.ReadUntil("\r\n", 8000), QByteArray("ACK\r\n"));
    // No wait is needed here: the acknowledgement is sent after the file has reached the FTP
    // server. The TS of each line becomes part of its file name and keeps the two apart.
    EXPECT_EQ(FtpFile("QORV_QORV-1_1_240101_120000.000.txt"), QByteArray("abc"));
    EXPECT_EQ(FtpFile("QORV_QORV-1_1_240101_120001.000.txt"), QByteArray("de"));
    EXPECT_TRUE(ImportFiles().isEmpty());
    EXPECT_TRUE(WaitForStatus("File: QORV_QORV-1_1_240101_120000.000.txt forwarded to: 127.0.0.1"));

    ScriptedLogger also;
    ConnectLogger(also);
    // The explicit length of 4 is needed because the data starts with a zero byte. It also ends in
    // a line break, which must arrive as data in both places.
    also.Send(QByteArray("MODULE=QORV&SN=2&USR=both&PSW=f-pass&SIZE=4&TS=240101_120002.000\r\n") +
              QByteArray("\x00\x01\r\n", 4));
    EXPECT_EQ(also.ReadUntil("\r\n", 8000), QByteArray("ACK\r\n"));
    EXPECT_EQ(FtpFile("QORV_QORV-2_2_240101_120002.000.txt"), QByteArray("\x00\x01\r\n", 4));
    EXPECT_EQ(ImportFile("QORV_QORV-2_2_240101_120002.000.txt"), QByteArray("\x00\x01\r\n", 4));
}

TEST_F(LoggerForwardTest, FtpLoginFailureRefusesTheLogger) {
    AddForwardUser("fwd", 2, "wrong-ftp-password");
    StartServer();
    ScriptedLogger logger;
    ConnectLogger(logger);
    // The logger's password matches the entry, but the FTP server was started with another one.
    // The failed FTP login therefore gives the logger the same reply as a wrong password of its
    // own.
    logger.Send("MODULE=QORV&SN=3&USR=fwd&PSW=wrong-ftp-password&SIZE=1\r\nx");
    EXPECT_EQ(logger.ReadUntil("\r\n", 8000), QByteArray("ERROR: Invalid credentials\r\n"));
}
