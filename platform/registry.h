#pragma once

#include <QString>
#include <QStringList>
#include <memory>

#include "platform/ini_file.h"

namespace qorv::platform {

// The two registry hives the system uses. Each is a profile file:
// HKEY_LOCAL_MACHINE is ConfigFolder()/registry.ini, HKEY_CURRENT_USER is
// UserConfigFolder()/registry.ini. A key path such as \Software\QORV\qorvLumetrax is
// a section name; its subkeys are the sections whose names continue it after a "\".
enum class RegistryRoot { LocalMachine, CurrentUser };
inline constexpr RegistryRoot HKEY_LOCAL_MACHINE = RegistryRoot::LocalMachine;
inline constexpr RegistryRoot HKEY_CURRENT_USER = RegistryRoot::CurrentUser;

QString RegistryFileOf(RegistryRoot root);

// A registry key opened for reading and writing values, in the manner of the class
// library's registry object. Values keep their type: strings are stored as they are,
// integers as "dword:" and eight hex digits. The files hold the database password, so
// they are readable by their owner only.
class TRegistry {
public:
    explicit TRegistry(RegistryRoot root = HKEY_CURRENT_USER);

    RegistryRoot RootKey() const { return root_; }
    void SetRootKey(RegistryRoot root);

    // Opens a key: a path beginning with "\" is absolute, any other is relative to the
    // key that is open. Without `canCreate` a missing key gives false.
    bool OpenKey(const QString& key, bool canCreate);
    bool OpenKeyReadOnly(const QString& key);
    void CloseKey();
    const QString& CurrentPath() const { return currentPath_; }

    bool KeyExists(const QString& key) const;
    bool CreateKey(const QString& key);
    bool DeleteKey(const QString& key);
    QStringList GetKeyNames() const;
    QStringList GetValueNames() const;

    bool ValueExists(const QString& name) const;
    // An empty text when the value is missing; an integer value comes back as decimal.
    QString ReadString(const QString& name) const;
    // The default when the value is missing or is not a number.
    int ReadInteger(const QString& name, int defaultValue) const;
    bool ReadBool(const QString& name, bool defaultValue) const;
    bool WriteString(const QString& name, const QString& value);
    // Writes several string values of the open key in one update of the file: all of
    // them or, when the file cannot be written, none.
    bool WriteStrings(const QList<QPair<QString, QString>>& values);
    bool WriteInteger(const QString& name, int value);
    bool WriteBool(const QString& name, bool value);
    bool DeleteValue(const QString& name);

private:
    QString Resolve(const QString& key) const;
    // The section of the open key as the file spells it (a hand-written file may write
    // "[\\Software\\...]"); the normalised path when the file has none yet.
    QString Section() const;
    TIniFile& File() const;
    static QString StoredString(const QString& value);

    RegistryRoot root_;
    QString currentPath_;
    bool open_ = false;
    mutable std::unique_ptr<TIniFile> file_;
};

}  // namespace qorv::platform
