/*
 * Reads and changes a profile file on disk, parsing the whole file anew for each call. Reads go
 * through Snapshot and take no lock, relying on writers to replace the file by a rename. Changes
 * go through Update, which takes the in-process mutex and then the folder lock, loads the file,
 * applies the change and writes the result back. The typed readers and writers are thin layers
 * that convert to and from the stored text. The last error has a mutex of its own, so asking for
 * it does not wait for a running write.
 */
#include "platform/ini_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <map>

#include "platform/atomic_file.h"
#include "platform/byte_preserving_text.h"
#include "platform/paths.h"

namespace qorv::platform {

namespace {

// Serialises the read-modify-write of one file between the threads of this process.
QMutex& WriterMutexFor(const QString& fileName) {
    // Guards the map only. Entries are never removed and each mutex lives on the heap, so the
    // returned reference stays valid after this lock is released.
    static QMutex registryMutex;
    static std::map<QString, std::unique_ptr<QMutex>> mutexes;
    QMutexLocker locker(&registryMutex);
    // The absolute path is the key, so objects opened with a relative and an absolute name of one
    // file share a mutex.
    auto& slot = mutexes[QFileInfo(fileName).absoluteFilePath()];
    if (!slot) {
        slot = std::make_unique<QMutex>();
    }
    return *slot;
}

// Serialises writers of other processes: an advisory lock on the file's folder, which
// (unlike the file) is not replaced by the rename.
class FolderLock {
public:
    explicit FolderLock(const QString& fileName) {
        const QByteArray folder = QFile::encodeName(QFileInfo(fileName).absolutePath());
        // The lock belongs to the open file description; O_CLOEXEC keeps a program started
        // meanwhile from inheriting it and holding the lock on.
        fd_ = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd_ >= 0) {
            // A signal can interrupt the wait, which is then simply started again.
            while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
            }
        }
    }
    ~FolderLock() {
        if (fd_ >= 0) {
            ::flock(fd_, LOCK_UN);
            ::close(fd_);
        }
    }
    // A copy would unlock and close the same descriptor a second time.
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

private:
    int fd_ = -1;
};

// A file that does not exist yet gives an empty document, so readers fall back to their defaults
// and a first Update starts from nothing.
IniDocument LoadDocument(const QString& fileName) {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return IniDocument(DecodeKeepingBytes(file.readAll()));
}

}  // namespace

// The sign is taken off before the base prefix, so "-$1F" gives -31 and "0x10" gives 16.
int ParseIniInteger(const QString& text, int defaultValue) {
    QString t = text.trimmed();
    bool negative = false;
    if (t.startsWith(QLatin1Char('-')) || t.startsWith(QLatin1Char('+'))) {
        negative = t.startsWith(QLatin1Char('-'));
        t = t.mid(1);
    }
    int base = 10;
    if (t.startsWith(QLatin1Char('$'))) {
        t = t.mid(1);
        base = 16;
    } else if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        t = t.mid(2);
        base = 16;
    }
    bool ok = false;
    const qlonglong value = t.toLongLong(&ok, base);
    if (!ok || t.isEmpty()) {
        return defaultValue;
    }
    // Parsing in 64 bits and narrowing afterwards lets a full 32-bit pattern through: "$FFFFFFFF"
    // gives -1.
    return static_cast<int>(negative ? -value : value);
}

TIniFile::TIniFile(QString fileName, int permissions)
    : fileName_(std::move(fileName)), permissions_(permissions) {}

IniDocument TIniFile::Snapshot() const {
    return LoadDocument(fileName_);
}

QString TIniFile::ReadString(const QString& section, const QString& key, const QString& defaultValue) const {
    return Snapshot().Value(section, key).value_or(defaultValue);
}

int TIniFile::ReadInteger(const QString& section, const QString& key, int defaultValue) const {
    const auto text = Snapshot().Value(section, key);
    return text ? ParseIniInteger(*text, defaultValue) : defaultValue;
}

bool TIniFile::ReadBool(const QString& section, const QString& key, bool defaultValue) const {
    // Any number but 0 is true. A word such as "true" is no number and yields the default.
    return ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

double TIniFile::ReadFloat(const QString& section, const QString& key, double defaultValue) const {
    const auto text = Snapshot().Value(section, key);
    if (!text) {
        return defaultValue;
    }
    bool ok = false;
    const double value = text->trimmed().toDouble(&ok);  // QString::toDouble is locale-free
    return ok ? value : defaultValue;
}

bool TIniFile::WriteString(const QString& section, const QString& key, const QString& value) {
    return Update([&](IniDocument& document) { document.SetValue(section, key, value); });
}

bool TIniFile::WriteInteger(const QString& section, const QString& key, int value) {
    return WriteString(section, key, QString::number(value));
}

bool TIniFile::WriteBool(const QString& section, const QString& key, bool value) {
    return WriteString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

bool TIniFile::WriteFloat(const QString& section, const QString& key, double value) {
    // A double keeps 15 significant decimal digits reliably, and stopping there stores 0.1 as
    // "0.1" and not as 0.10000000000000001.
    return WriteString(section, key, QString::number(value, 'g', 15));
}

bool TIniFile::SectionExists(const QString& section) const {
    return Snapshot().SectionExists(section);
}

bool TIniFile::ValueExists(const QString& section, const QString& key) const {
    return Snapshot().Value(section, key).has_value();
}

QStringList TIniFile::ReadSections() const {
    return Snapshot().Sections();
}

QStringList TIniFile::ReadSection(const QString& section) const {
    return Snapshot().Keys(section);
}

QStringList TIniFile::ReadSectionValues(const QString& section) const {
    return Snapshot().SectionValues(section);
}

bool TIniFile::DeleteKey(const QString& section, const QString& key) {
    // The result tells whether the file is in order, not whether the key was there: deleting a
    // missing key from an existing file changes nothing and returns true.
    return Update([&](IniDocument& document) { document.DeleteKey(section, key); });
}

bool TIniFile::EraseSection(const QString& section) {
    return Update([&](IniDocument& document) { document.EraseSection(section); });
}

bool TIniFile::Update(const std::function<void(IniDocument&)>& change) {
    // Held until the end and not recursive, so `change` must not write to the same file through a
    // TIniFile; it would wait for itself.
    QMutexLocker writer(&WriterMutexFor(fileName_));
    // Has to come before the folder lock, which opens this folder.
    EnsureFolder(QFileInfo(fileName_).absolutePath());
    FolderLock folderLock(fileName_);
    // Loaded only once both locks are held; read earlier, it could miss another writer's change
    // and then overwrite it.
    IniDocument document = LoadDocument(fileName_);
    const QString before = document.Text();
    change(document);
    const QString after = document.Text();
    // An unchanged text saves the rewrite, but a missing file is still written, so even an empty
    // change creates it.
    if (after == before && QFileInfo::exists(fileName_)) {
        return true;
    }
    QString error;
    const bool written = WriteFileAtomically(fileName_, EncodeKeepingBytes(after), permissions_, &error);
    QMutexLocker locker(&mutex_);
    lastError_ = written ? QString() : error;
    return written;
}

QString TIniFile::LastError() const {
    QMutexLocker locker(&mutex_);
    return lastError_;
}

}  // namespace qorv::platform
