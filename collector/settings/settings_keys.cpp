/*
 * Ties each key the settings dialog edits to the member of TCollectorSettings that holds it, and
 * reads a settings file through that table. ReadDialogSettings builds the defaults first, some
 * from the program path and some from which locations the file names, then walks the table so that
 * each key is read with its own default as fallback. The settings model walks the same table to
 * compare and to write, so a key added here is read, compared and saved without more code. It
 * still needs a line in the model's Show and Edited to reach a control.
 */
#include "collector/settings/settings_keys.h"

#include "platform/ini_document.h"

namespace {

using S = TCollectorSettings;

// Exactly one of the two member pointers is set per key. Code that walks the table tests
// TextMember and otherwise follows IntegerMember unchecked, so a key with neither would
// dereference null.
TDialogSettingKey TextKey(const char* name, QString S::*member, TSettingKind kind = TSettingKind::Text) {
    return {name, kind, member, nullptr};
}

TDialogSettingKey NumberKey(const char* name, int S::*member, TSettingKind kind) {
    return {name, kind, nullptr, member};
}

}  // namespace

const QList<TDialogSettingKey>& DialogSettingKeys() {
    using K = TSettingKind;
    static const QList<TDialogSettingKey> keys{
        TextKey("importdir", &S::importdir),
        TextKey("filters", &S::filters),
        NumberKey("tcp", &S::tcp, K::Integer),
        TextKey("tcpuser", &S::tcpuser),
        TextKey("tcppsw", &S::tcppsw),
        TextKey("tunneltoken", &S::tunneltoken),
        TextKey("cfgxfrdir", &S::cfgxfrdir),
        NumberKey("ftp", &S::ftp, K::Switch),
        NumberKey("ftpinterval", &S::ftpinterval, K::Minutes),
        TextKey("ftplocation", &S::ftplocation),
        TextKey("ftpuser", &S::ftpuser),
        TextKey("ftppsw", &S::ftppsw),
        NumberKey("ftppassive", &S::ftppassive, K::Switch),
        TextKey("ftpcafile", &S::ftpcafile, K::OptionalText),
        NumberKey("pop", &S::pop, K::Switch),
        TextKey("pophost", &S::pophost),
        TextKey("popuser", &S::popuser),
        TextKey("poppsw", &S::poppsw),
        NumberKey("popinterval", &S::popinterval, K::Minutes),
        NumberKey("popshared", &S::popshared, K::Switch),
        NumberKey("popssl", &S::popssl, K::Switch),
        NumberKey("radio", &S::radio, K::Switch),
        TextKey("radioport", &S::radioport),
        NumberKey("radiorate", &S::radiorate, K::Rate),
        NumberKey("archive", &S::archive, K::Integer),
        TextKey("archivedir", &S::archivedir),
        TextKey("arclocation", &S::arclocation),
        NumberKey("arczip", &S::arczip, K::Switch),
        TextKey("arcuser", &S::arcuser),
        TextKey("arcpsw", &S::arcpsw),
        NumberKey("arcpassive", &S::arcpassive, K::Switch),
    };
    return keys;
}

TCollectorSettings ReadDialogSettings(const qorv::platform::IniDocument& ini, const QString& programPath) {
    const TCollectorSettingsReader read(ini);
    TCollectorSettings defaults;
    defaults.importdir = DefaultImportFolder(programPath);
    // The sign carries the switch and the magnitude the port: -37 is shown as TCP off with port
    // 37.
    defaults.tcp = -37;
    defaults.cfgxfrdir = DefaultConfigTransferFolder(programPath);
    // A file with an ftplocation but no ftp key counts as switched on; an ftp key in the file
    // overrides this.
    defaults.ftp = read.Text("ftplocation").isEmpty() ? 0 : 1;
    defaults.pop = read.Text("pophost").isEmpty() ? 0 : 1;
    defaults.radio = read.Text("radioport").isEmpty() ? 0 : 1;
    defaults.archive = read.Text("arclocation").isEmpty() ? 1 : 2;
    defaults.archivedir = DefaultArchiveFolder(programPath);
    defaults.arczip = 1;

    // Members without a key in the table keep the value they have in the defaults.
    TCollectorSettings s = defaults;
    for (const TDialogSettingKey& key : DialogSettingKeys()) {
        if (key.TextMember) {
            s.*key.TextMember = read.Text(key.Name, defaults.*key.TextMember);
        } else {
            s.*key.IntegerMember = read.Integer(key.Name, defaults.*key.IntegerMember);
        }
    }
    s.tcp2ftp = ReadTcp2FtpSection(ini);
    return s;
}
