// The disk thread's pass over the import folder: listing, the per-file state, import and
// dispatch, and what happens to a file once it is complete.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <exception>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include "collector/core/collector_files.h"
#include "collector/core/disk_thread.h"
#include "collector/core/json_import.h"
#include "collector/core/memory_release.h"
#include "collector/core/point_queue.h"
#include "unattended/status_display.h"
#include "platform/atomic_file.h"

namespace {

// Moves the file into the folder (made when missing) without replacing an earlier file
// of the same name; the path it now has, empty when it could not be moved.
QString MoveIntoFolder(const QString& path, const QString& folder) {
    if (!QDir().mkpath(folder)) {
        return QString();
    }
    const QString name = QFileInfo(path).fileName();
    QString target = QDir(folder).filePath(name);
    for (int n = 1; QFileInfo::exists(target); ++n) {
        target = QDir(folder).filePath(name + QLatin1Char('.') + QString::number(n));
    }
    return QFile::rename(path, target) ? target : QString();
}

// Both names lead to one file (a hard link).
bool IsSameFile(const QString& a, const QString& b) {
    struct stat first {};
    struct stat second {};
    return ::stat(QFile::encodeName(a).constData(), &first) == 0 &&
           ::stat(QFile::encodeName(b).constData(), &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

bool IsReadOnly(const QFileInfo& info) {
    return !(info.permissions() & QFileDevice::WriteOwner);
}

}  // namespace

QStringList TDiskThread::ListImportFiles() const {
    QStringList names;
    const QDir folder(setup_.ImportDirectory);
    for (const QString& pattern : ImportFilePatterns()) {
        if (Terminated()) {
            break;
        }
        // Plain files only: folders, and hidden files that writers are still filling in,
        // are no import files.
        names += folder.entryList({pattern}, QDir::Files, QDir::Name | QDir::IgnoreCase);
    }
    return names;
}

void TDiskThread::RejectUndecodableNames() {
    // At most this many such files are looked after at once.
    constexpr size_t kMostUndecodable = 100;
    const QByteArray folder = QFile::encodeName(setup_.ImportDirectory);
    std::map<QByteArray, qint64> found;
    if (DIR* dir = ::opendir(folder.constData())) {
        while (const dirent* item = ::readdir(dir)) {
            const QByteArray name(item->d_name);
            const QString shown = QFile::decodeName(name);
            if (QFile::encodeName(shown) == name || !QDir::match(ImportFilePatterns(), shown)) {
                continue;
            }
            struct stat info {};
            if (::lstat((folder + '/' + name).constData(), &info) == 0 && S_ISREG(info.st_mode) &&
                found.size() < kMostUndecodable) {
                found[name] = info.st_size;
            }
        }
        ::closedir(dir);
    }
    const TDateTime now = setup_.Clock();
    for (auto it = undecodable_.begin(); it != undecodable_.end();) {
        it = found.count(it->first) ? std::next(it) : undecodable_.erase(it);
    }
    for (const auto& [name, size] : found) {
        auto entry = undecodable_.find(name);
        if (entry == undecodable_.end()) {
            undecodable_.emplace(name, TFileStatus(size, setup_.StableSeconds, now));
            continue;
        }
        entry->second.Update(size, now);
        if (!entry->second.Stable) {
            continue;
        }
        // The kept copy gets a name that reads: each byte that is no UTF-8 becomes "_".
        QString readable = QFile::decodeName(name);
        readable.replace(QChar(QChar::ReplacementCharacter), QLatin1Char('_'));
        const QString rejected = RejectedFolder(setup_.ImportDirectory);
        if (!QDir().mkpath(rejected)) {
            continue;
        }
        QString target = QDir(rejected).filePath(readable);
        for (int n = 1; QFileInfo::exists(target); ++n) {
            target = QDir(rejected).filePath(readable + QLatin1Char('.') + QString::number(n));
        }
        if (::rename((folder + '/' + name).constData(), QFile::encodeName(target).constData()) != 0) {
            continue;
        }
        undecodable_.erase(entry);
        const QString line =
            StatusLine(QStringLiteral("File not imported: %1: its name is no valid UTF-8; kept as %2")
                           .arg(readable, target));
        ShowStatus(line);
        AppendToLogFile(line);
    }
}

void TDiskThread::RunPass() {
    if (!journalImported_) {
        journalImported_ = true;
        try {
            ImportJournal();
        } catch (...) {
        }
    }
    try {
        RejectUndecodableNames();
    } catch (...) {
    }
    int load = setup_.PointQueue->BatchCount();
    if (load < kSkipPassLoad) {
        for (const QString& name : ListImportFiles()) {
            if (load > kPassLoadLimit || Terminated()) {
                break;
            }
            try {
                HandleFile(name, load);
            } catch (...) {
            }
            HeartbeatWhenDue();
        }
    }
    HeartbeatWhenDue();
}

void TDiskThread::HandleFile(const QString& fileName, int& load) {
    TImportFileName name;
    if (!SplitImportFileName(fileName, name)) {
        return;
    }
    const QString path = QDir(setup_.ImportDirectory).filePath(fileName);
    const QFileInfo info(path);
    if (!info.exists() || IsReadOnly(info)) {
        return;
    }
    const qint64 size = info.size();
    const TDateTime now = setup_.Clock();
    auto found = entries_.find(fileName);
    if (found == entries_.end()) {
        found =
            entries_.emplace(fileName, TImportEntry{TFileStatus(size, setup_.StableSeconds, now), QString()})
                .first;
        found->second.Status.Forward = IsForwardedStation(name.SerialNumber);
    } else {
        found->second.Status.Update(size, now);
    }
    TImportEntry& entry = found->second;
    TFileStatus& status = entry.Status;

    const bool picture = name.Extension == QLatin1String(".jpg");
    if ((status.New && !picture) || (status.Stable && !status.Processed)) {
        try {
            status.Processed = ImportJournaled(path, QString(), name, entry, load);
        } catch (...) {
        }
    }
    if (status.Processed && status.Stable && FinishFile(path, fileName, entry)) {
        entries_.erase(found);
    }
}

bool TDiskThread::ImportFile(const QString& path, const TImportFileName& name, TImportEntry& entry,
                             int& load) {
    const QFileInfo info(path);
    if (!info.isReadable()) {
        return false;
    }

    entry.Rejection.clear();
    // Files of stations that the filters leave out, and empty files, are let go unread.
    if (info.size() == 0 || !IsFilteredStation(filters_, name.StationName)) {
        return true;
    }
    if (!IsAcceptedModule(name.Module)) {
        entry.Rejection = QStringLiteral("module %1 is not imported").arg(name.Module);
        return true;
    }
    if (name.SerialNumber.isEmpty()) {
        entry.Rejection = QStringLiteral("its name has no serial number");
        return true;
    }
    ++load;
    const TImportParser parser = ChooseImportParser(name, entry.Status.Forward);
    // The line formats are read as they are parsed; JSON documents are read whole.
    const bool streamed = parser == TImportParser::TextLog || parser == TImportParser::ColumnCsv ||
                          parser == TImportParser::RecordLines;
    TFileImportLines fileLines(path);
    QStringList lines;
    if ((streamed && !fileLines.Open()) || (parser == TImportParser::Json && !ReadImportLines(path, lines))) {
        --load;
        return false;
    }
    const QString fileName = QFileInfo(path).fileName();
    ShowStatus(StatusLine(QStringLiteral("Importing file: ") + fileName));
    switch (parser) {
        case TImportParser::TextLog:
            entry.Rejection = ImportTextFile(fileLines, name.SerialNumber, name.StationName);
            break;
        case TImportParser::Forwarded: {
            const QString time =
                name.TimeAndExtension.left(name.TimeAndExtension.size() - name.Extension.size());
            lines = ForwardedFileDocument(name.Date, time);
            ShowStatus(StatusLine(lines.join(QString())));
            ImportJsonFile(lines, name.SerialNumber, name.StationName);
            break;
        }
        case TImportParser::ColumnCsv:
            entry.Rejection = ImportGenericCsvFile(fileLines, name.SerialNumber, name.StationName);
            break;
        case TImportParser::Json:
            entry.Rejection = ImportJsonFile(lines, name.SerialNumber, name.StationName);
            break;
        case TImportParser::RecordLines:
            entry.Rejection = ImportCsvFile(fileLines, name.SerialNumber, name.StationName);
            break;
        case TImportParser::Picture: {
            // The store thread takes site pictures from ".jpeg" files.
            const QString picture = path.left(path.size() - name.Extension.size()) + QStringLiteral(".jpeg");
            return CopyFileReplacing(path, picture);
        }
    }
    // A read that broke off is tried again later, the whole file (what was queued of it
    // is stored twice, to the same values).
    return !fileLines.Failed();
}

bool TDiskThread::ImportJournaled(const QString& path, const QString& journalEntry,
                                  const TImportFileName& name, TImportEntry& entry, int& load) {
    importing_ = path;
    journalEntry_ = journalEntry;
    journalQueued_ = false;
    journalHeld_ = false;
    bool done = false;
    bool interrupted = false;
    QString failure;
    try {
        done = ImportFile(path, name, entry, load);
    } catch (const TImportInterrupted&) {
        interrupted = true;
    } catch (const std::exception& error) {
        failure = QString::fromLocal8Bit(error.what());
    } catch (...) {
        failure = QStringLiteral("unknown error");
    }
    if (journalHeld_) {
        // Read only in part, the file keeps its journal entry for the next start.
        setup_.PointQueue->ReleaseSource(journalEntry_, done && !interrupted && failure.isEmpty());
        journalHeld_ = false;
    }
    if (!failure.isEmpty() && !journalQueued_ && ++entry.FailedImports >= kMostFailedImports) {
        // A file that breaks its parser would otherwise be read again on every pass.
        entry.Rejection =
            QStringLiteral("its import failed %1 times (%2)").arg(entry.FailedImports).arg(failure);
        done = true;
    }
    // A file that gave no batch needs no journal entry; one that could not be read keeps
    // it for another try.
    if (done && !journalQueued_ && !journalEntry_.isEmpty()) {
        QFile::remove(journalEntry_);
    }
    if (QFileInfo(path).size() >= kLargeFileBytes) {
        GiveMemoryBack();  // its text and lines are gone; the points are in the queue
    }
    importing_.clear();
    journalEntry_.clear();
    return done;
}

QString TDiskThread::AddJournalEntry(const QString& path) const {
    const QString folder = JournalFolder(setup_.ImportDirectory);
    const QString name = QFileInfo(path).fileName();
    // An entry keeps the file's name, which tells how to import it; a file of the same
    // name still waiting for its points to be stored keeps the place it has.
    QString target = QDir(folder).filePath(name);
    for (int n = 1; QFileInfo::exists(target); ++n) {
        target = QDir(folder).filePath(QString::number(n) + QLatin1Char('/') + name);
    }
    if (!QDir().mkpath(QFileInfo(target).absolutePath())) {
        return QString();
    }
    if (::link(QFile::encodeName(path).constData(), QFile::encodeName(target).constData()) == 0) {
        return target;
    }
    return CopyFileReplacing(path, target) ? target : QString();
}

void TDiskThread::ImportJournal() {
    const QString folder = JournalFolder(setup_.ImportDirectory);
    QStringList paths;
    QDirIterator files(folder, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        paths.append(files.next());
    }
    paths.sort();
    for (const QString& path : paths) {
        if (Terminated()) {
            return;
        }
        const QFileInfo info(path);
        TImportFileName name;
        // A file still in the import folder is imported from there by this pass.
        if (!SplitImportFileName(info.fileName(), name) ||
            IsSameFile(path, QDir(setup_.ImportDirectory).filePath(info.fileName()))) {
            QFile::remove(path);
            continue;
        }
        TImportEntry entry{TFileStatus(info.size(), setup_.StableSeconds, setup_.Clock()), QString()};
        entry.Status.Forward = IsForwardedStation(name.SerialNumber);
        int load = 0;
        ImportJournaled(path, path, name, entry, load);
        HeartbeatWhenDue();
    }
    QDirIterator folders(folder, QDir::Dirs | QDir::NoDotAndDotDot);
    while (folders.hasNext()) {
        QDir().rmdir(folders.next());  // only the emptied ones go
    }
}

bool TDiskThread::FinishFile(const QString& path, const QString& fileName, const TImportEntry& entry) {
    bool ok = !entry.Status.Forward;
    if (entry.Status.Forward) {
        ok = CopyFileReplacing(path,
                               QDir(setup_.ImportDirectory).filePath(QStringLiteral("Fwd2Host/") + fileName));
    }
    if (!setup_.ArchiveDirectory.isEmpty()) {
        ok = CopyFileReplacing(path, QDir(setup_.ArchiveDirectory).filePath(fileName));
    }
    if (!ok) {
        return false;
    }
    if (entry.Rejection.isEmpty()) {
        return QFile::remove(path);
    }
    const QString folder = RejectedFolder(setup_.ImportDirectory);
    const QString kept = MoveIntoFolder(path, folder);
    if (kept.isEmpty()) {
        return false;
    }
    const QString line = StatusLine(
        QStringLiteral("File not imported: %1: %2; kept as %3").arg(fileName, entry.Rejection, kept));
    ShowStatus(line);
    AppendToLogFile(line);
    return true;
}
