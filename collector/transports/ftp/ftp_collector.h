#pragma once

#include <QElapsedTimer>
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <set>

#include "collector/core/file_status.h"
#include "collector/core/collector_thread.h"
#include "collector/transports/ftp/ftp_client.h"
#include "collector/transports/ftp/polling_pass.h"
#include "datastore/common/date_time.h"

class TCollectorCore;
class TWorkerThread;

// What the FTP collector is given at its creation. Its PollInterval is the time between
// passes and also how long a file must keep its size to count as complete.
struct TFtpCollectorSetup : TPollingThreadSetup {
    QString ImportDirectory;
    TPointQueue* PointQueue = nullptr;
    QString Location;  // "[ftp://]host[:port][/folder]"
    QString User;
    QString Password;
    bool Passive = false;
    qint64 MaxFileSize = 256 * 1024;  // files of this size or more stay on the server
};

// Fetches the log files that loggers leave on one FTP location into the import folder.
// A file is saved when first seen and again after each change once its size has held
// for the poll interval; it is deleted on the server only in a pass that finds it
// unchanged for that long after its last save, so what the server loses is stored here.
class TFTPThread : public TCollectorThread {
public:
    // Starts the thread unless `start` is false (tests run passes themselves).
    explicit TFTPThread(TFtpCollectorSetup setup, bool start = true);
    ~TFTPThread() override;

    // One pass: connect, list, handle each file, disconnect, then the failure bookkeeping.
    void RunPass();
    int FailureCount() const { return failures_.Count(); }

    const QString Host;
    const QString Path;  // empty for the login folder
    const int Port;      // 0: the FTP default

protected:
    void Execute() override;

private:
    enum class Outcome { Done, LeftAlone, Failed };

    void RecreateClient();
    Outcome HandleFile(const QString& name, QString& error);
    Outcome SaveFile(const QString& name, QString& error);
    // A file whose transfer ran past the time-out: one status and log line per file.
    void ReportSlowFile(const QString& name, qint64 size);
    TDateTime Clock() const { return setup_.Time(); }

    const TFtpCollectorSetup setup_;
    std::unique_ptr<TFtpClient> client_;
    std::map<QString, TFileStatus> statuses_;
    std::set<QString> slowFiles_;  // reported as too slow; listed again since
    TPassFailures failures_;
    THeartbeatTimer heartbeat_;
    TTransferWatch watch_{*this, setup_.TransferTimeoutMs};
};

// True when the name has the form of a logger's log file: "*_*_*_*_*.txt", case ignored.
bool IsFtpLogFileName(const QString& name);

// The FTP collector from the settings (ftplocation, ftpuser, ftppsw, ftppassive,
// ftpinterval, ftptransfertimeout, ftpmaxfilesize).
std::unique_ptr<TWorkerThread> CreateFtpThread(TCollectorCore& core);
