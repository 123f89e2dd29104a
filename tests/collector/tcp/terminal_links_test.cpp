// Terminal links and tunnels: the waiting texts, the join of a terminal with its logger's
// next call, the relays with their send sizes and flush times, tunnel pairing, the idle
// close, the duration file, and either side dropping.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include "collector/transports/tcp/logger_connection.h"
#include "collector/transports/tcp/tunnel_list.h"
#include "tests/support/logger_server.h"

using qorv::testing::LoggerServerTest;
using qorv::testing::ScriptedLogger;
using qorv::testing::kTransferAccepted;

namespace {

// Fixture for terminals and tunnels. It sets the user and the tunnel token but starts no server,
// because one test replaces the token and two change the idle time first.
class TerminalLinkTest : public LoggerServerTest {
protected:
    void SetUp() override {
        LoggerServerTest::SetUp();
        settings.TcpUser = "logger";
        settings.TcpPassword = "pw";
        settings.TunnelToken = "tok";
    }

    // A terminal that asks for logger 1234 with command 2 and reads the acknowledgement.
    void ConnectTerminal(ScriptedLogger& terminal) {
        // The acknowledgement only says that the request was taken. Whether the terminal is
        // already entered at the station is a separate question, which TerminalRegistered answers.
        ConnectLogger(terminal);
        terminal.Send("MODULE=T&SN=1234&USR=logger&PSW=pw&CMD=2\r\n");
        EXPECT_EQ(terminal.ReadUntil("\r\n"), QByteArray("ACK+TLA\r\n"));
    }
    // Logger 1234 uploads (AES-framed when `aes`) and reads the acknowledgement; returns
    // its key text.
    QString LoggerCalls(ScriptedLogger& logger, bool aes, const QByteArray& expectedReply) {
        const quint32 challenge = ConnectLogger(logger);
        const QString key = aes ? ScriptedLogger::AesKeyText("pw", challenge) : QString();
        // The expected reply is left to the caller. The line is sent plain in either case, and
        // `aes` decides only how the data and the reply travel.
        logger.Send(
            QStringLiteral("MODULE=QORV&NAME=Site&SN=1234&USR=logger&PSW=%1&INT=600&V=2&AES=%2&SIZE=2\r\n")
                .arg(ScriptedLogger::Md5Proof("pw", challenge))
                .arg(aes ? 1 : 0)
                .toLatin1());
        if (aes) {
            logger.SendFramed("ok", key);
            EXPECT_EQ(logger.ReadFramedUntil("\r\n", key), expectedReply);
        } else {
            logger.Send("ok");
            EXPECT_EQ(logger.ReadUntil("\r\n"), expectedReply);
        }
        return key;
    }
    // The terminal's wait registered in the station entry.
    bool TerminalRegistered(TStationLink* station) {
        QElapsedTimer clock;
        clock.start();
        // Polls for up to a minute. A logger that called before the terminal was entered would
        // find nobody waiting. The pause is outside WithLinks, so the server can get at the entry
        // in between.
        while (clock.elapsed() < 60000) {
            bool registered = false;
            stations.WithLinks([&](TStationLinks&) { registered = station->TerminalSocket != nullptr; });
            if (registered) {
                return true;
            }
            QThread::msleep(5);
        }
        return false;
    }
    bool TunnelWaits() {
        QElapsedTimer clock;
        clock.start();
        while (server->Tunnels()->Count() == 0 && clock.elapsed() < 60000) {
            QThread::msleep(5);
        }
        // Exactly one is required, so an entry left over from an earlier tunnel would fail here.
        return server->Tunnels()->Count() == 1;
    }
    bool AllConversationsEnded() {
        QElapsedTimer clock;
        clock.start();
        // Closing a socket does not end the collector's conversation at once, so the count is
        // polled until it reaches 0 or a minute has passed.
        while (harness.connections->Running() > 0 && clock.elapsed() < 60000) {
            QThread::msleep(5);
        }
        return harness.connections->Running() == 0;
    }

    // The sizes of the sends in a stream of AES blocks: every send is framed on its own
    // and ends with a block of fewer than 15 bytes.
    static QList<int> SendSizes(const QByteArray& wire, const QString& key) {
        QList<int> sizes;
        int size = 0;
        qsizetype before = 0;
        // Each pass deframes one block more than the last, and the growth in length is that
        // block's own byte count. A send of 1029 bytes is 68 blocks of 15 and one of 9, so the 9
        // closes it. Blocks after the last short one are not reported.
        for (qsizetype blocks = 1; blocks * 16 <= wire.size(); ++blocks) {
            QByteArray data;
            EXPECT_TRUE(ScriptedLogger::Deframe(wire.left(blocks * 16), key, data));
            const qsizetype count = data.size() - before;
            before = data.size();
            size += static_cast<int>(count);
            if (count < 15) {
                sizes << size;
                size = 0;
            }
        }
        return sizes;
    }
};

TEST(TerminalWaitMessageTest, DaysAndTimeToTheCall) {
    // The argument is in days: 1.25 is one day and a quarter of 24 hours, so 06:00:00. Zero still
    // counts as expected, and a negative value gives the overdue text with its sign dropped.
    EXPECT_EQ(TerminalWaitMessage(1.25, "1234"), "\fLINK_EXPECTED_IN: 1d+06:00:00, SN=1234\r\n");
    EXPECT_EQ(TerminalWaitMessage(0, "7"), "\fLINK_EXPECTED_IN: 0d+00:00:00, SN=7\r\n");
    EXPECT_EQ(TerminalWaitMessage(-2.5, "7"), "\fLINK_OVERDUE_BY: 2d+12:00:00, SN=7\r\n");
}

TEST_F(TerminalLinkTest, AWaitingTerminalHearsWhenTheLoggerIsDueAndASecondOneIsBusy) {
    StartServer();
    TStationLink* station = AddStation("1234");
    // NextCall is a time in days, so adding 1.25 makes the logger due in one day and six hours.
    stations.WithLinks([&](TStationLinks&) { station->NextCall = Now() + 1.25; });
    ScriptedLogger first;
    ConnectTerminal(first);
    EXPECT_EQ(first.ReadUntil("\r\n"), "\fLINK_EXPECTED_IN: 1d+06:00:00, SN=1234\r\n");
    {
        ScriptedLogger second;
        ConnectTerminal(second);
        // The second terminal is acknowledged like the first and hears only afterwards that the
        // logger is taken. The text is repeated while it waits.
        EXPECT_EQ(second.ReadUntil("\r\n"), "\fLINK_BUSY: SN=1234\r\n");
        EXPECT_EQ(second.ReadUntil("\r\n"), "\fLINK_BUSY: SN=1234\r\n");
        first.Close();
        // Once the first has gone the second takes the logger over.
        QByteArray line;
        // More busy lines may come before the collector notices that the first terminal has gone,
        // so up to 20 lines are read.
        for (int i = 0; i < 20 && !line.contains("EXPECTED_IN"); ++i) {
            line = second.ReadUntil("\r\n");
        }
        EXPECT_TRUE(line.contains("LINK_EXPECTED_IN")) << line.toStdString();
    }
    EXPECT_TRUE(AllConversationsEnded());
}

TEST_F(TerminalLinkTest, TheLoggersNextCallIsRelayedBothWays) {
    StartServer();
    TStationLink* station = AddStation("1234");
    ScriptedLogger terminal;
    ConnectTerminal(terminal);
    // The logger may call only once the terminal is registered; otherwise it would not be joined
    // to it.
    ASSERT_TRUE(TerminalRegistered(station));
    ScriptedLogger logger;
    const QString key = LoggerCalls(logger, true, "ACK+TLR\r\n");
    // The waiting text may have come before this, so only the end of what was read is compared.
    EXPECT_TRUE(terminal.ReadUntil("LINK_ESTABLISHED: SN=1234\r\n")
                    .endsWith("ACK+TLE\r\n\fLINK_ESTABLISHED: SN=1234\r\n"));

    // The terminal's side announces itself with a carriage return, then 3000 bytes that
    // come at once go out in sends of at most 1029.
    QByteArray input;
    for (int i = 0; i < 3000; ++i) {
        input.append(static_cast<char>('A' + i % 26));
    }
    // Sent in one piece so that the sizes below come from the relay's own limit: 3000 is 1029 +
    // 1029 + 942.
    terminal.Send(input);
    // At 15 bytes a block, the carriage return takes 1 block, 1029 bytes take 69 (68 full and one
    // of 9) and 942 bytes take 63 (62 full and one of 12).
    const QByteArray wire = logger.ReadCount((1 + 69 + 69 + 63) * 16);
    EXPECT_EQ(SendSizes(wire, key), QList<int>({1, 1029, 1029, 942}));
    // Bursts further apart than the flush time go out on their own.
    terminal.Send("ab");
    // Reading the first burst before sending the second keeps the two from being joined into one
    // send.
    EXPECT_EQ(SendSizes(logger.ReadCount(16), key), QList<int>({2}));
    terminal.Send("cd");
    EXPECT_EQ(SendSizes(logger.ReadCount(16), key), QList<int>({2}));

    // The logger's side is framed and the terminal's is plain, so the relay removes the framing on
    // the way.
    logger.SendFramed("from the logger", key);
    EXPECT_EQ(terminal.ReadUntil("logger"), "from the logger");
    logger.Close();
    bool closed = false;
    // The terminal is told about the break before its own connection is closed.
    EXPECT_EQ(terminal.ReadToEnd(5000, &closed), "\fLINK_BROKEN: SN=1234\r\n");
    EXPECT_TRUE(closed);
    EXPECT_TRUE(AllConversationsEnded());
    stations.WithLinks([&](TStationLinks&) {
        // Both sockets are cleared from the station entry once the link is over.
        EXPECT_FALSE(station->TerminalSocket);
        EXPECT_FALSE(station->LoggerSocket);
    });
}

TEST_F(TerminalLinkTest, APendingFileGoesFirstThenTheLinkFollows) {
    StartServer();
    TStationLink* station = AddStation("1234");
    QFile staged(QDir(settings.ConfigTransferDirectory).filePath("logger_1234.cfg"));
    ASSERT_TRUE(staged.open(QIODevice::WriteOnly));
    staged.write("cfg");
    // Closing writes the content to disk before the name is entered at the station.
    staged.close();
    stations.WithLinks([&](TStationLinks&) { station->PendingFile = "logger_1234.cfg"; });
    ScriptedLogger terminal;
    ConnectTerminal(terminal);
    ASSERT_TRUE(TerminalRegistered(station));
    ScriptedLogger logger;
    // The acknowledgement is the same whether a file or a terminal is waiting. What follows it
    // tells the logger which comes first.
    LoggerCalls(logger, false, "ACK+TLR\r\n");
    EXPECT_EQ(logger.ReadCount(3), QByteArray("\x01\xA3\x04", 3));
    logger.Send(kTransferAccepted);
    EXPECT_EQ(logger.ReadUntil("\r\n"), "FILENAME=config.cfg&FILESIZE=3\r\n");
    EXPECT_EQ(logger.ReadCount(3), "cfg");
    logger.Send(kTransferAccepted);
    // This carriage return is the first byte of the link. It comes after the final answer, so no
    // terminal bytes can mix with the file.
    EXPECT_EQ(logger.ReadCount(1), "\r");  // only now is it linked
    EXPECT_TRUE(
        terminal.ReadUntil("LINK_ESTABLISHED: SN=1234\r\n").endsWith("LINK_ESTABLISHED: SN=1234\r\n"));
    terminal.Send("x");
    EXPECT_TRUE(logger.ReadUntil("x").endsWith("x"));
    // The terminal drops: the logger's connection is ended too.
    terminal.Close();
    bool closed = false;
    logger.ReadToEnd(5000, &closed);
    EXPECT_TRUE(closed);
    EXPECT_TRUE(AllConversationsEnded());
}

TEST_F(TerminalLinkTest, ATunnelPairsRelaysBothWaysAndClosesWhenIdle) {
    settings.TunnelToken = "xyTz";  // "yT": a duration file is written
    // Short, so the idle close comes soon after the last bytes and the whole link lasts less than
    // a second.
    settings.Timeouts.RelayIdleMs = 400;
    StartServer();
    ScriptedLogger tunnelServer;
    ConnectLogger(tunnelServer);
    // The side with CMD=17 gives the token and no user or password. SID=s1 is the same on both
    // sides of the tunnel.
    tunnelServer.Send("MODULE=T&SN=1234&TOKEN=xyTz&SID=s1&CMD=17\r\n");
    EXPECT_EQ(tunnelServer.ReadUntil("\r\n"), "ACK+TLA\r\n");
    // The logger's call needs a waiting partner, so the tunnel must be listed first.
    ASSERT_TRUE(TunnelWaits());
    EXPECT_TRUE(WaitForStatus("A terminal is waiting for a tunnel with data logger S/N: 1234"));
    ScriptedLogger logger;
    ConnectLogger(logger);
    // The logger's side has neither token nor password, only the serial number and the session.
    // Its TS goes into the name of the duration file.
    logger.Send("MODULE=QORV&SN=1234&SID=s1&CMD=18&TS=240101_120000.000\r\n");
    EXPECT_EQ(logger.ReadUntil("\r\n"), "ACK+TLR\r\n");
    logger.Send("ping");
    EXPECT_EQ(tunnelServer.ReadUntil("ping"), "ping");
    tunnelServer.Send("pong");
    EXPECT_EQ(logger.ReadUntil("pong"), "pong");
    // Then nothing: both sides are closed after the idle time.
    bool closed = false;
    EXPECT_EQ(logger.ReadToEnd(5000, &closed), QByteArray());
    EXPECT_TRUE(closed);
    EXPECT_EQ(tunnelServer.ReadToEnd(5000, &closed), QByteArray());
    EXPECT_TRUE(closed);
    // The time is given in whole seconds, so a link of well under a second reads as 0. The
    // duration file keeps the fraction, hence "0." below.
    EXPECT_TRUE(WaitForStatus("Secure tunnel with data logger S/N: 1234 finished after 0 seconds"));
    EXPECT_TRUE(AllConversationsEnded());
    EXPECT_EQ(server->Tunnels()->Count(), 0);
    // The station name part of the file name is "TLR_" and the serial number, followed by the
    // serial number itself and the logger's stamp.
    const QByteArray duration = ImportFile("QORV_TLR_1234_1234_240101_120000.000.txt");
    EXPECT_TRUE(duration.startsWith("L;TLR-DURATION;Tunnel link duration;sec\r\nD;"))
        << duration.toStdString();
    EXPECT_TRUE(duration.contains(";TLR-DURATION;0.")) << duration.toStdString();
}

TEST_F(TerminalLinkTest, EitherSideOfATunnelMayDrop) {
    // Long enough that the close seen below comes from the drop and not from the idle time.
    settings.Timeouts.RelayIdleMs = 5000;
    StartServer();
    // Both rounds use the same serial number and session on one server, so the first tunnel must
    // be gone completely before the second begins. The two checks at the end of the round make
    // sure of that.
    for (const bool loggerDrops : {true, false}) {
        SCOPED_TRACE(loggerDrops);
        ScriptedLogger tunnelServer;
        ConnectLogger(tunnelServer);
        tunnelServer.Send("MODULE=T&SN=1234&TOKEN=tok&SID=s1&CMD=17\r\n");
        EXPECT_EQ(tunnelServer.ReadUntil("\r\n"), "ACK+TLA\r\n");
        ASSERT_TRUE(TunnelWaits());
        ScriptedLogger logger;
        ConnectLogger(logger);
        logger.Send("MODULE=QORV&SN=1234&SID=s1&CMD=18\r\n");
        EXPECT_EQ(logger.ReadUntil("\r\n"), "ACK+TLR\r\n");
        // The side that stays must see its connection closed, although it did nothing itself.
        ScriptedLogger& stays = loggerDrops ? tunnelServer : logger;
        (loggerDrops ? logger : tunnelServer).Close();
        bool closed = false;
        stays.ReadToEnd(5000, &closed);
        EXPECT_TRUE(closed);
        EXPECT_TRUE(AllConversationsEnded());
        EXPECT_EQ(server->Tunnels()->Count(), 0);
    }
}

}  // namespace
