/*
 * Turns a frame into an import file: the header parts and a time make the name, the data lines the
 * content. The time is also what keeps names apart, so the write moves it on while a name is
 * taken.
 */
#include "collector/transports/serial/radio_import_file.h"

#include <QDir>

#include "collector/core/safe_file_names.h"
#include "platform/atomic_file.h"

namespace {

QString SinglePart(const QString& text) {
    QString part = SafeFileNamePart(text);
    // Replacing comes last, so that underscores in the result of SafeFileNamePart are caught too.
    part.replace(QLatin1Char('_'), QLatin1Char('-'));
    return part;
}

}  // namespace

QString RadioImportFileName(const TRadioFrame& frame, TDateTime time) {
    // The station may keep underscores: the module before it and the serial number, date and time
    // after it hold none, so its ends stay clear.
    return QStringLiteral("%1_%2_%3_%4.txt")
        .arg(SinglePart(frame.Module), SafeFileNamePart(frame.StationName), SinglePart(frame.SerialNumber),
             FormatDateTime(QStringLiteral("yymmdd_hhnnss.zzz"), time));
}

QByteArray RadioImportFileContent(const TRadioFrame& frame) {
    QByteArray content;
    for (const QByteArray& line : frame.DataLines) {
        content += line + "\r\n";
    }
    return content;
}

bool WriteRadioImportFile(const QString& importDirectory, const TRadioFrame& frame, TDateTime now,
                          QString& path, QString& error) {
    const QByteArray content = RadioImportFileContent(frame);
    constexpr double kMillisecond = 1.0 / (kSecondsPerDay * 1000.0);
    // Frames come at most a few per second: a free millisecond is never far.
    for (int step = 0; step < 1000; ++step) {
        path = QDir(importDirectory).filePath(RadioImportFileName(frame, now + step * kMillisecond));
        bool taken = false;
        if (qorv::platform::CreateFileAtomically(path, content, 0644, &error, &taken)) {
            return true;
        }
        // Only a taken name leads to another try, up to 999 ms after `now`; any other failure ends
        // the search at once.
        if (!taken) {
            return false;
        }
    }
    error = QStringLiteral("No free import file name for ") + RadioImportFileName(frame, now);
    return false;
}
