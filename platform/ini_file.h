#pragma once

#include <QMutex>
#include <QString>
#include <QStringList>
#include <functional>

#include "platform/ini_document.h"

namespace qorv::platform {

// A profile (INI) file with the behaviour of the Windows profile functions: every read
// sees what is on disk now (another process may have changed it), every write goes to
// disk at once. Writes from all threads and processes are serialised, and the file is
// rewritten under a temporary name and renamed, so a crash never leaves half a file.
// Numbers are written and read in the C locale.
class TIniFile {
public:
    // `permissions` (octal) applies to every rewrite, e.g. 0600 for a file holding
    // passwords; -1 keeps what the file has (0644 for a new one).
    explicit TIniFile(QString fileName, int permissions = -1);

    const QString& FileName() const { return fileName_; }

    QString ReadString(const QString& section, const QString& key, const QString& defaultValue = {}) const;
    // Decimal, or hexadecimal with "$" or "0x"; the default when the text is no number.
    int ReadInteger(const QString& section, const QString& key, int defaultValue) const;
    bool ReadBool(const QString& section, const QString& key, bool defaultValue) const;
    double ReadFloat(const QString& section, const QString& key, double defaultValue) const;

    bool WriteString(const QString& section, const QString& key, const QString& value);
    bool WriteInteger(const QString& section, const QString& key, int value);
    bool WriteBool(const QString& section, const QString& key, bool value);
    bool WriteFloat(const QString& section, const QString& key, double value);

    bool SectionExists(const QString& section) const;
    bool ValueExists(const QString& section, const QString& key) const;
    QStringList ReadSections() const;
    QStringList ReadSection(const QString& section) const;
    QStringList ReadSectionValues(const QString& section) const;

    bool DeleteKey(const QString& section, const QString& key);
    bool EraseSection(const QString& section);

    // The whole file as it is on disk now.
    IniDocument Snapshot() const;
    // Applies several changes as one locked read-modify-write of the file.
    bool Update(const std::function<void(IniDocument&)>& change);

    // Why the last write failed.
    QString LastError() const;

private:
    QString fileName_;
    int permissions_;
    mutable QMutex mutex_;
    QString lastError_;
};

// Reads an integer as the Windows profile functions and the class library do.
int ParseIniInteger(const QString& text, int defaultValue);

}  // namespace qorv::platform
