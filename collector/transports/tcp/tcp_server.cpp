/*
 * Listens for loggers on IPv4 and, if possible, on IPv6, and starts a conversation thread for each
 * accepted connection. The server's constructor builds the shared context, opens the listeners and
 * then starts its thread, whose Execute runs the IPv4 accept loop and hands the IPv6 socket to a
 * second thread. Both loops share the context and the connection list, and check the total and
 * per-address limits before they create a client. Shutting down stops the loops first and closes
 * their sockets afterwards.
 */
#include "collector/transports/tcp/tcp_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <QRandomGenerator>
#include <cerrno>

#include "collector/core/collector_core.h"
#include "collector/core/collector_files.h"
#include "collector/core/connection_threads.h"
#include "collector/core/curl_global.h"
#include "collector/core/worker_thread.h"
#include "collector/transports/tcp/ftp_forward.h"
#include "collector/transports/tcp/logger_connection.h"
#include "unattended/login_back_off.h"
#include "collector/transports/tcp/peer_address_limit.h"
#include "collector/transports/tcp/tunnel_list.h"
#include "collector/transports/tcp/upload_write_failures.h"
#include "platform/ini_file.h"
#include "unattended/status_display.h"

namespace {

// How often a waiting accept loop looks at its stop request.
constexpr int kAcceptPollMs = 250;
// A failing accept (no descriptors left, say) is retried after this pause, not at once.
constexpr unsigned long kAcceptRetryPauseMs = 100;

constexpr int kDefaultMaxConnections = 500;

void SetSendTimeout(int socket, int milliseconds) {
    // The time is split into seconds and microseconds: 2500 ms become 2 s and 500000 us.
    timeval timeout{};
    timeout.tv_sec = milliseconds / 1000;
    timeout.tv_usec = (milliseconds % 1000) * 1000;
    ::setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
}

}  // namespace

TAcceptLoop::TAcceptLoop(int listenSocket, int firstNumber, std::shared_ptr<const TLoggerContext> context,
                         TConnectionThreads& connections)
    : listenSocket_(listenSocket),
      number_(firstNumber),
      context_(std::move(context)),
      connections_(connections) {}

// Waits in short steps instead of blocking in accept, so that `stop` is asked again even when
// nobody connects.
void TAcceptLoop::Run(const std::function<bool()>& stop) {
    while (!stop()) {
        if (!WaitReadable(listenSocket_, kAcceptPollMs)) {
            connections_.Running();  // frees the threads that have ended meanwhile
            continue;
        }
        const int socket = ::accept4(listenSocket_, nullptr, nullptr, SOCK_CLOEXEC);
        if (socket < 0) {
            // An interrupted call or a connection dropped before it was accepted is tried again at
            // once. Other errors pause first, as they would otherwise spin the loop. A listener
            // that has been shut down ends up here too, until `stop` answers true.
            if (errno != EINTR && errno != ECONNABORTED && errno != EAGAIN) {
                QThread::msleep(kAcceptRetryPauseMs);
            }
            continue;
        }
        Serve(socket);
    }
}

// Owns the raw socket until TSocketHandle takes it, so each refusal before that closes it here. A
// number is used up even by a refused connection.
void TAcceptLoop::Serve(int socket) {
    const int number = number_++;
    if (connections_.Running() >= context_->Settings.MaxConnections) {
        ::close(socket);
        if (!limitShown_ && context_->StatusDisplay) {
            context_->StatusDisplay->InsertLineAndTrim(
                StatusLine(QStringLiteral("TCPServer refuses connections: %1 are open")
                               .arg(context_->Settings.MaxConnections)));
        }
        // One status line covers a whole run of refusals; the next connection that finds room in
        // the total resets the flag.
        limitShown_ = true;
        return;
    }
    limitShown_ = false;
    std::shared_ptr<void> slot;
    if (context_->AddressLimit) {
        const QString address = PeerAddressText(socket);
        bool firstRefusal = false;
        slot = context_->AddressLimit->Take(address, &firstRefusal);
        if (!slot) {
            ::close(socket);
            if (firstRefusal && context_->StatusDisplay) {
                context_->StatusDisplay->InsertLineAndTrim(
                    StatusLine(QStringLiteral("TCPServer refuses connections from %1: %2 are open")
                                   .arg(address)
                                   .arg(context_->Settings.MaxConnectionsPerAddress)));
            }
            return;
        }
    }
    SetSendTimeout(socket, context_->Settings.Timeouts.SendTimeoutMs);
    auto* client = new TTCPCollectorClient(std::make_shared<TSocketHandle>(socket), context_, number);
    // The slot has to be in place before Start: from then on the conversation runs on its own
    // thread, and the slot must last as long as the client does.
    client->AddressSlot = std::move(slot);
    connections_.Start(client, client->Waker());
}

TTCPCollectorServer6::TTCPCollectorServer6(int listenSocket, int firstNumber,
                                           std::shared_ptr<const TLoggerContext> context,
                                           TConnectionThreads& connections)
    : listenSocket_(listenSocket), loop_(listenSocket, firstNumber, std::move(context), connections) {}

// The order matters: the request makes `stop` true, the shutdown wakes a waiting loop, and the
// socket is closed only after the thread has ended. Closed earlier, its descriptor number could be
// reused while the loop still accepts on it.
TTCPCollectorServer6::~TTCPCollectorServer6() {
    requestInterruption();
    ::shutdown(listenSocket_, SHUT_RDWR);
    wait();
    ::close(listenSocket_);
}

void TTCPCollectorServer6::run() {
    // An exception that left a thread's run would end the whole process; here it ends only the
    // IPv6 loop.
    try {
        loop_.Run([this] { return isInterruptionRequested(); });
    } catch (...) {
    }
}

TTCPCollectorServer::TTCPCollectorServer(MESSENGERAPIHANDLE* messenger, int port,
                                         TLoggerServerSettings settings, TStatusDisplay* statusDisplay,
                                         TStatusDisplay* errorDisplay, TStationTable& stations,
                                         TConnectionThreads& connections)
    : TCollectorThread(QStringLiteral("TCPServer"), messenger, settings.ImportDirectory, nullptr,
                       statusDisplay, errorDisplay, 0),
      Port(port),
      boundPort_(port),
      tunnels_(std::make_shared<TTunnelList>()),
      connections_(connections) {
    InitializeCurlOnce();
    context_ = std::make_shared<TLoggerContext>();
    context_->Settings = std::move(settings);
    context_->StatusDisplay = statusDisplay;
    context_->Stations = &stations;
    context_->Tunnels = tunnels_;
    // Has to be owned by a shared_ptr, because Take gets its weak reference from weak_from_this.
    context_->AddressLimit = std::make_shared<TPeerAddressLimit>(context_->Settings.MaxConnectionsPerAddress);
    context_->LoginBackOff = std::make_shared<TLoginBackOff>();
    context_->WriteFailures = std::make_shared<TUploadWriteFailures>();

    QString failure;
    // IPv4 comes first, since the IPv6 listener binds to the port found here. With Port 0 the
    // system chooses one, and getsockname tells which.
    listenSocket_ = Listen(AF_INET, &failure);
    WarnOfOpenLogins();
    if (listenSocket_ >= 0) {
        ShowStatus(StatusLine(QStringLiteral("TCPServer is listening at socket: %1").arg(Port)));
        ReportSolved();
        sockaddr_in bound{};
        socklen_t length = sizeof bound;
        if (::getsockname(listenSocket_, reinterpret_cast<sockaddr*>(&bound), &length) == 0) {
            boundPort_ = ntohs(bound.sin_port);
        }
        // No failure text is asked for, so a system without IPv6 goes on with IPv4 alone and
        // without an error report.
        listenSocket6_ = Listen(AF_INET6, nullptr);
    } else {
        ErrorText = failure;
        ReportError();
    }
    // Comes last, because Execute reads the sockets and the context on the new thread. It is
    // started even after a failed Listen; Execute then returns at once.
    Start();
}

TTCPCollectorServer::~TTCPCollectorServer() {
    Terminate();
    if (listenSocket_ >= 0) {
        ::shutdown(listenSocket_, SHUT_RDWR);
    }
    // Execute creates server6_, so that pointer may be looked at only after the thread has ended.
    // If it exists, its destructor closes the IPv6 socket; if Execute never got that far, the
    // socket is closed here. Closing it twice could hit a descriptor reused elsewhere.
    wait();
    if (server6_) {
        server6_.reset();  // closes the IPv6 listener
    } else if (listenSocket6_ >= 0) {
        ::close(listenSocket6_);
    }
    listenSocket6_ = -1;
    if (listenSocket_ >= 0) {
        ::close(listenSocket_);
        listenSocket_ = -1;
    }
}

void TTCPCollectorServer::WarnOfOpenLogins() {
    QStringList warnings;
    const TLoggerServerSettings& settings = context_->Settings;
    if (!settings.TcpUser.isEmpty() && settings.TcpPassword.isEmpty()) {
        warnings.append(
            QStringLiteral("TCPServer warning: tcpuser is set without tcppsw, so any logger "
                           "naming that user is accepted"));
    }
    for (const QString& user : settings.UsersWithoutPassword) {
        warnings.append(
            QStringLiteral("TCPServer warning: the TCP2FTP entry of user %1 has no password").arg(user));
    }
    for (const QString& warning : warnings) {
        const QString line = StatusLine(warning);
        ShowStatus(line);
        AppendToLogFile(line);
    }
}

// Returns a listening socket or -1. A failure closes the half-made socket and describes the step
// that failed, if the caller passed a string for it.
int TTCPCollectorServer::Listen(int family, QString* failure) {
    const auto fail = [&](const char* what, int socket) {
        // Saved first, because close may overwrite errno.
        const long error = errno;
        if (socket >= 0) {
            ::close(socket);
        }
        if (failure) {
            *failure = QString::asprintf("TCPServer failed to %s socket: %d, error:%ld", what, Port, error);
        }
        return -1;
    };
    const int socket = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket < 0) {
        return fail("create", -1);
    }
    const int on = 1;
    // A restart must not wait for the previous run's closed connections to time out.
    ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    int bound;
    // Without IPV6_V6ONLY the IPv6 socket could also claim IPv4 and collide with the listener
    // already bound to this port. It binds boundPort_, not Port: if the system chose 40123 for a
    // Port of 0, IPv6 must use 40123 as well.
    if (family == AF_INET6) {
        ::setsockopt(socket, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
        sockaddr_in6 address{};
        address.sin6_family = AF_INET6;
        address.sin6_addr = in6addr_any;
        address.sin6_port = htons(static_cast<uint16_t>(boundPort_));
        bound = ::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address);
    } else {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_ANY);
        address.sin_port = htons(static_cast<uint16_t>(Port));
        bound = ::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address);
    }
    if (bound != 0) {
        return fail("bind", socket);
    }
    if (::listen(socket, SOMAXCONN) != 0) {
        return fail("listen at", socket);
    }
    return socket;
}

void TTCPCollectorServer::Execute() {
    if (listenSocket_ < 0) {
        return;
    }
    // Each listener numbers its connections from an arbitrary start of its own.
    const int first = static_cast<int>(QRandomGenerator::global()->bounded(256));
    if (listenSocket6_ >= 0) {
        server6_ =
            std::make_unique<TTCPCollectorServer6>(listenSocket6_, first + 128, context_, connections_);
        server6_->start();
    }
    // The IPv4 loop runs on this thread and keeps Execute busy until Terminate is called.
    TAcceptLoop loop(listenSocket_, first, context_, connections_);
    loop.Run([this] { return Terminated(); });
}

std::unique_ptr<TWorkerThread> CreateTcpServer(TCollectorCore& core) {
    const TCollectorSettings& settings = core.Settings();
    TLoggerServerSettings server;
    server.ImportDirectory = settings.importdir;
    server.ConfigTransferDirectory = core.ConfigTransferDir();
    server.TcpUser = settings.tcpuser;
    server.TcpPassword = settings.tcppsw;
    server.TunnelToken = settings.tunneltoken;
    const auto& ini = CollectorIniFile();
    const QString section = QLatin1String(kSettingsSection);
    server.DirectIpGateway = ini.ReadString(section, QStringLiteral("directipgateway")).trimmed();
    server.MaxConnections =
        ini.ReadInteger(section, QStringLiteral("tcpmaxconnections"), kDefaultMaxConnections);
    if (server.MaxConnections <= 0) {
        server.MaxConnections = kDefaultMaxConnections;
    }
    // For this and the two timeouts below, 0 stands for a missing entry: zero and negative values
    // leave the default of TLoggerServerSettings in place. Timeouts are given in seconds, so 30
    // becomes 30000 ms.
    const int perAddress = ini.ReadInteger(section, QStringLiteral("tcpmaxperaddress"), 0);
    if (perAddress > 0) {
        server.MaxConnectionsPerAddress = perAddress;
    }
    const int loginSeconds = ini.ReadInteger(section, QStringLiteral("tcplogintimeout"), 0);
    if (loginSeconds > 0) {
        server.Timeouts.LoginDeadlineMs = loginSeconds * 1000;
    }
    const int terminalSeconds = ini.ReadInteger(section, QStringLiteral("tcpterminallogintimeout"), 0);
    if (terminalSeconds > 0) {
        server.Timeouts.TerminalLoginDeadlineMs = terminalSeconds * 1000;
    }
    for (const TTcp2FtpEntry& entry : settings.Tcp2FtpEntries()) {
        if (entry.FtpPassword.isEmpty()) {
            server.UsersWithoutPassword.append(entry.TcpUser);
        }
    }
    // Read as text because a byte count such as 3000000000 does not fit in an int. An empty or
    // unreadable value converts to 0 and keeps the default.
    const qint64 maxUpload = ini.ReadString(section, QStringLiteral("tcpmaxupload")).trimmed().toLongLong();
    if (maxUpload > 0) {
        server.MaxUploadBytes = maxUpload;
    }
    return std::make_unique<TTCPCollectorServer>(core.Messenger(), settings.tcp, server,
                                                 core.ThreadStatusDisplay(), &core.ErrorDisplay(),
                                                 core.StationTable(), core.ConnectionThreads());
}
