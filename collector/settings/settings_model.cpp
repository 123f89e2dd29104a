/*
 * Moves settings between three forms: the values read from the file (read_), the dialog's
 * controls, and the values to be written. Load fills read_ and passes it to Show, which turns it
 * into control values; Edited goes the other way, starting from read_. Changed and Save both work
 * on the result of Edited and walk the key table, so Show and Edited must stay mirror images for
 * each key. Load has to run first, because the other steps rely on read_ and the controls it
 * fills.
 */
#include "collector/settings/settings_model.h"

#include <QUuid>
#include <algorithm>
#include <cstdlib>

#include "collector/core/collector_files.h"
#include "collector/settings/settings_keys.h"
#include "platform/ini_document.h"
#include "platform/ini_file.h"
#include "platform/paths.h"

namespace {

constexpr int kMaxPort = 65535;
constexpr int kMaxMinutes = 60;

// Whole minutes, rounded down and held within 1 to 60: 150 seconds give 2, 30 seconds give 1, and
// 7200 seconds give 60.
int Minutes(int seconds) {
    return std::clamp(seconds / 60, 1, kMaxMinutes);
}

// Compares by what the dialog can express rather than by raw value, so that merely opening it on
// an unusual but equivalent value is no change. A switch read as 5 comes back from Edited as 1,
// and both count as on.
bool Differs(const TDialogSettingKey& key, const TCollectorSettings& read, const TCollectorSettings& edited) {
    if (key.TextMember) {
        return read.*key.TextMember != edited.*key.TextMember;
    }
    const int before = read.*key.IntegerMember;
    const int after = edited.*key.IntegerMember;
    switch (key.Kind) {
        case TSettingKind::Switch:
            return (before > 0) != (after > 0);
        case TSettingKind::Minutes:
            // An interval of 150 seconds is shown as 2 minutes and comes back as 120 seconds; both
            // divide to 2, so the lost half minute is not taken for an edit.
            return before / 60 != after / 60;
        default:
            return before != after;
    }
}

}  // namespace

const QList<int>& RadioRates() {
    // Show turns a rate outside this list into 0, which Save writes as an empty value.
    static const QList<int> rates{1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};
    return rates;
}

TCollectorSettingsModel::TCollectorSettingsModel(qorv::platform::TIniFile& ini, QString programPath)
    : ini_(ini), programPath_(std::move(programPath)) {}

void TCollectorSettingsModel::Load() {
    read_ = ReadDialogSettings(ini_.Snapshot(), programPath_);
    // The dialog offers these folders whatever the switches say, so they must exist to
    // be picked and checked.
    for (const QString& folder : {read_.importdir, read_.cfgxfrdir, read_.archivedir}) {
        if (!folder.isEmpty()) {
            qorv::platform::EnsureFolder(folder);
        }
    }
    // Show reads nothing but its argument, so read_ must be complete by now. Clearing changed_
    // afterwards starts a new comparison, since Changed otherwise keeps an earlier true.
    Show(read_);
    changed_ = false;
}

void TCollectorSettingsModel::Show(const TCollectorSettings& s) {
    TSettingsControls& c = Controls;
    c.ImportDir = s.importdir;
    c.Filters = s.filters;
    c.TcpOn = s.tcp > 0;
    // The port survives while TCP is off: -8080 shows port 8080 with the switch off. 0 has no port
    // to keep and shows 37, and 70000 is cut to 65535.
    c.TcpPort = s.tcp == 0 ? 37 : std::clamp(std::abs(s.tcp), 1, kMaxPort);
    c.TcpUser = s.tcpuser;
    c.TcpPassword = s.tcppsw;
    c.ConfigTransferDir = s.cfgxfrdir;
    // The tunnel has no key of its own: a token that is not empty means on. Edited looks at the
    // token alone, so clearing TunnelOn without emptying Token changes nothing in the file.
    c.TunnelOn = !s.tunneltoken.isEmpty();
    c.Token = s.tunneltoken;

    c.FtpOn = s.ftp > 0;
    c.FtpLocation = s.ftplocation;
    c.FtpUser = s.ftpuser;
    c.FtpPassword = s.ftppsw;
    c.FtpPassive = s.ftppassive > 0;
    c.FtpMinutes = Minutes(s.ftpinterval);
    c.FtpCaFile = s.ftpcafile;

    c.PopOn = s.pop > 0;
    c.PopHost = s.pophost;
    c.PopUser = s.popuser;
    c.PopPassword = s.poppsw;
    c.PopSsl = s.popssl > 0;
    c.PopMinutes = Minutes(s.popinterval);
    c.PopShared = s.popshared > 0;

    c.RadioOn = s.radio > 0;
    c.RadioPort = s.radioport;
    c.RadioRate = RadioRates().contains(s.radiorate) ? s.radiorate : 0;

    // Values below 1 become 0, 1 and 2 pass through, and anything higher becomes -1.
    c.Archive = s.archive < 1 ? 0 : s.archive <= 2 ? s.archive : -1;
    c.ArchiveDir = s.archivedir;
    c.ArchiveZip = s.arczip > 0;
    c.ArchiveLocation = s.arclocation;
    c.ArchiveUser = s.arcuser;
    c.ArchivePassword = s.arcpsw;
    c.ArchivePassive = s.arcpassive > 0;

    // With all four collections off, TCP is switched on in the controls while read_ keeps the
    // file's value. A file with tcp at -37 therefore yields 37 from Edited, and Changed reports a
    // difference.
    if (!c.TcpOn && !c.FtpOn && !c.PopOn && !c.RadioOn) {
        c.TcpOn = true;
    }
}

QString TCollectorSettingsModel::FirstPage() const {
    namespace pages = settings_pages;
    // The order of these tests decides which page wins when several collections are on: TCP, FTP,
    // e-mail, then radio.
    if (Controls.TcpOn) {
        return pages::Tcp;
    }
    if (Controls.FtpOn) {
        return pages::Ftp;
    }
    if (Controls.PopOn) {
        return pages::Email;
    }
    return Controls.RadioOn ? pages::Radio : pages::Tcp;
}

TCollectorSettings TCollectorSettingsModel::Edited() const {
    const TSettingsControls& c = Controls;
    // Starting from read_ carries along the members that have no control, tcp2ftp among them.
    TCollectorSettings s = read_;
    s.importdir = c.ImportDir;
    s.filters = c.Filters;
    // The reverse of Show: port 8080 is stored as 8080 when on and as -8080 when off, so the port
    // is not lost.
    s.tcp = c.TcpOn ? c.TcpPort : -c.TcpPort;
    s.tcpuser = c.TcpUser;
    s.tcppsw = c.TcpPassword;
    s.tunneltoken = c.Token;
    s.cfgxfrdir = c.ConfigTransferDir;
    s.ftp = c.FtpOn ? 1 : 0;
    s.ftpinterval = c.FtpMinutes * 60;
    s.ftplocation = c.FtpLocation;
    s.ftpuser = c.FtpUser;
    s.ftppsw = c.FtpPassword;
    s.ftppassive = c.FtpPassive ? 1 : 0;
    s.ftpcafile = c.FtpCaFile;
    s.pop = c.PopOn ? 1 : 0;
    s.pophost = c.PopHost;
    s.popuser = c.PopUser;
    s.poppsw = c.PopPassword;
    s.popinterval = c.PopMinutes * 60;
    s.popshared = c.PopShared ? 1 : 0;
    s.popssl = c.PopSsl ? 1 : 0;
    s.radio = c.RadioOn ? 1 : 0;
    s.radioport = c.RadioPort;
    s.radiorate = c.RadioRate;
    // Everything except 0 and 1 is stored as 2, including the -1 that Show uses for values above
    // 2.
    s.archive = c.Archive == 0 ? 0 : c.Archive == 1 ? 1 : 2;
    s.archivedir = c.ArchiveDir;
    s.arclocation = c.ArchiveLocation;
    s.arczip = c.ArchiveZip ? 1 : 0;
    s.arcuser = c.ArchiveUser;
    s.arcpsw = c.ArchivePassword;
    s.arcpassive = c.ArchivePassive ? 1 : 0;
    return s;
}

bool TCollectorSettingsModel::Changed() {
    if (!changed_) {
        const TCollectorSettings edited = Edited();
        for (const TDialogSettingKey& key : DialogSettingKeys()) {
            if (Differs(key, read_, edited)) {
                changed_ = true;
                break;
            }
        }
    }
    return changed_;
}

// Writes the table's keys whether or not they were edited, so normalised values reach the file
// too: an interval read as 150 seconds is saved as 120. read_ is not refreshed, so Changed goes on
// comparing with the last Load.
bool TCollectorSettingsModel::Save(QString& error) {
    const TCollectorSettings edited = Edited();
    const QString section = QLatin1String(kSettingsSection);
    const bool written = ini_.Update([&](qorv::platform::IniDocument& file) {
        for (const TDialogSettingKey& key : DialogSettingKeys()) {
            const QString name = QLatin1String(key.Name);
            if (key.TextMember) {
                const QString& value = edited.*key.TextMember;
                // An emptied optional key that is already in the file must still be written, or
                // its old value would remain there.
                if (key.Kind == TSettingKind::Text || !value.isEmpty() || file.Value(section, name)) {
                    file.SetValue(section, name, value);
                }
                continue;
            }
            const int value = edited.*key.IntegerMember;
            // Only a rate turns into empty text at 0 or below; the other numbers are written as
            // they are, which keeps the minus sign of a switched-off TCP port.
            file.SetValue(section, name,
                          key.Kind == TSettingKind::Rate && value <= 0 ? QString() : QString::number(value));
        }
        // Lines without a value are no entries; the others stay as they are.
        const QString tcp2ftp = QLatin1String(kTcp2FtpSection);
        // The entries come from the last Load, so lines added to the section since then are not
        // considered.
        for (const auto& [user, value] : read_.tcp2ftp) {
            if (value.isEmpty()) {
                file.DeleteKey(tcp2ftp, user);
            }
        }
    });
    if (!written) {
        error = ini_.LastError();
    }
    return written;
}

QString TCollectorSettingsModel::NewTunnelToken() {
    // Random, not time- or machine-based: the token is the tunnel server's access key.
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

void TCollectorSettingsModel::ArchiveToFtpChosen() {
    TSettingsControls& c = Controls;
    // User, password and passive mode belong to the location, so they are replaced together with
    // it, and a location already entered keeps its own.
    if (c.ArchiveLocation.isEmpty()) {
        c.ArchiveLocation = c.FtpLocation;
        c.ArchiveUser = c.FtpUser;
        c.ArchivePassword = c.FtpPassword;
        c.ArchivePassive = c.FtpPassive;
    }
}
