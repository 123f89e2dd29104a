/*
 * Names the dead-letter file and appends one point at a time to it, as a "#" reason line followed
 * by the record's text, reporting success only after the entry has been synced to disk.
 */
#include "collector/core/dead_letter_file.h"

#include <unistd.h>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include "collector/core/collector_files.h"
#include "collector/core/point_record.h"
#include "unattended/status_display.h"

QString DeadLetterFileName(const QString& pendingPointsFile) {
    if (pendingPointsFile.isEmpty()) {
        return CollectorProgramPath() + QStringLiteral(".dead");
    }
    const QFileInfo info(pendingPointsFile);
    // completeBaseName drops only the last suffix, so "points.a.dat" becomes "points.a.dead".
    const QString name = info.path() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral(".dead");
    // Never the pending-points file itself.
    return name == pendingPointsFile ? name + QStringLiteral(".dead") : name;
}

bool AppendDeadLetter(const QString& fileName, const TPointRecord& record, const QString& reason,
                      QString* error) {
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        if (error) {
            *error = file.errorString();
        }
        return false;
    }
    // One line for the reason, whatever line breaks the database put into it.
    QString oneLine = reason;
    // A reason that ran on to a second line would leave text without "#", which would read as a
    // record when the file is queued again.
    oneLine.replace(QRegularExpression(QStringLiteral("[\\r\\n]+")), QStringLiteral(" "));
    const QByteArray entry = (QStringLiteral("# ") + StatusLine(oneLine.trimmed()) + QLatin1Char('\n') +
                              record.ToText() + QLatin1Char('\n'))
                                 .toUtf8();
    // The order matters: flush hands Qt's buffer to the system, and only then can fsync force it
    // to disk.
    const bool written = file.write(entry) == entry.size() && file.flush() && ::fsync(file.handle()) == 0;
    if (!written && error) {
        *error = file.errorString();
    }
    return written;
}
