// The e-mail collector against servers that refuse, lie, stall or flood: every pass
// ends in bounded time with a failure, and no mail is lost.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <atomic>
#include <thread>

#include "collector/core/point_queue.h"
#include "collector/transports/mail/pop_thread.h"
#include "tests/collector/mail/mail_fixture.h"

namespace {

using qorv::testing::Mail;

// A listening socket on a free loopback port; the kernel completes connections to it
// whether or not anyone accepts them.
class Listener {
public:
    // The port is left at 0, so the kernel picks a free one and parallel test runs do not collide;
    // getsockname then reads back which one it was.
    Listener() {
        socket_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(socket_, 4);
        // Passed by address: getsockname reads the buffer size from it and writes the real address
        // length back.
        socklen_t length = sizeof address;
        ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
    }
    ~Listener() { ::close(socket_); }
    int Socket() const { return socket_; }
    quint16 Port() const { return port_; }

private:
    int socket_ = -1;
    quint16 port_ = 0;
};

// A POP3 peer that logs anyone in, lists one message of 10 bytes and then sends that
// message without end (until the client goes, or 64 MiB, or 20 s).
class FloodingPeer {
public:
    // The thread starts in the constructor body, not in the initializer list, because Serve uses
    // stop_ and sent_, which are declared after thread_ and must be constructed first.
    FloodingPeer() {
        thread_ = std::thread([this] { Serve(); });
    }
    // The order matters: the flag ends the loops in Serve, and the shutdown wakes an accept that
    // no client ever answered. Without it the join could wait forever. The listening socket itself
    // is closed only after the join, when the members are destroyed.
    ~FloodingPeer() {
        stop_ = true;
        ::shutdown(listener_.Socket(), SHUT_RDWR);
        thread_.join();
    }
    quint16 Port() const { return listener_.Port(); }
    // Counts all bytes handed to the socket, the short replies included, and may be read while the
    // peer is still sending.
    qint64 BytesSent() const { return sent_; }

private:
    // Serves a single client, on the peer's own thread.
    void Serve() {
        const int client = ::accept(listener_.Socket(), nullptr, nullptr);
        if (client < 0) {
            return;
        }
        // One second for each receive and send, so a quiet or stuck client cannot keep the loops
        // from looking at stop_ and the clock.
        timeval timeout{1, 0};
        ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        ::setsockopt(client, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
        Send(client, "+OK ready\r\n");
        QElapsedTimer clock;
        clock.start();
        QByteArray pending;
        while (!stop_ && clock.elapsed() < 20000) {
            char buffer[512];
            const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
            if (got == 0) {
                break;
            }
            // A receive that timed out also ends here; the loop condition is then checked again.
            if (got < 0) {
                continue;
            }
            pending.append(buffer, got);
            qsizetype end;
            // One receive may bring part of a command or several at once, so only complete lines
            // are taken and the rest waits in pending.
            while ((end = pending.indexOf("\r\n")) >= 0) {
                const QByteArray command = pending.left(end).toUpper();
                pending.remove(0, end + 2);
                if (command.startsWith("LIST")) {
                    Send(client, "+OK\r\n1 10\r\n.\r\n");
                } else if (command.startsWith("RETR")) {
                    Send(client, "+OK\r\n");
                    // No line starts with a dot, so the client never sees the end of the message.
                    // The flood stops at the first send that fails or is cut short, which is how a
                    // client that has gone is noticed.
                    const QByteArray line(1000, 'x');
                    while (!stop_ && sent_ < 64 * 1024 * 1024 && clock.elapsed() < 20000 &&
                           Send(client, line + "\r\n")) {
                    }
                } else if (command.startsWith("CAPA")) {
                    Send(client, "-ERR\r\n");
                } else {
                    Send(client, "+OK\r\n");
                }
            }
        }
        ::close(client);
    }
    // True only when every byte was taken, but a partial send still counts in sent_. MSG_NOSIGNAL
    // turns a write to a closed connection into an error; without it SIGPIPE would end the whole
    // test program.
    bool Send(int client, const QByteArray& bytes) {
        const ssize_t sent = ::send(client, bytes.constData(), bytes.size(), MSG_NOSIGNAL);
        if (sent > 0) {
            sent_ += sent;
        }
        return sent == bytes.size();
    }

    Listener listener_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<qint64> sent_{0};
};

// Each test builds a TPopThread and calls Pass directly, so the result and ErrorText can be
// checked as soon as the call returns.
class PopHostilePeersTest : public qorv::testing::MailTest {
protected:
    void SetUp() override {
        MailTest::SetUp();
        QDir().mkpath(ImportFolder());
    }
    // Settings that work against the fixture's own server; each test then spoils or tightens one
    // part. The server's certificate is given as the CA file so that TLS connections to it can
    // succeed, and the short timeouts keep failing passes quick.
    TPopThreadSetup Setup(quint16 port, bool tls) {
        TPopThreadSetup setup;
        setup.Host = QStringLiteral("127.0.0.1:%1").arg(port);
        setup.UseTls = tls;
        setup.Client.CaFile = server_->CertificateFile();
        setup.Client.ConnectTimeoutMs = 2000;
        setup.Client.ReadTimeoutMs = 1000;
        setup.User = "logger";
        setup.Password = "secret";
        setup.Shared = false;
        setup.PointQueue = &queue_;
        setup.ImportDirectory = ImportFolder();
        return setup;
    }
    // The thread setup holds a pointer to this queue, so it must outlive the threads, which are
    // locals of the tests.
    TPointQueue queue_;
};

TEST_F(PopHostilePeersTest, RefusedLoginAndUntrustedCertificateFailThePass) {
    server_->Deliver(Mail("Harbour", "T;1;"));
    {
        TPopThreadSetup setup = Setup(server_->PlainPort(), false);
        setup.Password = "wrong";
        // The server answers a failed login after a pause of its own, and the login
        // counts as part of the connection.
        setup.Client.ConnectTimeoutMs = 5000;
        setup.Client.ReadTimeoutMs = 5000;
        TPopThread thread(std::move(setup), false);
        EXPECT_FALSE(thread.Pass());
        EXPECT_TRUE(thread.ErrorText.startsWith("e-Mail Collector exception: "))
            << thread.ErrorText.toStdString();
        EXPECT_TRUE(thread.ErrorText.endsWith("!"));
        // The server's own reason, not only that the login failed.
        EXPECT_TRUE(thread.ErrorText.contains(": -ERR ")) << thread.ErrorText.toStdString();
    }
    {
        // The test certificate is not among the system's trusted roots.
        TPopThreadSetup setup = Setup(server_->TlsPort(), true);
        setup.Client.CaFile.clear();
        TPopThread thread(std::move(setup), false);
        EXPECT_FALSE(thread.Pass());
        EXPECT_TRUE(thread.ErrorText.contains("certificate", Qt::CaseInsensitive) ||
                    thread.ErrorText.contains("SSL", Qt::CaseInsensitive))
            << thread.ErrorText.toStdString();
    }
    // Checked after both failures: the mail is still on the server and nothing was written to the
    // import folder.
    EXPECT_EQ(server_->Messages().size(), 1);
    EXPECT_TRUE(ImportFiles().isEmpty());
}

TEST_F(PopHostilePeersTest, ASilentServerTimesOut) {
    // The kernel completes the connection, so connecting succeeds and it is the greeting that
    // never comes.
    Listener silent;
    TPopThread thread(Setup(silent.Port(), false), false);
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(thread.Pass());
    // Far above the configured 2000 ms and 1000 ms, to allow for a slow machine while still
    // catching a pass that hangs.
    EXPECT_LT(clock.elapsed(), 15000);
    EXPECT_TRUE(thread.ErrorText.startsWith("e-Mail Collector exception: "))
        << thread.ErrorText.toStdString();
}

TEST_F(PopHostilePeersTest, AnEndlessMessageIsCutOffAtTheSizeLimit) {
    FloodingPeer peer;
    TPopThreadSetup setup = Setup(peer.Port(), false);
    // The peer lists the message with 10 bytes, far below this limit, so only counting the bytes
    // that really arrive can stop the transfer.
    setup.Client.MessageSizeLimit = 100 * 1000;
    TPopThread thread(std::move(setup), false);
    EXPECT_FALSE(thread.Pass());
    EXPECT_TRUE(thread.ErrorText.contains("larger than")) << thread.ErrorText.toStdString();
    // More than the limit of 100000 bytes, because the peer also counts what socket buffers took
    // in before the client hung up, yet well below the 64 MiB it would send to a client that keeps
    // reading.
    EXPECT_LT(peer.BytesSent(), 16 * 1024 * 1024);
    EXPECT_EQ(queue_.BatchCount(), 0);
}

TEST_F(PopHostilePeersTest, AMessageOverTheSizeLimitStaysAndTheOthersAreHandled) {
    // The body alone is twice the limit set below, and this mail is delivered ahead of the small
    // one that must still be handled.
    server_->Deliver(Mail("Harbour", QByteArray(20000, 'x')));
    server_->Deliver(Mail("Quay", "T;1;"));
    TPopThreadSetup setup = Setup(server_->TlsPort(), true);
    setup.Client.MessageSizeLimit = 10000;
    TPopThread thread(std::move(setup), false);
    // Reported, so that someone looks at it, but the mailbox does not stall behind it.
    EXPECT_FALSE(thread.Pass());
    EXPECT_TRUE(thread.ErrorText.contains("stays on the server")) << thread.ErrorText.toStdString();
    // One mail left means that the small one was deleted; the next line needs this entry to exist.
    ASSERT_EQ(server_->Messages().size(), 1);
    EXPECT_TRUE(server_->Messages()[0].contains("Subject: Harbour"));
    EXPECT_EQ(ImportFiles(), QStringList{"ZELVO-410_Quay_Quay_240115_103000.txt"});
}

}  // namespace
