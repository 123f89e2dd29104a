/*
 * Writes unusable input into the rejected folder first and logs it second; any failure returns an
 * empty text before the log is touched.
 */
#include "collector/core/rejected_input.h"

#include <QDir>

#include "collector/core/collector_files.h"
#include "collector/core/disk_thread.h"
#include "collector/core/new_folder_file.h"
#include "unattended/status_display.h"

QString KeepRejectedInput(const QString& importDirectory, const QString& fileName, const QByteArray& content,
                          const QString& what, const QString& why, QString* error) {
    if (importDirectory.isEmpty()) {
        if (error) {
            *error = QStringLiteral("No import folder");
        }
        return QString();
    }
    const QString folder = TDiskThread::RejectedFolder(importDirectory);
    if (!QDir().mkpath(folder)) {
        if (error) {
            *error = QStringLiteral("Cannot create ") + folder;
        }
        return QString();
    }
    // The callback turns each attempt number into a name, so a taken name leads to another one.
    const QString kept = WriteUnderFreeName(
        folder, [&](int attempt) { return NumberedImportFileName(fileName, attempt); }, content, error);
    if (kept.isEmpty()) {
        return QString();
    }
    // Logged only once the content has a path, so the log does not name a file that was never
    // kept.
    const QString line = StatusLine(QStringLiteral("Input not imported: %1: %2; kept as %3").arg(what, why, kept));
    AppendToLogFile(line);
    return line;
}
