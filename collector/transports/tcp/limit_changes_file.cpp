/*
 * Builds the JSON text piece by piece, one element per record. Each limit is written with a comma
 * after it and the id always closes the element, so no comma is left over whichever bits are set.
 * An empty list gives an empty "ps" array.
 */
#include "collector/transports/tcp/limit_changes_file.h"

#include <QString>

#include "datastore/values/tag_limits.h"

namespace {

// A tag code inside a JSON string: quotes and backslashes escaped, control characters
// dropped, so that no code can break the file the logger parses.
QString JsonStringContent(const QString& text) {
    QString escaped;
    for (const QChar c : text) {
        // The code A"1 becomes A\"1, while a line break inside a code disappears.
        if (c == QLatin1Char('"') || c == QLatin1Char('\\')) {
            escaped += QLatin1Char('\\');
            escaped += c;
        } else if (c.unicode() >= 32) {
            escaped += c;
        }
    }
    return escaped;
}

}  // namespace

QByteArray LimitChangesFile(const std::vector<TSyncRecord>& records) {
    QString text = QStringLiteral("{\r\n\"ps\":[\r\n");
    bool first = true;
    for (const TSyncRecord& record : records) {
        text += first ? QStringLiteral("{") : QStringLiteral(",{");
        first = false;
        const struct {
            int flag;
            const char* name;
            double value;
        } pieces[] = {{kModifiedLoLoLim, "ll", record.LowLowLimit},
                      {kModifiedLoLim, "lo", record.LowLimit},
                      {kModifiedHiLim, "hi", record.HighLimit},
                      {kModifiedHiHiLim, "hh", record.HighHighLimit},
                      {kModifiedHys, "ah", record.Hysteresis}};
        for (const auto& piece : pieces) {
            // With only the high limit changed, to 5, and the code T1, the element holds
            // "hi":5.000000 and "id":"T1"; with no bit set it holds the id alone.
            if (record.ChangeFlags & piece.flag) {
                text += QString::asprintf("\"%s\":%lf, ", piece.name, piece.value);
            }
        }
        text += QStringLiteral(" \"id\":\"%1\"}\r\n").arg(JsonStringContent(record.TagCode));
    }
    text += QStringLiteral("]}");
    return text.toUtf8();
}
