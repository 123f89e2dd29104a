/*
 * Holds the file steps around an archive: asking for the name to save under, reading a picked file
 * into memory, and listing a parameter grid's rows as pairs of its first two columns.
 */
#include "desktop/chartsreports/archives/archive_files.h"

#include <QFile>
#include <QFileInfo>
#include <QTreeWidget>

#include "desktop/mainwindow/shell/user_prompt.h"

QString AskArchiveSaveName(QWidget* owner, const QString& title, const QString& filter, const QString& extension,
                           QString& folder) {
    QString fileName = Prompt().SaveFileName(owner, title, filter, folder);
    if (fileName.isEmpty()) {
        return fileName;
    }
    // Any suffix counts, so a name like plan.v2 is left as it is.
    if (QFileInfo(fileName).suffix().isEmpty()) {
        fileName += extension;
    }
    // Reached only with a chosen name; a cancelled dialog leaves the caller's folder unchanged.
    folder = QFileInfo(fileName).absolutePath();
    return fileName;
}

bool ReadArchiveFile(const QString& fileName, QByteArray& bytes, QString& error) {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        error = file.errorString();
        return false;
    }
    // Checked before reading, so that an oversized file is not loaded first; exactly the limit
    // still passes. The cap given to read holds even if the file grows in between.
    if (file.size() > kArchiveMaxFileBytes) {
        error = QStringLiteral("The file is larger than %1 bytes").arg(kArchiveMaxFileBytes);
        return false;
    }
    bytes = file.read(kArchiveMaxFileBytes);
    return true;
}

QList<QPair<QString, QString>> ParameterGridValues(const QTreeWidget* grid) {
    QList<QPair<QString, QString>> values;
    for (int row = 0; row < grid->topLevelItemCount(); ++row) {
        const QTreeWidgetItem* item = grid->topLevelItem(row);
        values.append({item->text(0), item->text(1)});
    }
    return values;
}
