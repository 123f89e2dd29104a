/*
 * Runs a worker thread that clears finished files out of ImportDirectory, either into monthly zip
 * archives per station or onto an FTP server. The mode is fixed at construction: an empty location
 * means zip. Execute repeats RunPass until the thread is told to stop, waiting between passes
 * unless a zip pass found a full batch. Both modes delete a file with content only after it has
 * been archived or uploaded, so what fails stays in the folder for a later pass. Each pass ends by
 * handing its overall result to failures_.
 */
#include "collector/transports/ftp/archiver.h"
#include "collector/core/import_file_names.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <algorithm>

#include "collector/core/collector_core.h"
#include "unattended/status_display.h"
#include "collector/transports/ftp/archive_zip.h"
#include "collector/transports/ftp/folder_listing.h"

// The base class and ZipMode must read setup before it is moved into setup_. Members are
// initialised in the order of their declaration, so ZipMode has to be declared ahead of setup_.
TArcThread::TArcThread(TArchiverSetup setup, bool start)
    : TCollectorThread(QStringLiteral("Archiver"), setup.Messenger, setup.ArchiveDirectory, setup.PointQueue,
                       setup.StatusDisplay, setup.ErrorDisplay, setup.PollInterval),
      ZipMode(setup.Location.isEmpty()),
      setup_(std::move(setup)) {
    if (start) {
        Start();
    }
}

TArcThread::~TArcThread() {
    // The thread must have ended before client_, statuses_ and the other members are destroyed,
    // because Execute uses them.
    StopAndWait();
}

void TArcThread::Execute() {
    SendHeartbeat();
    heartbeat_.Sent();
    ShowStatus(StatusLine(ZipMode ? QStringLiteral("ZIP Archiver Started")
                                  : QStringLiteral("FTP Archiver Started")));
    while (!Terminated()) {
        // Files too young for this pass wait for the next one after the poll interval,
        // rather than being looked at again and again meanwhile.
        if (!RunPass() && !Terminated()) {
            // PollInterval is in seconds; the lower bound of 1 keeps an interval of 0 from turning
            // the loop into a busy one.
            WaitBetweenPasses(*this, std::max(1, PollInterval) * 1000);
        }
        SendHeartbeat();
        heartbeat_.Sent();
    }
    client_.reset();
    statuses_.clear();
}

// True asks Execute for another pass at once. An upload pass returns false even after failures, so
// the next attempt waits for the poll interval.
bool TArcThread::RunPass() {
    if (ZipMode) {
        return ZipStationFiles();
    }
    UploadArchive();
    return false;
}

QStringList TArcThread::ZipCandidates() const {
    QStringList patterns{QStringLiteral("Zelvo-045_*_*_*_*.txt"), QStringLiteral("Zelvo-410_*_*_*_*.txt")};
    const QStringList& modules = ImportModules();
    for (int i = 0; i < modules.size(); ++i) {
        for (const char* extension : {".txt", ".csv", ".json", ".jpg"}) {
            patterns.append(modules[i] + QStringLiteral("_*_*_*_*") + QLatin1String(extension));
        }
    }
    QStringList names;
    QSet<QString> seen;
    for (const QString& pattern : patterns) {
        QDirIterator files(ImportDirectory, {pattern}, QDir::Files | QDir::Hidden | QDir::System);
        // The limit covers all patterns together, so earlier patterns take their share first.
        while (files.hasNext() && names.size() < kZipFilesPerPass && !Terminated()) {
            const QString name = QFileInfo(files.next()).fileName();
            // A name that matches more than one pattern must be listed once, or it would be added
            // to its archive twice.
            if (!seen.contains(name)) {
                seen.insert(name);
                names.append(name);
            }
        }
    }
    return names;
}

bool TArcThread::ZipStationFiles() {
    bool good = true;
    const QDir folder(ImportDirectory);
    const QStringList names = ZipCandidates();
    // Times count in days, hence the division. Files modified within the last poll interval are
    // left alone, as they may still be being written.
    const TDateTime youngest = Clock() - PollInterval / kSecondsPerDay;
    // Archive path → its files of this pass: each archive is written once per pass.
    std::map<QString, QStringList> batches;
    for (const QString& name : names) {
        if (Terminated()) {
            break;
        }
        const QFileInfo info(folder.filePath(name));
        // Write access is required as well, since the file is to be deleted after archiving.
        if (!info.isReadable() || !info.isWritable() || FromQDateTime(info.lastModified()) >= youngest) {
            continue;
        }
        // Empty files are deleted without being archived. The age test comes first, so a file just
        // created and not yet filled is spared.
        if (info.size() == 0) {
            QFile::remove(info.filePath());
            continue;
        }
        QString stationFolder;
        QString archiveName;
        // The patterns do not check the date: a name whose second-last part is 240 matches them
        // but has no four characters for year and month, and stays where it is.
        if (!ArchiveNameOf(name, stationFolder, archiveName)) {
            continue;
        }
        // An archive already lying directly in ImportDirectory goes on being used; otherwise the
        // archive goes into the station's subfolder, which is created when needed.
        QString archivePath = folder.filePath(archiveName);
        if (!QFileInfo::exists(archivePath)) {
            if (!folder.mkpath(stationFolder)) {
                // No zip error number exists at this point, so -1 is reported for a folder that
                // could not be created.
                ErrorText = QStringLiteral("Failed to zip: %1, error# %2!").arg(name).arg(-1);
                good = false;
                continue;
            }
            archivePath = folder.filePath(stationFolder + QLatin1Char('/') + archiveName);
        }
        batches[archivePath].append(name);
        heartbeat_.SendWhenDue(*this);
    }
    for (const auto& [archivePath, files] : batches) {
        int errorCode = 0;
        QString failedName;
        if (!AddFilesToZip(archivePath, ImportDirectory, files, errorCode, failedName)) {
            // Any file that could not be zipped fails the pass, not only the last one.
            ErrorText = QStringLiteral("Failed to zip: %1, error# %2!").arg(failedName).arg(errorCode);
            good = false;
            continue;
        }
        // The archive is complete on disk by now. A file that cannot be removed is picked up again
        // by a later pass and replaces its own member in the archive.
        for (const QString& name : files) {
            QFile::remove(folder.filePath(name));
        }
        heartbeat_.SendWhenDue(*this);
    }
    failures_.Finish(*this, good);
    // A full list may have left files behind, so the next pass follows without a wait.
    return names.size() >= kZipFilesPerPass;
}

void TArcThread::RecreateClient() {
    client_ = std::make_unique<TFtpClient>(FtpLocationOptions(setup_.Location, setup_.User, setup_.Password,
                                                              setup_.Passive, setup_.ConnectTimeoutMs,
                                                              setup_.ReadTimeoutMs));
    // The callback holds a pointer to this object, which is sound because client_ belongs to it.
    client_->SetTransferWatch([this] { return watch_(); });
}

void TArcThread::UploadArchive() {
    if (!client_) {
        RecreateClient();
    }
    bool good = true;
    watch_.NewPass();
    const QStringList names =
        ListFolderFiles(ImportDirectory, QStringLiteral("*_*_*_*_*.*"), lastListed_ + kMoreNamesPerPass);
    lastListed_ = static_cast<int>(names.size());
    QString error;
    if (!names.isEmpty()) {
        if (!client_->Connect(error)) {
            ErrorText = QStringLiteral("FTP Archiver exception: %1!").arg(error);
            good = false;
        } else {
            for (const QString& name : names) {
                if (Terminated() || watch_.Aborted()) {
                    break;
                }
                // A file that cannot be uploaded fails the pass, so that a lasting
                // failure is reported rather than swallowed.
                if (!UploadFile(name, error)) {
                    ErrorText = QStringLiteral("FTP Archiver exception [%1]: %2!").arg(name, error);
                    good = false;
                    // Without a connection the remaining files would fail as well; any other error
                    // concerns one file, and the loop goes on to the next.
                    if (client_->ConnectionFailed()) {
                        break;
                    }
                }
                heartbeat_.SendWhenDue(*this);
            }
        }
    }
    client_->Disconnect();
    // Forgets files that are gone from the folder, so that a later file of the same name does not
    // inherit their upload state.
    std::erase_if(statuses_, [this](const auto& entry) {
        return !QFileInfo::exists(QDir(ImportDirectory).filePath(entry.first));
    });
    failures_.Finish(*this, good);
    // A fresh client keeps the state of a failed session out of the next pass.
    if (!good) {
        RecreateClient();
    }
}

// Handles one file for this pass. True means there is no error to report, not that the file was
// uploaded: it is also returned for files without read or write access and for aborted transfers.
bool TArcThread::UploadFile(const QString& name, QString& error) {
    const QString path = QDir(ImportDirectory).filePath(name);
    const QFileInfo info(path);
    if (!info.isReadable() || !info.isWritable()) {
        return true;
    }
    auto found = statuses_.find(name);
    if (found == statuses_.end()) {
        found = statuses_.emplace(name, TFileStatus(info.size(), 2 * PollInterval, Clock())).first;
    } else {
        found->second.Update(info.size(), Clock());
    }
    TFileStatus& status = found->second;
    // A file is sent when it is New, or once it is Stable if no upload has been completed.
    // Deletion below needs both Processed and Stable, so a file sent while New may stay in the
    // folder for further passes.
    if (status.New || (status.Stable && !status.Processed)) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            error = file.errorString();
            return false;
        }
        watch_.Start();
        if (!client_->Put(name, file, file.size(), error)) {
            return watch_.Aborted();
        }
        // A transfer can return success although the watch has aborted it; leaving Processed unset
        // keeps such a file from being deleted.
        if (!watch_.Aborted()) {
            status.Processed = true;
        }
    }
    if (status.Processed && status.Stable) {
        if (!QFile::remove(path)) {
            error = QStringLiteral("Cannot delete ") + path;
            return false;
        }
        // The entry goes only after the file does, so a failed deletion does not lose the record
        // of the upload. status refers into this entry and is invalid from here on.
        statuses_.erase(found);
    }
    return true;
}

// The archive location alone selects the mode: left empty, the thread zips. Setup fields not
// assigned here, such as PollInterval and the connect and read timeouts, keep the values
// TArchiverSetup starts with.
std::unique_ptr<TWorkerThread> CreateArchiver(TCollectorCore& core) {
    const TCollectorSettings& settings = core.Settings();
    TArchiverSetup setup;
    setup.Messenger = core.Messenger();
    setup.ArchiveDirectory = settings.archivedir;
    setup.PointQueue = &core.PointQueue();
    setup.StatusDisplay = core.ThreadStatusDisplay();
    setup.ErrorDisplay = &core.ErrorDisplay();
    setup.TransferTimeoutMs = settings.ftptransfertimeout * 1000;
    setup.Location = settings.arclocation;
    setup.User = settings.arcuser;
    setup.Password = settings.arcpsw;
    setup.Passive = settings.arcpassive > 0;
    return std::make_unique<TArcThread>(std::move(setup));
}
