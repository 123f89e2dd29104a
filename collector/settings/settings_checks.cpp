// The checks of "Close and Save changes", in the order the user meets them.
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include "collector/settings/settings_model.h"
#include "datastore/common/utilities.h"

namespace {

// An empty box fails, and so does a path to a plain file; a link to a folder passes.
bool IsFolder(const QString& path) {
    return !path.isEmpty() && QFileInfo(path).isDir();
}

// Station-name prefixes shorter than this would match far too many stations.
constexpr int kMinPrefixLength = 3;

// An empty list means no filtering and passes. Otherwise one short prefix spoils the whole list:
// "ABC;DE" is refused because "DE" has 2 characters, "ABC;DEF" is accepted.
bool HasShortPrefix(const QString& filters) {
    if (filters.isEmpty()) {
        return false;
    }
    TStringList prefixes;
    SplitDelimitedText(filters, QStringLiteral(";"), QStringLiteral("\""), prefixes);
    for (int i = 0; i < prefixes.Count(); ++i) {
        if (prefixes[i].size() < kMinPrefixLength) {
            return true;
        }
    }
    return false;
}

bool SameIgnoringCase(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Two ways of writing one folder: "/x/import/" and "/x/./import", or a link to it.
bool SameFolder(const QString& a, const QString& b) {
    // An empty path equals nothing, not even another empty one; Check relies on its folder test to
    // refuse it.
    if (a.isEmpty() || b.isEmpty()) {
        return false;
    }
    const QFileInfo first(a);
    const QFileInfo second(b);
    // The written forms are compared first, as this works without touching the disk. Case is
    // ignored, so "/data/Import" and "/data/import" count as one folder.
    if (SameIgnoringCase(QDir::cleanPath(first.absoluteFilePath()), QDir::cleanPath(second.absoluteFilePath()))) {
        return true;
    }
    // Resolves links. The canonical path of a folder that does not exist is empty, so without the
    // emptiness test two different missing folders would count as the same.
    const QString canonical = first.canonicalFilePath();
    return !canonical.isEmpty() && canonical == second.canonicalFilePath();
}

// "[ftp://]host[:port][/folder]" as host, port (21 when none) and folder without the
// separators around and between its parts, so that two ways of writing one place match.
QString NormalFtpLocation(const QString& location) {
    QString path;
    int port = 21;
    const QString host = SplitUrl(location.trimmed(), path, port);
    static const QRegularExpression separators(QStringLiteral("[/\\\\]"));
    const QStringList parts = path.split(separators, Qt::SkipEmptyParts);
    return QStringLiteral("%1:%2/%3").arg(host.toLower()).arg(port > 0 ? port : 21).arg(parts.join(QLatin1Char('/')));
}

bool SameFtpLocation(const QString& a, const QString& b) {
    return SameIgnoringCase(NormalFtpLocation(a), NormalFtpLocation(b));
}

}  // namespace

// Returns the first fault found, or nothing when the settings may be tested and saved. It also
// changes Controls: the token is cleared when the tunnel server is off, so the caller has to show
// the token again afterwards. Details of a collection that is switched off are not checked.
std::optional<TSettingsFault> TCollectorSettingsModel::Check() {
    namespace pages = settings_pages;
    TSettingsControls& c = Controls;
    auto fault = [](const char* control, const QString& page, const QString& message = {}) {
        return TSettingsFault{QLatin1String(control), page, message};
    };
    // The first of the boxes left empty.
    auto firstEmpty = [&](std::initializer_list<std::pair<const QString&, const char*>> boxes,
                          const QString& page) -> std::optional<TSettingsFault> {
        for (const auto& [text, control] : boxes) {
            if (text.isEmpty()) {
                return fault(control, page);
            }
        }
        return std::nullopt;
    };

    if (!IsFolder(c.ImportDir)) {
        return fault("ImportDirEdit", pages::General);
    }
    if (HasShortPrefix(c.Filters)) {
        return fault("FiltersEdit", pages::General);
    }
    // Every value but 0 needs an archive folder, including -1, where none of the three choices is
    // made.
    if (c.Archive != 0) {
        // Comes before the folder test so that the user gets the message and not just a red box.
        // An empty archive folder slips through here and is caught by the next test.
        if (SameFolder(c.ArchiveDir, c.ImportDir)) {
            return fault("ArcDirEdit", pages::Archive,
                         QStringLiteral("Import and Archive directories may not be the same!"));
        }
        if (!IsFolder(c.ArchiveDir)) {
            return fault("ArcDirEdit", pages::Archive);
        }
        if (c.Archive == 2) {
            if (c.ArchiveLocation.isEmpty()) {
                return fault("ArcLocEdit", pages::Archive);
            }
            // With FTP collection off its location is not in use, so the archive may point to the
            // same place.
            if (c.FtpOn && SameFtpLocation(c.ArchiveLocation, c.FtpLocation)) {
                return fault("ArcLocEdit", pages::Archive,
                             QStringLiteral("Collect and Archive FTP locations may not be the same!"));
            }
            if (auto empty = firstEmpty({{c.ArchiveUser, "ArcUserEdit"}, {c.ArchivePassword, "ArcPswEdit"}},
                                        pages::Archive)) {
                return empty;
            }
        }
    }
    // With TCP/IP off the token is neither cleared nor demanded.
    if (c.TcpOn) {
        if (!c.TunnelOn) {
            c.Token.clear();
        } else if (c.Token.isEmpty()) {
            return fault("TokenEdit", pages::Tcp);
        }
    }
    if (c.FtpOn) {
        if (auto empty = firstEmpty(
                {{c.FtpLocation, "FTPLocEdit"}, {c.FtpUser, "FTPUserEdit"}, {c.FtpPassword, "FTPPswEdit"}},
                pages::Ftp)) {
            return empty;
        }
    }
    if (c.PopOn) {
        if (auto empty = firstEmpty(
                {{c.PopHost, "PopHostEdit"}, {c.PopUser, "PopUserEdit"}, {c.PopPassword, "PopPswEdit"}},
                pages::Email)) {
            return empty;
        }
    }
    // A rate left unchosen is no fault here; the connection test then falls back to 9600.
    if (c.RadioOn && c.RadioPort.isEmpty()) {
        return fault("RadioPortList", pages::Radio);
    }
    return std::nullopt;
}
