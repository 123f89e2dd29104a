/*
 * Replaces characters one for one, so the result keeps the length of the text and an empty text
 * stays empty.
 */
#include "collector/core/safe_file_names.h"

QString SafeFileNamePart(const QString& text) {
    static const QString forbidden = QStringLiteral("\\/<>:*?\"|");
    QString safe = text;
    bool onlyDots = !safe.isEmpty();
    for (QChar& c : safe) {
        if (c.unicode() < 32 || c.unicode() == 127 || forbidden.contains(c)) {
            c = QLatin1Char('-');
        }
        onlyDots = onlyDots && c == QLatin1Char('.');
    }
    // Judged after the replacement: ".." becomes "--", while ".a.b" becomes "-a.b".
    if (onlyDots) {
        safe.fill(QLatin1Char('-'));
    } else if (safe.startsWith(QLatin1Char('.'))) {
        safe[0] = QLatin1Char('-');  // a leading dot would hide the file from the folder scans
    }
    return safe;
}
