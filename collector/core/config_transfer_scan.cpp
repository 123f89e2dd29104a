#include "collector/core/config_transfer_scan.h"

#include <QDir>
#include <QFile>

#include "collector/core/collector_files.h"
#include "collector/core/safe_file_names.h"
#include "collector/core/station_table.h"

namespace {

// The key of a transfer-folder name: the text between the first "_" and the extension,
// lower-cased; empty when the "_" does not come before the extension or the extension
// starts the name.
QString TransferKey(const QString& lowerName, qsizetype extension) {
    const qsizetype underscore = lowerName.indexOf(QLatin1Char('_'));
    if (extension <= 0 || underscore < 0 || underscore >= extension) {
        return QString();
    }
    return lowerName.mid(underscore + 1, extension - underscore - 1);
}

// A station's own copy: its serial number must be usable in a file name as it is, or the
// copy would carry another station's name (or none that pass 2 gives back to it).
QString StationCopyName(const QString& serialNumber) {
    if (serialNumber.isEmpty() || SafeFileNamePart(serialNumber) != serialNumber) {
        return QString();
    }
    return QStringLiteral("logger_") + serialNumber + QStringLiteral(".cfg");
}

void DistributeConfigurationFiles(const QDir& folder, TStationTable& stations) {
    for (const QString& name : folder.entryList({QStringLiteral("*_*.cfg")}, QDir::Files, QDir::Name)) {
        const QString lower = name.toLower();
        const QString key = TransferKey(lower, lower.indexOf(QLatin1String(".cfg")));
        // A station's own copy is no file for a group: copying it on would overwrite the
        // copies of stations whose names begin with this serial number.
        if (key.isEmpty() || lower.startsWith(QLatin1String("logger_"))) {
            continue;
        }
        bool matched = false;
        bool copied = false;
        stations.WithLinks([&](TStationLinks& links) {
            for (const auto& link : links) {
                if (!link->IsStation() || !link->StationName.toLower().startsWith(key)) {
                    continue;
                }
                const QString copy = StationCopyName(link->SerialNumber);
                if (copy.isEmpty()) {
                    continue;
                }
                matched = true;
                copied = CopyFileReplacing(folder.filePath(name), folder.filePath(copy));
            }
        });
        // The last copy decides; with no station, the file waits for the next scan.
        if (matched && copied) {
            QFile::remove(folder.filePath(name));
        }
    }
}

void RecordPendingFiles(const QDir& folder, TStationTable& stations) {
    for (const QString& name : folder.entryList({QStringLiteral("*_*.*")}, QDir::Files, QDir::Name)) {
        const QString lower = name.toLower();
        qsizetype extension = lower.indexOf(QLatin1String(".cfg"));
        if (extension < 0) {
            extension = lower.indexOf(QLatin1String(".bin"));
        }
        const QString key = TransferKey(lower, extension);
        if (key.isEmpty()) {
            continue;
        }
        stations.WithLinks([&](TStationLinks& links) {
            for (const auto& link : links) {
                if (link->IsStation() && link->SerialNumber.compare(key, Qt::CaseInsensitive) == 0) {
                    link->PendingFile = name;
                    break;
                }
            }
        });
    }
}

}  // namespace

void ScanConfigTransferDir(const QString& folder, TStationTable& stations) {
    if (folder.isEmpty()) {
        return;
    }
    try {
        const QDir dir(folder);
        DistributeConfigurationFiles(dir, stations);
        RecordPendingFiles(dir, stations);
    } catch (...) {
    }
}
