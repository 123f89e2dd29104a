/*
 * Fetches station log files from an FTP folder into the import directory and deletes them from the
 * server afterwards. Execute repeats RunPass, which connects, lists the folder, keeps the names of
 * the right form and passes them to HandleFile. That method compares sizes between passes through
 * statuses_, has SaveFile fetch and place the file, and deletes the server's copy only when it is
 * both processed and stable. Files that are too large or stopped by the watch are left alone
 * without failing the pass. The connection is closed after each pass, and a failed pass also
 * replaces the client.
 */
#include "collector/transports/ftp/ftp_collector.h"

#include <QDir>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>

#include "collector/core/collector_core.h"
#include "collector/core/collector_files.h"
#include "collector/core/new_folder_file.h"
#include "collector/core/safe_file_names.h"
#include "unattended/status_display.h"
#include "datastore/common/utilities.h"

namespace {

struct TLocationParts {
    QString Host;
    QString Path;
    int Port = 0;
};

// Returns the three parts together, so that the constructor can set Host, Path and Port in its
// initializer list.
TLocationParts SplitLocation(const QString& location) {
    TLocationParts parts;
    parts.Host = SplitUrl(location, parts.Path, parts.Port);
    return parts;
}

}  // namespace

// The name needs at least four underscores and the ending .txt in either case: "A_B_C_D_E.TXT"
// matches, "A_B_C_D.txt" does not. The pattern is compiled once and shared by later calls.
bool IsFtpLogFileName(const QString& name) {
    static const QRegularExpression pattern(
        QRegularExpression::wildcardToRegularExpression(QStringLiteral("*_*_*_*_*.txt")),
        QRegularExpression::CaseInsensitiveOption);
    return pattern.match(name).hasMatch();
}

// Host, Path and Port read setup.Location, so they have to be declared before setup_, which moves
// setup away.
TFTPThread::TFTPThread(TFtpCollectorSetup setup, bool start)
    : TCollectorThread(QStringLiteral("FTPCollector"), setup.Messenger, setup.ImportDirectory,
                       setup.PointQueue, setup.StatusDisplay, setup.ErrorDisplay, setup.PollInterval),
      Host(SplitLocation(setup.Location).Host),
      Path(SplitLocation(setup.Location).Path),
      Port(std::max(0, SplitLocation(setup.Location).Port)),
      setup_(std::move(setup)) {
    if (start) {
        Start();
    }
}

TFTPThread::~TFTPThread() {
    StopAndWait();
}

// The watch belongs to the client, so it must be set again on each new one; without it a stop or
// time-out could not interrupt a transfer.
void TFTPThread::RecreateClient() {
    client_ = std::make_unique<TFtpClient>(FtpLocationOptions(setup_.Location, setup_.User, setup_.Password,
                                                              setup_.Passive, setup_.ConnectTimeoutMs,
                                                              setup_.ReadTimeoutMs));
    client_->SetTransferWatch([this] { return watch_(); });
}

void TFTPThread::Execute() {
    SendHeartbeat();
    heartbeat_.Sent();
    ShowStatus(StatusLine(QStringLiteral("FTP Collector Started")));
    while (!Terminated()) {
        RunPass();
        // Waits at least one second: an interval of 0 gives 1000 ms, so the loop cannot spin.
        WaitBetweenPasses(*this, std::max(1, PollInterval) * 1000);
        SendHeartbeat();
        heartbeat_.Sent();
    }
    client_.reset();
    statuses_.clear();
}

void TFTPThread::RunPass() {
    if (!client_) {
        RecreateClient();
    }
    bool good = true;
    watch_.NewPass();
    ShowStatus(StatusLine(QStringLiteral("Connecting to FTP server: %1%2")
                              .arg(Host, setup_.Passive ? QStringLiteral(" [Passive]") : QString())));
    QString error;
    QStringList names;
    // When connecting or listing fails, the statuses are left as they are. Dropping them would
    // make files already saved look new and be fetched twice.
    if (!client_->Connect(error) || !client_->ListNames(names, error)) {
        ErrorText = QStringLiteral("FTP Collector exception: %1!").arg(error);
        good = false;
    } else {
        ShowStatus(StatusLine(QStringLiteral("Checking for files")));
        names.erase(std::remove_if(names.begin(), names.end(),
                                   [](const QString& name) { return !IsFtpLogFileName(name); }),
                    names.end());
        // Files that left the server otherwise need no status any more.
        const QSet<QString> listed(names.begin(), names.end());
        std::erase_if(statuses_, [&listed](const auto& entry) { return !listed.contains(entry.first); });
        std::erase_if(slowFiles_, [&listed](const QString& name) { return !listed.contains(name); });
        for (const QString& name : names) {
            if (Terminated() || watch_.Aborted()) {
                break;
            }
            // A failure with one file is a failure of the pass: it is reported like any
            // other once it repeats, rather than hidden while the file stays unfetched.
            if (HandleFile(name, error) == Outcome::Failed) {
                NoteError(QStringLiteral("FTP Collector exception [%1]: %2!").arg(name, error));
                good = false;
                if (client_->ConnectionFailed()) {
                    break;  // the other files would only wait for the same time-outs
                }
            }
            heartbeat_.SendWhenDue(*this);
        }
    }
    ShowStatus(StatusLine(QStringLiteral("Disconnecting from FTP server")));
    // Closed before the wait, so no connection is held between passes; the next Connect opens one
    // again.
    client_->Disconnect();
    failures_.Finish(*this, good);
    if (good) {
        ForgetNotedErrors();
    } else {
        // After a failure the next pass starts with a client that carries nothing over from this
        // one.
        RecreateClient();
    }
}

// Asks for the size first, since both the limit and the status depend on it. A fetch happens while
// the status is New, or once it is Stable but not Processed.
TFTPThread::Outcome TFTPThread::HandleFile(const QString& name, QString& error) {
    watch_.Start();
    qint64 size = 0;
    if (!client_->Size(name, size, error)) {
        return watch_.Aborted() ? Outcome::LeftAlone : Outcome::Failed;
    }
    // The limit itself is already too large: with MaxFileSize 1000, a file of 999 bytes is fetched
    // and one of 1000 stays on the server.
    if (size >= setup_.MaxFileSize) {
        return Outcome::LeftAlone;
    }
    auto found = statuses_.find(name);
    const bool firstSight = found == statuses_.end();
    if (firstSight) {
        found = statuses_.emplace(name, TFileStatus(size, PollInterval, Clock())).first;
    } else {
        found->second.Update(size, Clock());
    }
    TFileStatus& status = found->second;
    if (status.New || (status.Stable && !status.Processed)) {
        if (size > 0) {
            ShowStatus(StatusLine(QStringLiteral("Processing FTP file: ") + name));
            const Outcome saved = SaveFile(name, error);
            // An abort while the thread is ending says nothing about the file's speed, so it is
            // not reported.
            if (watch_.Aborted() && !Terminated()) {
                ReportSlowFile(name, size);
            }
            if (saved != Outcome::Done) {
                if (firstSight) {
                    statuses_.erase(found);  // seen afresh in the next pass
                }
                return saved;
            }
        }
        status.Processed = true;  // an empty file is never saved, but it is dealt with
    }
    // A processed file may still be growing, so the server's copy stays until its size is stable
    // too.
    if (status.Processed && status.Stable) {
        // On failure the status is kept, because a file without one would count as seen for the
        // first time and be saved again.
        if (!client_->Delete(name, error)) {
            return Outcome::Failed;
        }
        statuses_.erase(found);
    }
    return Outcome::Done;
}

void TFTPThread::ReportSlowFile(const QString& name, qint64 size) {
    // Such a file is tried again every pass and may never come: say so once.
    if (!slowFiles_.insert(name).second) {
        return;
    }
    const QString line = StatusLine(QStringLiteral("FTP file %1 of %2 bytes was not fetched within the transfer "
                                                   "time-out of %3 s; it stays on the server")
                                        .arg(name)
                                        .arg(size)
                                        .arg(setup_.TransferTimeoutMs / 1000.0));
    ShowStatus(line);
    AppendToLogFile(line);
}

// Fetches into the new file's device and gives it its final name only when complete, so an early
// return leaves no partial download under an import name.
TFTPThread::Outcome TFTPThread::SaveFile(const QString& name, QString& error) {
    TNewFolderFile file(ImportDirectory);
    if (!file.Open(&error)) {
        return Outcome::Failed;
    }
    bool tooLarge = false;
    // One byte under MaxFileSize, to match the size test in HandleFile, which already refuses a
    // file of exactly that size.
    const bool fetched = client_->Get(name, file.Device(), setup_.MaxFileSize - 1, tooLarge, error);
    // Tested before fetched, because both cases also make Get return false and would otherwise
    // count as failures of the pass.
    if (tooLarge || watch_.Aborted()) {
        return Outcome::LeftAlone;  // grown past the limit since its size was asked, or stopped
    }
    if (!fetched) {
        return Outcome::Failed;
    }
    // The listing comes from outside: its name must not lead out of the import folder.
    // Names that differ only in characters a file name cannot hold become one local name,
    // and an upload may wait under it: each file takes a free name, as the server's copy
    // is deleted once it is saved.
    const QString local = SafeFileNamePart(name);
    // The attempt number varies the local name until a free one is found; an empty result means
    // that the file could not be placed.
    if (file.Place([&](int attempt) { return NumberedImportFileName(local, attempt); }, &error).isEmpty()) {
        return Outcome::Failed;
    }
    return Outcome::Done;
}

// The setup points at the core's queue and displays, so the core must outlive the thread. The
// transfer time-out is set in seconds and passed on in milliseconds.
std::unique_ptr<TWorkerThread> CreateFtpThread(TCollectorCore& core) {
    const TCollectorSettings& settings = core.Settings();
    TFtpCollectorSetup setup;
    setup.Messenger = core.Messenger();
    setup.ImportDirectory = settings.importdir;
    setup.PointQueue = &core.PointQueue();
    setup.StatusDisplay = core.ThreadStatusDisplay();
    setup.ErrorDisplay = &core.ErrorDisplay();
    setup.Location = settings.ftplocation;
    setup.User = settings.ftpuser;
    setup.Password = settings.ftppsw;
    setup.Passive = settings.ftppassive > 0;
    setup.PollInterval = settings.ftpinterval;
    setup.TransferTimeoutMs = settings.ftptransfertimeout * 1000;
    setup.MaxFileSize = settings.ftpmaxfilesize;
    return std::make_unique<TFTPThread>(std::move(setup));
}
