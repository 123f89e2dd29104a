// Peers that trickle bytes, hold connections, upload without end, guess passwords or
// forge status lines: the collector stays bounded and keeps serving real loggers.
#include <gtest/gtest.h>

#include <QFile>
#include <QThread>
#include <atomic>
#include <thread>
#include <vector>

#include "collector/core/collector_files.h"
#include "unattended/login_back_off.h"
#include "platform/ini_file.h"
#include "tests/support/logger_server.h"

using qorv::testing::LoggerServerTest;
using qorv::testing::ScriptedLogger;

namespace {

// Sets the user and password that the logins below must match. Other limits and timeouts are set
// by the single tests before StartServer().
class HostilePeersTest : public LoggerServerTest {
protected:
    void SetUp() override {
        LoggerServerTest::SetUp();
        settings.TcpUser = "logger";
        settings.TcpPassword = "pw";
    }

    static QByteArray Line(const char* keys) {
        return QByteArray("MODULE=QORV&USR=logger&PSW=pw&") + keys + "\r\n";
    }

    // A real logger's upload; its reply.
    QByteArray Upload(const char* serialNumber) {
        ScriptedLogger logger;
        // A refused connection gives a text of its own, so a failed comparison shows whether the
        // peer got as far as the login.
        if (!logger.Connect(Port()) || !logger.ReadChallenge()) {
            return "no challenge";
        }
        logger.Send(QByteArray("MODULE=QORV&USR=logger&PSW=pw&SN=") + serialNumber + "&SIZE=3\r\nabc");
        return logger.ReadUntil("\r\n");
    }
};

}  // namespace

TEST_F(HostilePeersTest, TricklingPeersLoseTheirSlotsAtTheLoginDeadline) {
    settings.MaxConnections = 4;
    // The deadline covers the whole login, not the wait for one byte. A peer sends 20 bytes about
    // 150 ms apart, some 3 seconds in all, so it can be stopped at 600 ms only by the total time.
    settings.Timeouts.LoginDeadlineMs = 600;
    StartServer();
    // Each peer sends a login line byte by byte, each well within the wait per byte,
    // for longer than the deadline.
    const QByteArray line = "MODULE=QORV&SN=1&USR=logger&PSW=pw&NAME=slow";
    std::atomic<int> cutOff{0};
    std::vector<std::thread> peers;
    for (int i = 0; i < 4; ++i) {
        peers.emplace_back([&] {
            ScriptedLogger peer;
            if (!peer.Connect(Port()) || !peer.ReadChallenge()) {
                return;
            }
            for (int n = 0; n < 20; ++n) {
                // Sending may fail before the closed connection is noticed by reading, so both
                // ways count as cut off.
                if (!peer.Send(line.mid(n, 1))) {
                    ++cutOff;
                    return;
                }
                bool closed = false;
                // Serves as the pause between two bytes and at the same time notices when the
                // server closes.
                peer.ReadToEnd(150, &closed);
                if (closed) {
                    ++cutOff;
                    return;
                }
            }
        });
    }
    QThread::msleep(900);  // the deadline has passed for every trickling peer
    // The four peers had taken all four slots, so this upload gets through only if the deadline
    // has freed one.
    EXPECT_EQ(Upload("77"), QByteArray("ACK\r\n"));
    for (auto& peer : peers) {
        peer.join();
    }
    // Checked after the joins, when the count is final. A peer that got no challenge leaves
    // without counting, so 4 also proves that all of them were connected.
    EXPECT_EQ(cutOff.load(), 4);
}

TEST_F(HostilePeersTest, OneAddressCannotTakeEverySlot) {
    settings.MaxConnectionsPerAddress = 3;
    // Long enough for the three silent connections to keep their slots; a short deadline would
    // free them and let the fourth in.
    settings.Timeouts.LoginDeadlineMs = 5000;
    StartServer();
    std::vector<std::unique_ptr<ScriptedLogger>> idle;
    for (int i = 0; i < 3; ++i) {
        idle.push_back(std::make_unique<ScriptedLogger>());
        ASSERT_TRUE(idle.back()->Connect(Port()));
        ASSERT_TRUE(idle.back()->ReadChallenge());
    }
    ScriptedLogger fourth;
    ASSERT_TRUE(fourth.Connect(Port()));
    bool closed = false;
    // The refused connection gets no challenge and no error text, just the close.
    EXPECT_EQ(fourth.ReadToEnd(2000, &closed), QByteArray());
    EXPECT_TRUE(closed) << "a fourth connection from the address is closed at once";
    EXPECT_TRUE(WaitForStatus("refuses connections from 127.0.0.1"));

    idle.front()->Close();  // a slot of the address is free again
    bool served = false;
    // The server notices the closed connection a little later, so the upload is tried up to 50
    // times, 20 ms apart, instead of once.
    for (int attempt = 0; attempt < 50 && !served; ++attempt) {
        served = Upload("78") == "ACK\r\n";
        if (!served) {
            QThread::msleep(20);
        }
    }
    EXPECT_TRUE(served);
}

TEST_F(HostilePeersTest, UploadSizesOutsideTheLimitAreRefused) {
    // The limit is 65536 bytes, so SIZE=65537 is one too many. That case sends three bytes of
    // data, so the refusal rests on the announced size and does not wait for the data.
    settings.MaxUploadBytes = 64 * 1024;
    StartServer();
    const struct {
        QByteArray line;
        QByteArray data;
        const char* reply;
    } cases[] = {
        {Line("SN=1&SIZE=65537"), "abc", "ERROR: Size too large\r\n"},
        {Line("SN=2&SIZE=12x"), "abc", "ERROR: Invalid size\r\n"},
        {Line("SN=3&SIZE=-5"), "abc", "ERROR: Invalid size\r\n"},
        // No SIZE and no end mark: reading stops at the limit.
        {Line("SN=4"), QByteArray(200 * 1024, 'v'), "ERROR: Size too large\r\n"},
    };
    for (const auto& c : cases) {
        ScriptedLogger logger;
        ConnectLogger(logger);
        logger.Send(c.line + c.data);
        EXPECT_EQ(logger.ReadUntil("\r\n"), QByteArray(c.reply)) << c.line.constData();
        bool closed = false;
        // After the error text the server has to close as well; a peer left connected could go on
        // sending.
        logger.ReadToEnd(3000, &closed);
        EXPECT_TRUE(closed) << c.line.constData();
    }
    EXPECT_TRUE(ImportFiles().isEmpty());
    EXPECT_EQ(Upload("5"), QByteArray("ACK\r\n"));  // within the limit all is as before
}

TEST_F(HostilePeersTest, RefusedPeersGetNoSerialNumbersAndForgeNoStatusLines) {
    StartServer();
    // Short hold times keep the test quick. The replies stay the same whether an address is held
    // back or not, so the loop can expect one text throughout.
    server->Context()->LoginBackOff->SetHoldTimes(200, 200);
    for (int i = 0; i < 20; ++i) {
        ScriptedLogger peer;
        ConnectLogger(peer);
        // FAT=1 without a serial number asks the collector to make one up. With a wrong password
        // this must not happen, or each guess would use up a number.
        peer.Send("MODULE=QORV&USR=logger&PSW=wrong&FAT=1&SIZE=1\r\nx");
        EXPECT_EQ(peer.ReadUntil("\r\n"), QByteArray("ERROR: Invalid credentials\r\n")) << i;
    }
    // The default of -1 comes back, so the key was not written by any of the 20 refused logins.
    EXPECT_EQ(CollectorIniFile().ReadInteger("SETTINGS", "LastGeneratedSN", -1), -1);

    ScriptedLogger forger;
    ConnectLogger(forger);
    // The serial number holds a bare line feed followed by a date. Shown as it came, the rest
    // would look like a status line of its own.
    forger.Send("MODULE=QORV&SN=12\n2024-01-01 00:00:00 forged&USR=x&PSW=y\r\n");
    EXPECT_EQ(forger.ReadUntil("\r\n"), QByteArray("ERROR: Invalid credentials\r\n"));
    ASSERT_TRUE(WaitForStatus("forged"));
    for (const QString& line : status.Lines()) {
        EXPECT_FALSE(line.contains(QLatin1Char('\n')) || line.startsWith("2024-01-01")) << line.toStdString();
    }

    QThread::msleep(300);  // the back-off of the address is over
    ScriptedLogger logger;
    ConnectLogger(logger);
    logger.Send(Line("FAT=1&SIZE=1") + "x");
    // 10000000 is the first number given out, which again shows that the refused logins took none.
    EXPECT_EQ(logger.ReadUntil("\r\n"), QByteArray("ACK+SN=10000000\r\n"));
}

TEST_F(HostilePeersTest, RepeatedFailuresHoldTheAddressBackWithTheUsualRefusal) {
    StartServer();
    server->Context()->LoginBackOff->SetHoldTimes(1500, 1500);
    const auto login = [&](const char* password) {
        ScriptedLogger logger;
        ConnectLogger(logger);
        logger.Send(QByteArray("MODULE=QORV&SN=9&USR=logger&PSW=") + password + "&SIZE=1\r\nx");
        return logger.ReadUntil("\r\n");
    };
    // These failures are free: they are refused for the wrong password and not yet held back. The
    // next login comes within the hold time.
    for (int i = 0; i < TLoginBackOff::kFreeFailures; ++i) {
        EXPECT_EQ(login("guess"), QByteArray("ERROR: Invalid credentials\r\n")) << i;
    }
    // The text is the same as for a wrong password, so a peer that guesses cannot tell that it hit
    // the right one while being held back.
    EXPECT_EQ(login("pw"), QByteArray("ERROR: Invalid credentials\r\n")) << "held back: even the right one";
    // Outlasts the hold time of 1500 ms, after which the right password works again.
    QThread::msleep(1700);
    EXPECT_EQ(login("pw"), QByteArray("ACK\r\n"));
}

TEST_F(HostilePeersTest, LoginsWithoutPasswordAreWarnedOfAtStart) {
    settings.TcpPassword.clear();
    // Both settings are made before StartServer(), because the warnings are given as the server
    // starts.
    settings.UsersWithoutPassword = {"fwd"};
    StartServer();
    EXPECT_TRUE(WaitForStatus("tcpuser is set without tcppsw"));
    EXPECT_TRUE(WaitForStatus("TCP2FTP entry of user fwd has no password"));
    // The display alone would lose the warning when the program ends, so it has to be in the log
    // file too.
    QFile file(CollectorLogFileName());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray log = file.readAll();
    EXPECT_TRUE(log.contains("tcpuser is set without tcppsw")) << log.toStdString();
}
