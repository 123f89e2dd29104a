/*
 * Rewrites text character by character for the place it lands in: HTML and XML share one table and
 * differ in the apostrophe, script strings get numeric escapes, and header values pass whole or
 * not at all.
 */
#include "webserver/core/escaping.h"

namespace {

QString EscapeMarkup(const QString& text, const char* apostrophe) {
    QString out;
    out.reserve(text.size() + 16);
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '&': out += QLatin1String("&amp;"); break;
        case '<': out += QLatin1String("&lt;"); break;
        case '>': out += QLatin1String("&gt;"); break;
        case '"': out += QLatin1String("&quot;"); break;
        case '\'': out += QLatin1String(apostrophe); break;
        default: out += c;
        }
    }
    return out;
}

}  // namespace

QString HtmlEscape(const QString& text) { return EscapeMarkup(text, "&#39;"); }

QString XmlEscape(const QString& text) { return EscapeMarkup(text, "&apos;"); }

QString JsEscape(const QString& text) {
    QString out;
    out.reserve(text.size() + 16);
    for (const QChar c : text) {
        const ushort u = c.unicode();
        // U+2028 and U+2029 count as line ends in older JavaScript and would break a literal. Four
        // padded hex digits follow the u, so '<' gives 003c.
        if (u == '\\' || u == '"' || u == '\'' || u == '<' || u == '>' || u == '&' || u < 0x20 ||
            u == 0x2028 || u == 0x2029) {
            out += QStringLiteral("\\u%1").arg(u, 4, 16, QLatin1Char('0'));
        } else {
            out += c;
        }
    }
    return out;
}

std::string SafeHeaderValue(const QString& value) {
    for (const QChar c : value) {
        // One control character, a tab included, empties the whole value.
        if (c.unicode() < 0x20 || c.unicode() == 0x7F) return {};
    }
    return value.toStdString();
}
