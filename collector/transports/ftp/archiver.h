#pragma once

#include <QElapsedTimer>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>

#include "collector/core/file_status.h"
#include "collector/core/collector_thread.h"
#include "collector/transports/ftp/ftp_client.h"
#include "collector/transports/ftp/polling_pass.h"
#include "datastore/common/date_time.h"

class TCollectorCore;
class TWorkerThread;

// What the archiver is given at its creation.
struct TArchiverSetup : TPollingThreadSetup {
    QString ArchiveDirectory;
    TPointQueue* PointQueue = nullptr;
    // "[ftp://]host[:port][/folder]"; empty: the files are zipped on disk instead.
    QString Location;
    QString User;
    QString Password;
    bool Passive = false;
};

// Keeps the archive folder from growing. Zip mode packs each file, once it has been left
// alone for the poll interval, into the monthly zip archive of its station and deletes
// it. FTP mode uploads each file when first seen and after each change, and deletes it
// once it was uploaded and has kept its size for two poll intervals.
class TArcThread : public TCollectorThread {
public:
    // Starts the thread unless `start` is false (tests run passes themselves).
    explicit TArcThread(TArchiverSetup setup, bool start = true);
    ~TArcThread() override;

    // One pass of the thread's mode, with the failure bookkeeping. True when files may
    // still wait that the pass left for lack of time (the next pass then follows at once).
    bool RunPass();
    int FailureCount() const { return failures_.Count(); }

    const bool ZipMode;

    // The files one zip pass takes at most.
    static constexpr int kZipFilesPerPass = 1000;

protected:
    void Execute() override;

private:
    bool ZipStationFiles();
    void UploadArchive();
    bool UploadFile(const QString& name, QString& error);
    QStringList ZipCandidates() const;
    void RecreateClient();
    TDateTime Clock() const { return setup_.Time(); }

    const TArchiverSetup setup_;
    std::unique_ptr<TFtpClient> client_;
    std::map<QString, TFileStatus> statuses_;
    int lastListed_ = 0;
    TPassFailures failures_;
    THeartbeatTimer heartbeat_;
    TTransferWatch watch_{*this, setup_.TransferTimeoutMs};
};

// The archiver from the settings (archivedir, arclocation, arcuser, arcpsw, arcpassive,
// ftptransfertimeout).
std::unique_ptr<TWorkerThread> CreateArchiver(TCollectorCore& core);
