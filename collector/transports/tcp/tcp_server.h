#pragma once

#include <QThread>
#include <atomic>
#include <memory>

#include "collector/core/collector_thread.h"
#include "collector/transports/tcp/logger_settings.h"

class TCollectorCore;
class TConnectionThreads;
class TStationTable;
class TTunnelList;
class TWorkerThread;

// Accepts connections on one listening socket and starts a logger conversation for
// each, until asked to stop. Connection numbers start at `firstNumber` and grow by one.
class TAcceptLoop {
public:
    TAcceptLoop(int listenSocket, int firstNumber, std::shared_ptr<const TLoggerContext> context,
                TConnectionThreads& connections);
    // Returns when `stop` says so or the listening socket is shut down.
    void Run(const std::function<bool()>& stop);
    int NextNumber() const { return number_; }

private:
    void Serve(int socket);

    int listenSocket_;
    int number_;
    std::shared_ptr<const TLoggerContext> context_;
    TConnectionThreads& connections_;
    bool limitShown_ = false;
};

// The IPv6 listener's accept thread.
class TTCPCollectorServer6 : public QThread {
public:
    TTCPCollectorServer6(int listenSocket, int firstNumber, std::shared_ptr<const TLoggerContext> context,
                         TConnectionThreads& connections);
    // Shuts the listening socket down, waits for the loop and closes the socket.
    ~TTCPCollectorServer6() override;

protected:
    void run() override;

private:
    int listenSocket_;
    TAcceptLoop loop_;
};

// The collector's listening side for loggers, terminals, tunnel servers and the Iridium
// DirectIP gateway: IPv4 on the port and, where the system offers it, IPv6 on the same
// port; one conversation thread per accepted connection. Only a failure to listen on
// IPv4 is reported (then nothing listens at all).
class TTCPCollectorServer : public TCollectorThread {
public:
    TTCPCollectorServer(MESSENGERAPIHANDLE* messenger, int port, TLoggerServerSettings settings,
                        TStatusDisplay* statusDisplay, TStatusDisplay* errorDisplay, TStationTable& stations,
                        TConnectionThreads& connections);
    // Stops both accept loops and closes the listeners. Conversations still running
    // belong to the connection-thread list, which the collector stops after this.
    ~TTCPCollectorServer() override;

    const int Port;
    // The port listened on (Port, or the one the system chose for a Port of 0).
    int BoundPort() const { return boundPort_; }
    bool Listening() const { return listenSocket_ >= 0; }
    bool ListeningIPv6() const { return listenSocket6_ >= 0; }
    const std::shared_ptr<TTunnelList>& Tunnels() const { return tunnels_; }
    const std::shared_ptr<TLoggerContext>& Context() const { return context_; }

protected:
    void Execute() override;

private:
    int Listen(int family, QString* failure);
    // A start-up warning in the status list and the log for each login that a logger
    // passes without a password.
    void WarnOfOpenLogins();

    int boundPort_;
    std::shared_ptr<TTunnelList> tunnels_;
    std::shared_ptr<TLoggerContext> context_;
    TConnectionThreads& connections_;
    int listenSocket_ = -1;
    int listenSocket6_ = -1;
    std::unique_ptr<TTCPCollectorServer6> server6_;
};

// The collector's TCP server from its settings (tcp, tcpuser, tcppsw, tunneltoken,
// cfgxfrdir, and directipgateway and tcpmaxconnections of the INI file).
std::unique_ptr<TWorkerThread> CreateTcpServer(TCollectorCore& core);
