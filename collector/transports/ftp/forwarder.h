#pragma once

#include <QElapsedTimer>
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "collector/core/file_status.h"
#include "collector/core/forward_hosts.h"
#include "collector/core/collector_thread.h"
#include "collector/transports/ftp/ftp_client.h"
#include "collector/transports/ftp/polling_pass.h"
#include "datastore/common/date_time.h"

class TCollectorCore;
class TWorkerThread;

// What the forwarder is given at its creation. Its PollInterval only sets the
// heartbeat's time-out.
struct TForwarderSetup : TPollingThreadSetup {
    QString Folder;  // the forwarding folder
    TForwardHosts* Hosts = nullptr;
    // Where the disk thread archives imported files; empty when it does not.
    QString ArchiveDirectory;
    QString CaFile;  // empty: the system's trusted roots
    int StableSeconds = 10;
    int WaitMs = 30000;  // between passes
};

// Empties the forwarding folder: each file, once it has kept its size for a while, goes
// to its station's FTP host and is then deleted. One connection at a time, kept from
// file to file and pass to pass while the host stays the same.
class TFwd2HostThread : public TCollectorThread {
public:
    // Starts the thread unless `start` is false (tests run passes themselves).
    explicit TFwd2HostThread(TForwarderSetup setup, bool start = true);
    ~TFwd2HostThread() override;

    void RunPass();
    int FailureCount() const { return failures_.Count(); }
    bool Connected() const { return client_ != nullptr; }

protected:
    void Execute() override;

private:
    enum class Outcome { Done, Kept, Failed };

    Outcome HandleFile(const QString& name, QString& error);
    Outcome SendFile(const QString& name, const TForwardHost& host, QString& error);
    void ConnectHost(const TForwardHost& host);
    void Disconnect();
    TDateTime Clock() const { return setup_.Time(); }

    const TForwarderSetup setup_;
    std::unique_ptr<TFtpClient> client_;
    bool loggedIn_ = false;
    QString lastHostName_;
    std::map<QString, TFileStatus> statuses_;
    int lastListed_ = 0;
    TPassFailures failures_;
    THeartbeatTimer heartbeat_;
    TTransferWatch watch_{*this, setup_.TransferTimeoutMs};
};

// The station code of a forwarded file: the third part from the end of its name.
QString ForwardedStationCode(const QString& fileName);

// The forwarder, when the forwarding folder exists.
std::unique_ptr<TWorkerThread> CreateForwardThread(TCollectorCore& core);
