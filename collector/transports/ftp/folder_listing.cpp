/*
 * Walks the folder only until the limit is reached and sorts just the names taken, so directory
 * order decides which files come first.
 */
#include "collector/transports/ftp/folder_listing.h"

#include <QDirIterator>
#include <QFileInfo>

QStringList ListFolderFiles(const QString& folder, const QString& pattern, int limit) {
    QStringList names;
    QDirIterator files(folder, {pattern}, QDir::Files | QDir::Hidden | QDir::System);
    while (names.size() < limit && files.hasNext()) {
        names.append(QFileInfo(files.next()).fileName());
    }
    names.sort(Qt::CaseInsensitive);
    return names;
}
