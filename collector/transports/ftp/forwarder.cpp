/*
 * Sends the files of a folder to the FTP host of the station coded in their names. Execute repeats
 * RunPass on the worker thread; RunPass lists a batch of names and hands them to HandleFile, which
 * waits for a steady size, looks up the host, has SendFile upload the file and then deletes it.
 * statuses_ carries what is known of waiting files from pass to pass, while client_, loggedIn_ and
 * lastHostName_ describe the connection being reused. A transfer stopped by the watch counts as
 * Kept, not Failed, so it does not spoil the pass.
 */
#include "collector/transports/ftp/forwarder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <algorithm>

#include "collector/core/collector_core.h"
#include "unattended/status_display.h"
#include "collector/transports/ftp/folder_listing.h"
#include "datastore/common/string_list.h"
#include "datastore/common/utilities.h"

// Counting from the end lets the leading part hold extra underscores: "A_B_ST01_0102_03.txt"
// splits into five parts and gives parts[2], "ST01". Fewer than three parts give an empty code.
QString ForwardedStationCode(const QString& fileName) {
    TStringList parts;
    const int count = SplitDelimitedText(fileName, QStringLiteral("_"), QStringLiteral("\""), parts);
    return count >= 3 ? parts[count - 3] : QString();
}

// The base class reads setup before the member setup_ takes it over by move. The thread starts in
// the body, when the members it uses exist.
TFwd2HostThread::TFwd2HostThread(TForwarderSetup setup, bool start)
    : TCollectorThread(QStringLiteral("Forwarder"), setup.Messenger, setup.Folder, nullptr,
                       setup.StatusDisplay, setup.ErrorDisplay, setup.PollInterval),
      setup_(std::move(setup)) {
    if (start) {
        Start();
    }
}

// The thread must have ended before the client goes, since both would otherwise use it at once.
TFwd2HostThread::~TFwd2HostThread() {
    StopAndWait();
    Disconnect();
}

void TFwd2HostThread::Execute() {
    SendHeartbeat();
    heartbeat_.Sent();
    ShowStatus(StatusLine(QStringLiteral("Forwarder Started")));
    while (!Terminated()) {
        RunPass();
        if (!Terminated()) {
            WaitBetweenPasses(*this, setup_.WaitMs);
        }
        SendHeartbeat();
        heartbeat_.Sent();
    }
    Disconnect();
    statuses_.clear();
}

void TFwd2HostThread::ConnectHost(const TForwardHost& host) {
    // Host types 4 and 8 connect passively and types 7 and 8 use TLS, so 8 does both; other types
    // get plain active FTP.
    TFtpClientOptions options =
        FtpLocationOptions(host.Address, host.User, host.Password, host.HostType == 4 || host.HostType == 8,
                           setup_.ConnectTimeoutMs, setup_.ReadTimeoutMs);
    options.Tls = host.HostType == 7 || host.HostType == 8;
    options.CaFile = setup_.CaFile;
    client_ = std::make_unique<TFtpClient>(options);
    client_->SetTransferWatch([this] { return watch_(); });
    loggedIn_ = false;
}

void TFwd2HostThread::Disconnect() {
    client_.reset();  // QUIT and close
    loggedIn_ = false;
}

void TFwd2HostThread::RunPass() {
    bool good = true;
    watch_.NewPass();
    if (!QFileInfo(setup_.Folder).isDir()) {
        ErrorText =
            QStringLiteral("Forwarder exception: %1!").arg(QStringLiteral("no folder ") + setup_.Folder);
        good = false;
    } else {
        // The limit follows the last count: the first pass takes up to 100 names, and after a pass
        // that found 30 the next takes up to 130.
        const QStringList names =
            ListFolderFiles(setup_.Folder, QStringLiteral("*_*_*_*_*.*"), lastListed_ + kMoreNamesPerPass);
        lastListed_ = static_cast<int>(names.size());
        for (const QString& name : names) {
            if (watch_.Aborted() || Terminated()) {
                break;
            }
            QString error;
            // A failed upload is a failure of the pass, reported like any other once it
            // repeats: a host that refuses every file would otherwise go unnoticed.
            if (HandleFile(name, error) == Outcome::Failed) {
                ShowStatus(StatusLine(QStringLiteral("Forwarder exception: ") + error));
                ErrorText = QStringLiteral("Forwarder exception: %1!").arg(error);
                good = false;
            }
            heartbeat_.SendWhenDue(*this);
        }
        // Forgetting files that have gone makes a later file of the same name prove its steady
        // size afresh, and lets the map become empty.
        std::erase_if(statuses_, [this](const auto& entry) {
            return !QFileInfo::exists(QDir(setup_.Folder).filePath(entry.first));
        });
    }
    // With no file being tracked, the connection is not held open through the wait.
    if (statuses_.empty()) {
        Disconnect();
    }
    failures_.Finish(*this, good);
    // A connection that saw a failure is not reused: the next upload builds a new client and logs
    // in again.
    if (!good) {
        Disconnect();
    }
}

// Returns Kept for a file to look at again later, Done when it has left the folder, and Failed
// with a text in error.
TFwd2HostThread::Outcome TFwd2HostThread::HandleFile(const QString& name, QString& error) {
    const QString path = QDir(setup_.Folder).filePath(name);
    const QFileInfo info(path);
    if (!info.exists() || !info.isWritable()) {
        return Outcome::Kept;
    }
    auto found = statuses_.find(name);
    if (found == statuses_.end()) {
        found = statuses_.emplace(name, TFileStatus(info.size(), setup_.StableSeconds, Clock())).first;
    } else {
        found->second.Update(info.size(), Clock());
    }
    if (!found->second.Stable) {
        return Outcome::Kept;
    }
    std::optional<TForwardHost> host;
    bool hostsLoaded = false;
    if (setup_.Hosts) {
        QMutexLocker lock(&setup_.Hosts->Lock);
        // While the table is not loaded, a missing entry proves nothing about the station, so such
        // a file must stay and not go to the archive.
        hostsLoaded = setup_.Hosts->Loaded;
        // The store thread may replace the hosts at any time: keep a copy.
        if (TForwardHost* entry = setup_.Hosts->ByStation.value(ForwardedStationCode(name).toUpper())) {
            host = *entry;
        }
    }
    if (!host) {
        // Nothing is lost for want of a host: the file waits until its station has one,
        // or goes to the archive where the disk thread keeps the imported files.
        if (!hostsLoaded || setup_.ArchiveDirectory.isEmpty()) {
            return Outcome::Kept;
        }
        const QString archived = QDir(setup_.ArchiveDirectory).filePath(name);
        // QFile::rename does not overwrite, so an older archived file of that name has to go
        // first.
        QFile::remove(archived);
        if (!QFile::rename(path, archived)) {
            error = QStringLiteral("Cannot move %1 into the archive %2").arg(name, setup_.ArchiveDirectory);
            return Outcome::Failed;
        }
        statuses_.erase(found);
        return Outcome::Done;
    }
    const Outcome sent = SendFile(name, *host, error);
    if (sent == Outcome::Done) {
        // If the delete fails the status stays, and a later pass uploads the file again over the
        // copy on the host.
        if (!QFile::remove(path)) {
            error = QStringLiteral("Cannot delete ") + path;
            return Outcome::Failed;
        }
        statuses_.erase(found);
    }
    return sent;
}

TFwd2HostThread::Outcome TFwd2HostThread::SendFile(const QString& name, const TForwardHost& host,
                                                   QString& error) {
    // Disconnect leaves lastHostName_ alone, so the test for a missing client is what forces a new
    // one for the same host.
    if (!client_ || host.HostName.compare(lastHostName_, Qt::CaseInsensitive) != 0) {
        Disconnect();
        ConnectHost(host);
        lastHostName_ = host.HostName;
    }
    watch_.Start();
    if (!loggedIn_) {
        if (!client_->Connect(error)) {
            return watch_.Aborted() ? Outcome::Kept : Outcome::Failed;
        }
        loggedIn_ = true;
    }
    ShowStatus(StatusLine(QStringLiteral("Forwarding file: %1 to: %2").arg(name, client_->Options().Host)));
    QFile file(QDir(setup_.Folder).filePath(name));
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("Cannot read %1: %2").arg(name, file.errorString());
        return Outcome::Failed;
    }
    // The watch is started anew for the upload, apart from its start before the login.
    watch_.Start();
    if (!client_->Put(name, file, file.size(), error)) {
        return watch_.Aborted() ? Outcome::Kept : Outcome::Failed;
    }
    // Even a successful Put counts as Kept once the watch has aborted, so the local file is not
    // deleted.
    return watch_.Aborted() ? Outcome::Kept : Outcome::Done;
}

// The setup keeps pointers into the core, which must therefore outlive the thread. The stable time
// and the wait between passes stay at their defaults, 10 s and 30000 ms.
std::unique_ptr<TWorkerThread> CreateForwardThread(TCollectorCore& core) {
    const TCollectorSettings& settings = core.Settings();
    TForwarderSetup setup;
    setup.Messenger = core.Messenger();
    setup.Folder = ForwardFolder(settings);
    setup.Hosts = &core.ForwardHosts();
    setup.StatusDisplay = &core.StatusDisplay();
    setup.ErrorDisplay = &core.ErrorDisplay();
    setup.TransferTimeoutMs = settings.ftptransfertimeout * 1000;
    setup.ArchiveDirectory = settings.DiskArchiveFolder();
    setup.CaFile = settings.ftpcafile;
    return std::make_unique<TFwd2HostThread>(std::move(setup));
}
