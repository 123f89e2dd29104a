/*
 * Builds text for XML documents: a date-time becomes its date and time parts joined by a T, and
 * free text comes out in ASCII characters only.
 */
#include "webserver/pages/xml_text.h"

QString FormatXmlDate(TDateTime value) { return FormatDateTime(QStringLiteral("yyyy-mm-dd"), value) + QLatin1Char('T') +
                                                     FormatDateTime(QStringLiteral("hh:nn:ss.zzz"), value); }

QString EscapeXmlText(const QString& text) {
    QString out;
    out.reserve(text.size() + 16);
    // Code points, not UTF-16 units, so U+1F600 becomes the one reference &#128512; instead of two
    // surrogate halves.
    const auto codePoints = text.toUcs4();
    for (char32_t c : codePoints) {
        const bool forbidden = (c < 32 && c != 9 && c != 10 && c != 13) || (c >= 0xD800 && c <= 0xDFFF) ||
                               c == 0xFFFE || c == 0xFFFF;
        if (forbidden) c = 0xFFFD;
        if (c < 32 || c > 127 || c == '"' || c == '&' || c == '\'' || c == '<' || c == '>') {
            out += QStringLiteral("&#%1;").arg(static_cast<uint>(c));
        } else {
            out += QChar(static_cast<ushort>(c));
        }
    }
    return out;
}
