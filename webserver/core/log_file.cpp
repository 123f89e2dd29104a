/*
 * Appends text to log files and swallows every failure, so trouble with the log does not break a
 * request.
 */
#include "webserver/core/log_file.h"

#include <QFile>
#include <mutex>

#include "datastore/common/date_time.h"
#include "webserver/core/web_settings.h"

void AppendToLogFile(const QString& path, const QString& text) {
    static std::mutex logFileMutex;
    try {
        std::lock_guard<std::mutex> lock(logFileMutex);
        QFile file(path);
        // A file that cannot be opened just loses the text. The file closes before the lock is
        // released, so the next writer finds it flushed.
        if (file.open(QIODevice::Append | QIODevice::Text)) file.write(text.toUtf8());
    } catch (...) {
    }
}

void AppendTimedLogLine(const QString& path, const QString& text) {
    AppendToLogFile(path, QStringLiteral("\n%1, %2\n").arg(FormatDateTime(QStringLiteral("yy-mm-dd hh:nn:ss.zzz"), Now()), text));
}

QString LoggedFailure(const QString& text, const QString& detail) {
    AppendTimedLogLine(WebServerLogFile(), text + QLatin1Char(' ') + detail);
    return text;
}
