/*
 * Finds a writable removable volume by checking each mounted device against the kernel's entries
 * under /sys/class/block.
 */
#include "backupserver/core/removable_volumes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>
#include <algorithm>

namespace {

// The flag file holds a digit and a line break, hence the trim. A file that can't be opened counts
// as no.
bool ReadsOne(const QString& file) {
    QFile flag(file);
    return flag.open(QIODevice::ReadOnly) && flag.read(4).trimmed() == "1";
}

bool IsRemovableDevice(const QString& device) {
    if (!device.startsWith(QLatin1String("/dev/"))) {
        return false;
    }
    // Resolves links under /dev to the kernel's own device name.
    const QString name = QFileInfo(QFileInfo(device).canonicalFilePath()).fileName();
    const QString block = QStringLiteral("/sys/class/block/") + name;
    if (!QFileInfo::exists(block)) {
        return false;
    }
    // A partition's own folder has no "removable"; its disk is the parent folder.
    const QString real = QFileInfo(block).canonicalFilePath();
    // For sdb1 the parent folder is that of sdb, which has the flag.
    return ReadsOne(block + QStringLiteral("/removable")) ||
           ReadsOne(QFileInfo(real).path() + QStringLiteral("/removable")) || real.contains(QLatin1String("/usb"));
}

}  // namespace

QString FirstRemovableVolume() {
    QList<QStorageInfo> volumes = QStorageInfo::mountedVolumes();
    // Sorted so that the choice among several volumes doesn't depend on mount order.
    std::sort(volumes.begin(), volumes.end(),
              [](const QStorageInfo& a, const QStorageInfo& b) { return a.rootPath() < b.rootPath(); });
    for (const QStorageInfo& volume : volumes) {
        if (volume.isValid() && volume.isReady() && !volume.isReadOnly() &&
            IsRemovableDevice(QString::fromLocal8Bit(volume.device()))) {
            return volume.rootPath();
        }
    }
    return QString();
}
