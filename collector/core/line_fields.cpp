/*
 * Makes a text fit for one field of a line file by swapping characters one for one, so its length
 * never changes.
 */
#include "collector/core/line_fields.h"

namespace {

QString Replaced(QString text, bool plain) {
    for (QChar& c : text) {
        if (c == QLatin1Char('"')) {
            c = QLatin1Char('\'');
        } else if (c == QLatin1Char('\r') || c == QLatin1Char('\n') || (plain && c == QLatin1Char(';'))) {
            c = QLatin1Char(' ');
        }
    }
    return text;
}

}  // namespace

QString TextForQuotedField(const QString& text) {
    return Replaced(text, false);
}

QString TextForPlainField(const QString& text) {
    return Replaced(text, true);
}
