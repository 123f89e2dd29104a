/*
 * Writes a transfer's result as one time-stamped line, first to the status display and then to the
 * log file of the month. Line and file name use the same `now`, so they agree even when a month
 * turns. Without a folder the work ends after the display, and exceptions stop here.
 */
#include "collector/transports/tcp/transfer_log.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>

#include "unattended/status_display.h"

QString TransferLogFileName(const QString& configTransferDirectory, TDateTime now) {
    return QDir(configTransferDirectory)
        .filePath(
            QStringLiteral("ConfigTransfer_%1.log").arg(FormatDateTime(QStringLiteral("yyyy-mm"), now)));
}

void WriteTransferLog(const QString& configTransferDirectory, TStatusDisplay* statusDisplay,
                      const QString& result, TDateTime now) {
    try {
        const QString line = FormatDateTime(QStringLiteral("yyyy-mm-dd hh:nn:ss"), now) + QLatin1Char(' ') +
                             PrintableText(result);
        if (statusDisplay) {
            statusDisplay->InsertLine(line);
        }
        if (configTransferDirectory.isEmpty()) {
            return;
        }
        // Connections end their transfers at any time: one line at a time.
        static QMutex fileLock;
        QMutexLocker lock(&fileLock);
        QFile file(TransferLogFileName(configTransferDirectory, now));
        // Append creates the month's file when its first line is written.
        if (file.open(QIODevice::Append)) {
            file.write(line.toUtf8() + '\n');
        }
    } catch (...) {
    }
}
