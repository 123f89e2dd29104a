// Logins over TCP: who is accepted, the refusal, terminal users.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include "collector/transports/tcp/tunnel_list.h"
#include "tests/support/logger_server.h"

using qorv::testing::LoggerServerTest;
using qorv::testing::ScriptedLogger;

namespace {

using LoggerSessionTest = LoggerServerTest;

// One row of the acceptance table: the collector's settings, the login the logger sends, and the
// expected reply. An empty reply means that the connection is closed without a word.
struct AcceptanceCase {
    const char* name;
    const char* tcpUser;
    const char* tcpPassword;
    const char* token;
    bool tunnelWaits;      // a tunnel server waits for SN 42 with SID s1
    const char* password;  // "<md5>" sends the digest form in lower case
    const char* rest;      // more keys of the line
    const char* reply;
};

}  // namespace

// With CMD=3 an accepted login ends in silence and a refused one in an error line, so the reply
// alone shows the decision. The line sends LOGGER while the setting says logger, which also checks
// that case is ignored.
TEST_F(LoggerSessionTest, AcceptanceTable) {
    const AcceptanceCase cases[] = {
        {"plain password", "logger", "pw", "", false, "pw", "CMD=3", ""},
        {"md5 in lower case", "logger", "pw", "", false, "<md5>", "CMD=3", ""},
        {"wrong password", "logger", "pw", "", false, "nope", "CMD=3", "ERROR: Invalid credentials\r\n"},
        {"empty settings accept nobody", "", "", "", false, "", "CMD=3", "ERROR: Invalid credentials\r\n"},
        {"tunnel token", "", "", "tok", false, "", "CMD=17&TOKEN=tok&SID=s1", "ACK+TLA\r\n"},
        {"wrong tunnel token", "", "", "tok", false, "", "CMD=17&TOKEN=bad",
         "ERROR: Invalid tunnel token\r\n"},
        {"join of a waiting tunnel", "", "", "", true, "", "CMD=18&SID=s1", "ACK+TLR\r\n"},
        {"join without a waiting tunnel", "", "", "", false, "", "CMD=18&SID=s1",
         "ERROR: Invalid credentials\r\n"},
        {"join of another session", "", "", "", true, "", "CMD=18&SID=s2", "ERROR: Invalid credentials\r\n"},
    };
    for (const AcceptanceCase& c : cases) {
        SCOPED_TRACE(c.name);
        settings.TcpUser = QString::fromLatin1(c.tcpUser);
        settings.TcpPassword = QString::fromLatin1(c.tcpPassword);
        settings.TunnelToken = QString::fromLatin1(c.token);
        // The settings have to be in place before the server starts, so each row starts it anew.
        StartServer();
        // -1 marks an end that the test doesn't have to close.
        int tunnelServer[2] = {-1, -1};
        if (c.tunnelWaits) {
            ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, tunnelServer), 0);
            // Puts one end of a local socket pair into the list as the waiting tunnel server. The
            // test holds the other end open until the reply has been read. Serial number and SID
            // must both match for a join: s2 is refused although 42 is waiting.
            server->Tunnels()->AddTunnel(std::make_shared<TSocketHandle>(tunnelServer[0]),
                                         QStringLiteral("42"), QStringLiteral("s1"));
            tunnelServer[0] = -1;  // the handle closes it
        }
        ScriptedLogger logger;
        const quint32 challenge = ConnectLogger(logger);
        // The digest depends on the challenge, which is new for each connection, so it can't be
        // written into the table.
        const QString password = QLatin1String(c.password) == QLatin1String("<md5>")
                                     ? ScriptedLogger::Md5Proof(QStringLiteral("pw"), challenge)
                                     : QString::fromLatin1(c.password);
        logger.Send(QStringLiteral("MODULE=QORV&SN=42&USR=LOGGER&PSW=%1&%2\r\n")
                        .arg(password, QLatin1String(c.rest))
                        .toLatin1());
        if (QByteArray(c.reply).startsWith("ACK+TL")) {
            // A tunnel server waits for its logger, a joined logger is relayed: both stay.
            EXPECT_EQ(logger.ReadUntil("\r\n"), QByteArray(c.reply));
        } else {
            bool closed = false;
            EXPECT_EQ(logger.ReadToEnd(3000, &closed), QByteArray(c.reply));
            EXPECT_TRUE(closed);
        }
        for (int end : tunnelServer) {
            if (end >= 0) {
                ::close(end);
            }
        }
    }
}

TEST_F(LoggerSessionTest, RefusalIsShownAndTheInputDrained) {
    settings.TcpUser = "logger";
    settings.TcpPassword = "pw";
    StartServer();
    ScriptedLogger logger;
    ConnectLogger(logger);
    // The password is wrong; the logger goes on sending its data, which is drained.
    logger.Send("MODULE=QORV&NAME=Site&SN=7&USR=logger&PSW=bad&SIZE=4\r\ndata");
    // If a TCP socket is closed with unread input, the system sends a reset, and the reply may be
    // lost before the logger reads it. A clean end without a reset shows that the four data bytes
    // were read first.
    bool closed = false, reset = false;
    EXPECT_EQ(logger.ReadToEnd(3000, &closed, &reset), QByteArray("ERROR: Invalid credentials\r\n"));
    EXPECT_TRUE(closed);
    EXPECT_FALSE(reset);
    // The display names the logger as NAME(SN).
    EXPECT_TRUE(WaitForStatus(QStringLiteral("Site(7) supplied invalid credentials")));
    EXPECT_TRUE(ImportFiles().isEmpty());
}

TEST_F(LoggerSessionTest, LineWithoutSerialNumberEndsWithoutReply) {
    settings.TcpUser = "logger";
    StartServer();
    ScriptedLogger logger;
    ConnectLogger(logger);
    // The first bytes look like a DirectIP header, but this peer is no gateway.
    logger.Send(QByteArray::fromHex("01001f01001c") + "MODULE=QORV&USR=logger\r\n");
    bool closed = false;
    // Not even the refusal text is sent: without SN the connection just ends.
    EXPECT_EQ(logger.ReadToEnd(3000, &closed), QByteArray());
    EXPECT_TRUE(closed);
}

TEST_F(LoggerSessionTest, TerminalUserIsPromptedWithEchoAndStars) {
    settings.TcpUser = "op";
    settings.TcpPassword = "secret";
    StartServer();
    // The station must exist, or the dialogue would end in the "Station unknown" error of the next
    // test.
    AddStation(QStringLiteral("1234"));
    ScriptedLogger terminal;
    ConnectLogger(terminal);
    // Nothing typed: after the first-bytes and line waits the collector asks.
    EXPECT_EQ(terminal.ReadUntil(": ", 5000), QByteArray("\r\n\fLogger SN or Name: "));
    terminal.Send("1234\r");
    // The typed line is echoed with its terminator, then the next prompt starts with its own line
    // break. That is why two carriage returns stand in a row.
    EXPECT_EQ(terminal.ReadUntil("User: "), QByteArray("1234\r\r\nUser: "));
    terminal.Send("op\r");
    EXPECT_EQ(terminal.ReadUntil("Password: "), QByteArray("op\r\r\nPassword: "));
    terminal.Send("secret\r");
    // Six stars stand for the six characters of "secret", followed by the echoed terminator and
    // the reply.
    EXPECT_EQ(terminal.ReadUntil("\r\n"), QByteArray("******\rACK+TLA\r\n"));
}

TEST_F(LoggerSessionTest, TerminalAskingForAnUnknownLogger) {
    settings.TcpUser = "op";
    settings.TcpPassword = "secret";
    StartServer();
    ScriptedLogger terminal;
    ConnectLogger(terminal);
    // Typed at once, without waiting for the prompt. The unknown number isn't reported here: user
    // and password are still asked for, and the error comes after the login.
    terminal.Send("9999\r\n");
    terminal.ReadUntil("User: ");
    terminal.Send("op\r");
    terminal.ReadUntil("Password: ");
    terminal.Send("secret\r");
    EXPECT_EQ(terminal.ReadUntil("9999\r\n"), QByteArray("******\rERROR: Station unknown, SN=9999\r\n"));
}

namespace {

// How the logger proves its password: as plain text, as a digest, or as a digest with AES framing
// for the data that follows.
enum class ProofKind { Plain, Md5, Aes };

}  // namespace

TEST_F(LoggerSessionTest, AChangedPasswordReachesTheLoggerAtItsNextCall) {
    // One upload of "abc" by logger NP1 as the administrator with `password`, in the
    // case's form; the collector's reply (deframed for AES).
    const auto upload = [this](ProofKind kind, const QString& password) {
        ScriptedLogger logger;
        const quint32 challenge = ConnectLogger(logger);
        const QString proof =
            kind == ProofKind::Plain ? password : ScriptedLogger::Md5Proof(password, challenge);
        // Both values are filled in by one arg call, so a percent sign in the password would not
        // be taken for a place marker.
        logger.Send(QStringLiteral("MODULE=Zelvo-045&NAME=NP&SN=NP1&USR=administrator&PSW=%1&CMD=1&SIZE=3&"
                                   "INT=600&TS=240115_160000%2\r\n")
                        .arg(proof, kind == ProofKind::Aes ? QStringLiteral("&AES=1") : QString())
                        .toLatin1());
        if (kind != ProofKind::Aes) {
            logger.Send("abc");
            return logger.ReadUntil("\r\n");
        }
        const QString key = ScriptedLogger::AesKeyText(password, challenge);
        logger.SendFramed("abc", key);
        // A refusal goes out unframed; the acknowledgement is framed with the password's key.
        QByteArray wire = logger.ReadCount(16);
        // The refusal is longer than 16 bytes, so a full read of 16 is safe in either form and its
        // first bytes tell them apart.
        if (wire.startsWith("ERROR")) {
            return wire + logger.ReadUntil("\r\n");
        }
        QByteArray data;
        // Each round deframes the whole wire text so far and reads another block if the line isn't
        // complete. "ACK\r\n" fits into one block; "ACK+NEWPSW=NewPw-9\r\n" has 20 bytes and needs
        // two. The limit of four rounds ends the loop if no line end ever comes.
        for (int block = 0; block < 4 && ScriptedLogger::Deframe(wire, key, data) && !data.endsWith("\r\n");
             ++block) {
            wire += logger.ReadCount(16);
        }
        return data;
    };
    const struct {
        const char* name;
        ProofKind kind;
    } cases[] = {{"plain", ProofKind::Plain}, {"md5", ProofKind::Md5}, {"aes", ProofKind::Aes}};
    // The status lines of earlier cases remain in the display, so the expected number grows from
    // case to case.
    int handedOut = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        stations.WithLinks([](TStationLinks& links) {
            // Drops the station entry that NP1 got in the case before, with the password
            // remembered there.
            links.clear();
            auto user = std::make_unique<TStationLink>();  // a login of the USERS table
            user->User = "ADMINISTRATOR";
            user->Password = "OldPw-1";
            user->RootLocation = 2;
            links.push_back(std::move(user));
        });
        // The own login has another user name, so it can't be what accepts the administrator.
        settings.TcpUser = "lg";
        settings.TcpPassword = "Secret1";
        StartServer();

        // This first upload makes the collector remember "OldPw-1" for NP1. Without it the old
        // password would be refused as soon as the user's password changes.
        EXPECT_EQ(upload(c.kind, "OldPw-1"), QByteArray("ACK\r\n"));
        stations.WithLinks([](TStationLinks& links) { links[0]->Password = "NewPw-9"; });
        // With AES this reply is still framed with the key of the old password, the one the logger
        // knows at that moment.
        EXPECT_EQ(upload(c.kind, "OldPw-1"), QByteArray("ACK+NEWPSW=NewPw-9\r\n"));
        ++handedOut;
        EXPECT_EQ(upload(c.kind, "NewPw-9"), QByteArray("ACK\r\n"));
        // NP1 has logged in with the new password by now, and this replaced the remembered one.
        // The old password has lost its last support.
        EXPECT_EQ(upload(c.kind, "OldPw-1"), QByteArray("ERROR: Invalid credentials\r\n"));
        EXPECT_EQ(status.Lines().filter("NP(NP1) received a new password").size(), handedOut);
        // The display tells that a password was handed out but must not show it.
        EXPECT_TRUE(status.Lines().filter("NewPw-9").isEmpty());

        // The user is deleted: its loggers stop, also with the password they remember.
        stations.WithLinks([](TStationLinks& links) { links.erase(links.begin()); });
        EXPECT_EQ(upload(c.kind, "NewPw-9"), QByteArray("ERROR: Invalid credentials\r\n"));
        StopServer();
    }
}
