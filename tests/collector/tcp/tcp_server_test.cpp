/*
 * Tests the TCP listener at its edges: announcing its port, finding the port taken, numbering
 * connections, refusing those over the limit and stopping while conversations wait. These tests
 * run the server alone on the logger fixture, changing its settings before the start and reading
 * its status lines, error lines and count of running connections. The last test builds the
 * collector core from an ini file instead. It follows one upload from the socket to the import
 * file, then shuts the core down and looks for the call in the stations file.
 */
#include "collector/transports/tcp/tcp_server.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QElapsedTimer>

#include "collector/core/collector_core.h"
#include "collector/core/worker_thread.h"
#include "tests/collector/collector_fixture.h"
#include "tests/support/logger_server.h"

using qorv::testing::FreeTcpPort;
using qorv::testing::LoggerServerTest;
using qorv::testing::ScriptedLogger;

namespace {

// Holds a TCP port on every IPv4 address, as another program would.
int OccupyPort(quint16 port) {
    // Returns the listening socket, which the caller has to close, or -1 with nothing left open.
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(port);
    if (::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(socket, 4) != 0) {
        ::close(socket);
        return -1;
    }
    return socket;
}

using TcpServerTest = LoggerServerTest;

}  // namespace

TEST_F(TcpServerTest, ListensAndSaysSo) {
    const quint16 port = FreeTcpPort();
    StartServer(port);
    ASSERT_TRUE(server->Listening());
    EXPECT_EQ(server->BoundPort(), port);
    // last() needs at least one line, so the count is asserted first. The line begins with more
    // than this text, so only its end is compared.
    ASSERT_GE(status.Count(), 1);
    EXPECT_TRUE(
        status.Lines().last().endsWith(QStringLiteral(" TCPServer is listening at socket: %1").arg(port)));
    EXPECT_EQ(errors.Count(), 0);
}

TEST_F(TcpServerTest, PortInUseGivesTheBindErrorAndNoListener) {
    const quint16 port = FreeTcpPort();
    const int other = OccupyPort(port);
    ASSERT_GE(other, 0);
    StartServer(port);
    EXPECT_FALSE(server->Listening());
    // When the IPv4 port cannot be bound, IPv6 stays off too, and there is one error line rather
    // than two.
    EXPECT_FALSE(server->ListeningIPv6());
    ASSERT_EQ(errors.Count(), 1);
    EXPECT_TRUE(errors.Lines()[0].endsWith(
        QStringLiteral(" TCPServer failed to bind socket: %1, error:%2").arg(port).arg(EADDRINUSE)));
    ::close(other);
}

TEST_F(TcpServerTest, ConnectionNumbersCountPerListener) {
    StartServer();
    const auto numberOf = [this](bool ipv6) {
        ScriptedLogger logger;
        if (!logger.Connect(Port(), ipv6)) {
            return -1;
        }
        const auto challenge = logger.ReadChallenge();
        // Bits 8 to 15 of the challenge carry the connection number. A value of -1 means no
        // connection or no challenge, which no real number can be.
        return challenge ? static_cast<int>((*challenge >> 8) & 0xFF) : -1;
    };
    const int first = numberOf(false);
    ASSERT_GE(first, 0);
    // The number is one byte and wraps, hence the mask: after 255 comes 0.
    EXPECT_EQ(numberOf(false), (first + 1) & 0xFF);
    if (!server->ListeningIPv6()) {
        GTEST_SKIP() << "no IPv6 on this system";
    }
    const int firstIPv6 = numberOf(true);
    ASSERT_GE(firstIPv6, 0);
    EXPECT_EQ(numberOf(true), (firstIPv6 + 1) & 0xFF);
    EXPECT_EQ(numberOf(false), (first + 2) & 0xFF);  // the IPv4 sequence goes on unaffected
}

TEST_F(TcpServerTest, ConnectionsBeyondTheLimitAreClosedAtOnce) {
    settings.MaxConnections = 2;
    StartServer();
    ScriptedLogger first, second, third;
    ConnectLogger(first);
    ConnectLogger(second);
    // The TCP connect itself succeeds. The refusal shows as a close before any challenge is sent.
    ASSERT_TRUE(third.Connect(Port()));
    bool closed = false;
    EXPECT_EQ(third.ReadToEnd(2000, &closed), QByteArray());
    EXPECT_TRUE(closed);
    EXPECT_TRUE(WaitForStatus(QStringLiteral("TCPServer refuses connections: 2 are open")));

    // Once one ends, a new connection is served again.
    first.Close();
    second.Close();
    QElapsedTimer clock;
    clock.start();
    // The collector notices the closed sockets in its own time, and until then the old
    // conversations still run. The 60 seconds are only a ceiling for a slow machine.
    while (harness.connections->Running() > 0 && clock.elapsed() < 60000) {
        QThread::msleep(10);
    }
    ScriptedLogger fourth;
    ConnectLogger(fourth);
}

TEST_F(TcpServerTest, ShutdownEndsWaitingConversations) {
    settings.Timeouts.FirstBytesMs = 60000;  // the conversations would wait a minute
    StartServer();
    ScriptedLogger a, b;
    ConnectLogger(a);
    ConnectLogger(b);
    EXPECT_EQ(harness.connections->Running(), 2);
    QElapsedTimer clock;
    clock.start();
    StopServer();
    // Far below the 60 seconds set above, so it is the stop that ended the conversations and not
    // their timeout.
    EXPECT_LT(clock.elapsed(), 10000);
    bool closed = false;
    a.ReadToEnd(2000, &closed);
    EXPECT_TRUE(closed);
}

namespace {

using CollectorTcpServer = qorv::testing::CollectorTest;

}  // namespace

TEST_F(CollectorTcpServer, StartsFromTheSettingsAndServesUploads) {
    const quint16 port = FreeTcpPort();
    const QString importDir = InProgramFolder("in");
    WriteIni(QStringLiteral("[SETTINGS]\ntcp=%1\ntcpuser=logger\ntcppsw=pw\nimportdir=%2\n"
                            "tcpmaxconnections=5\n")
                 .arg(port)
                 .arg(importDir)
                 .toUtf8());
    TCollectorCore::Options options;
    // Quit and Restart do nothing here, so a request from the core cannot end or restart the test
    // process.
    options.Quit = [](int) {};
    options.Restart = [](const QString&) {};
    options.Factories.Create[TCollectorCore::TcpServer] =
        DefaultCollectorWorkers().Create[TCollectorCore::TcpServer];
    TCollectorCore core(options);
    core.FormCreate();
    ASSERT_NE(core.Thread(TCollectorCore::TcpServer), nullptr);
    // A thread object does not yet mean an open port, so the test waits for the listener before it
    // connects.
    ASSERT_TRUE(qorv::testing::TcpServerListens(core, port));

    ScriptedLogger logger;
    ASSERT_TRUE(logger.Connect(port));
    ASSERT_TRUE(logger.ReadChallenge());
    // INT=600 has the call recorded, which the check of the stations file after shutdown needs.
    logger.Send("MODULE=QORV&NAME=Site&SN=1234&USR=logger&PSW=pw&INT=600&SIZE=2&TS=240101_120000.000\r\nok");
    EXPECT_EQ(logger.ReadUntil("\r\n"), QByteArray("ACK\r\n"));
    EXPECT_EQ(ReadFile(importDir + "/QORV_Site_1234_240101_120000.000.txt"), QByteArray("ok"));
    logger.Close();

    // The call is remembered in the stations file at shutdown.
    EXPECT_TRUE(core.FormDestroy());
    EXPECT_TRUE(ReadFile(InProgramFolder(CollectorProgramName() + ".lst")).startsWith("\"1234\";"));
}
