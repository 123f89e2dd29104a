// The checks of "Close and Save changes", in the order the user meets them.
#include <QFileInfo>

#include "collector/settings/settings_model.h"
#include "datastore/common/utilities.h"

namespace {

bool IsFolder(const QString& path) {
    return !path.isEmpty() && QFileInfo(path).isDir();
}

// Station-name prefixes shorter than this would match far too many stations.
constexpr int kMinPrefixLength = 3;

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

}  // namespace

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
    if (c.Archive != 0) {
        if (SameIgnoringCase(c.ArchiveDir, c.ImportDir)) {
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
            if (c.FtpOn && SameIgnoringCase(c.ArchiveLocation, c.FtpLocation)) {
                return fault("ArcLocEdit", pages::Archive,
                             QStringLiteral("Collect and Archive FTP locations may not be the same!"));
            }
            if (auto empty = firstEmpty({{c.ArchiveUser, "ArcUserEdit"}, {c.ArchivePassword, "ArcPswEdit"}},
                                        pages::Archive)) {
                return empty;
            }
        }
    }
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
    if (c.RadioOn && c.RadioPort.isEmpty()) {
        return fault("RadioPortList", pages::Radio);
    }
    return std::nullopt;
}
