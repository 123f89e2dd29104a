/*
 * Presents an INI file as a registry: a key is a section named by its full path, or just the
 * leading part of such a name. Paths given by callers go through Resolve, which applies the open
 * key, and section names are normalised before they are compared without case. OpenKey sets the
 * current path, and the value methods then work on the section that Section() finds for it.
 * Integers are told from strings by a text prefix that the write methods add and the read methods
 * interpret.
 */
#include "platform/registry.h"

#include "platform/paths.h"

namespace qorv::platform {

namespace {

const QString kDwordPrefix = QStringLiteral("dword:");
const QString kStringPrefix = QStringLiteral("sz:");

// Brings paths to one spelling: "/Software//QORV/" becomes "Software\QORV". The collapse is a loop
// because one pass turns four backslashes into two, not one.
QString NormalisePath(QString path) {
    path.replace(QLatin1Char('/'), QLatin1Char('\\'));
    while (path.contains(QStringLiteral("\\\\"))) {
        path.replace(QStringLiteral("\\\\"), QStringLiteral("\\"));
    }
    while (path.startsWith(QLatin1Char('\\'))) {
        path.remove(0, 1);
    }
    while (path.endsWith(QLatin1Char('\\'))) {
        path.chop(1);
    }
    return path;
}

// The added backslash keeps Software\QORV2 from counting as a subkey of Software\QORV.
bool IsBelow(const QString& section, const QString& key) {
    return section.startsWith(key + QLatin1Char('\\'), Qt::CaseInsensitive);
}

}  // namespace

QString RegistryFileOf(RegistryRoot root) {
    const QString folder = root == RegistryRoot::LocalMachine ? ConfigFolder() : UserConfigFolder();
    return folder + QStringLiteral("/registry.ini");
}

TRegistry::TRegistry(RegistryRoot root) : root_(root) {}

void TRegistry::SetRootKey(RegistryRoot root) {
    CloseKey();
    root_ = root;
    // Without this File() would go on serving the file of the old root.
    file_.reset();
}

TIniFile& TRegistry::File() const {
    if (!file_) {
        file_ = std::make_unique<TIniFile>(RegistryFileOf(root_), 0600);
    }
    return *file_;
}

// With Software\QORV open, "Setup" gives Software\QORV\Setup and "\Setup" gives Setup. The test
// looks at the raw text, so a leading "/" does not make a path absolute while a key is open.
QString TRegistry::Resolve(const QString& key) const {
    if (key.startsWith(QLatin1Char('\\')) || !open_) {
        return NormalisePath(key);
    }
    return NormalisePath(currentPath_ + QLatin1Char('\\') + key);
}

QString TRegistry::Section() const {
    for (const QString& section : File().ReadSections()) {
        if (NormalisePath(section).compare(currentPath_, Qt::CaseInsensitive) == 0) {
            return section;
        }
    }
    return currentPath_;
}

bool TRegistry::KeyExists(const QString& key) const {
    const QString path = Resolve(key);
    const QStringList sections = File().ReadSections();
    for (const QString& section : sections) {
        const QString name = NormalisePath(section);
        // A key also exists when only a subkey has a section: [Software\QORV\Setup] alone makes
        // Software\QORV exist.
        if (name.compare(path, Qt::CaseInsensitive) == 0 || IsBelow(name, path)) {
            return true;
        }
    }
    return false;
}

bool TRegistry::CreateKey(const QString& key) {
    const QString path = Resolve(key);
    return File().Update([&](IniDocument& document) { document.AddSection(path); });
}

bool TRegistry::OpenKey(const QString& key, bool canCreate) {
    const QString path = Resolve(key);
    // The path is already resolved; the leading backslash stops it from being joined to the open
    // key a second time. When this fails, the key that was open before stays open.
    if (!KeyExists(QLatin1Char('\\') + path)) {
        if (!canCreate || !CreateKey(QLatin1Char('\\') + path)) {
            return false;
        }
    }
    currentPath_ = path;
    open_ = true;
    return true;
}

bool TRegistry::OpenKeyReadOnly(const QString& key) {
    return OpenKey(key, false);
}

void TRegistry::CloseKey() {
    open_ = false;
    currentPath_.clear();
}

bool TRegistry::DeleteKey(const QString& key) {
    const QString path = Resolve(key);
    return File().Update([&](IniDocument& document) {
        for (const QString& section : document.Sections()) {
            const QString name = NormalisePath(section);
            // Subkeys are sections of their own, so they have to be erased along with the key.
            if (name.compare(path, Qt::CaseInsensitive) == 0 || IsBelow(name, path)) {
                document.EraseSection(section);
            }
        }
    });
}

QStringList TRegistry::GetKeyNames() const {
    QStringList names;
    for (const QString& section : File().ReadSections()) {
        const QString name = NormalisePath(section);
        if (!IsBelow(name, currentPath_)) {
            continue;
        }
        // With Software\QORV open, the section Software\QORV\Setup\Printer leaves "Setup\Printer",
        // and its first part, "Setup", is the child. Several sections can give the same child, so
        // it is added once, in the spelling met first.
        const QString child = name.mid(currentPath_.size() + 1).section(QLatin1Char('\\'), 0, 0);
        if (!child.isEmpty() && !names.contains(child, Qt::CaseInsensitive)) {
            names.append(child);
        }
    }
    return names;
}

QStringList TRegistry::GetValueNames() const {
    return File().ReadSection(Section());
}

bool TRegistry::ValueExists(const QString& name) const {
    return File().ValueExists(Section(), name);
}

QString TRegistry::ReadString(const QString& name) const {
    const QString stored = File().ReadString(Section(), name);
    if (stored.startsWith(kStringPrefix, Qt::CaseInsensitive)) {
        return stored.mid(kStringPrefix.size());
    }
    if (stored.startsWith(kDwordPrefix, Qt::CaseInsensitive)) {
        // "dword:0000000a" reads as "10"; digits that do not parse read as "0".
        return QString::number(ReadInteger(name, 0));
    }
    return stored;
}

int TRegistry::ReadInteger(const QString& name, int defaultValue) const {
    const QString stored = File().ReadString(Section(), name);
    if (!stored.startsWith(kDwordPrefix, Qt::CaseInsensitive)) {
        return defaultValue;
    }
    bool ok = false;
    // Parsed as unsigned so that "dword:ffffffff", which WriteInteger stores for -1, fits and
    // turns back into -1.
    const uint value = stored.mid(kDwordPrefix.size()).toUInt(&ok, 16);
    return ok ? static_cast<int>(value) : defaultValue;
}

bool TRegistry::ReadBool(const QString& name, bool defaultValue) const {
    return ReadInteger(name, defaultValue ? 1 : 0) != 0;
}

// A text that begins like a typed value keeps the string marker, so it reads back as
// the same text.
QString TRegistry::StoredString(const QString& value) {
    // "sz:abc" is stored as "sz:sz:abc"; ReadString takes off one marker and returns "sz:abc".
    const bool needsMarker = value.startsWith(kDwordPrefix, Qt::CaseInsensitive) ||
                             value.startsWith(kStringPrefix, Qt::CaseInsensitive);
    return needsMarker ? kStringPrefix + value : value;
}

bool TRegistry::WriteString(const QString& name, const QString& value) {
    return File().WriteString(Section(), name, StoredString(value));
}

bool TRegistry::WriteStrings(const QList<QPair<QString, QString>>& values) {
    const QString section = Section();
    return File().Update([&](IniDocument& document) {
        for (const auto& [name, value] : values) {
            document.SetValue(section, name, StoredString(value));
        }
    });
}

bool TRegistry::WriteInteger(const QString& name, int value) {
    return File().WriteString(
        Section(), name,
        kDwordPrefix + QStringLiteral("%1").arg(static_cast<uint>(value), 8, 16, QLatin1Char('0')));
}

bool TRegistry::WriteBool(const QString& name, bool value) {
    return WriteInteger(name, value ? 1 : 0);
}

bool TRegistry::DeleteValue(const QString& name) {
    if (!ValueExists(name)) {
        return false;
    }
    return File().DeleteKey(Section(), name);
}

}  // namespace qorv::platform
