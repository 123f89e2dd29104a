/*
 * Reads numbers and status marks out of logger text, whatever the process locale is.
 * DecimalNumberLength alone decides how far a real number reaches; LeadingReal converts that
 * stretch, and ReadWholeReal demands that it cover the whole trimmed text. Unreadable input gives
 * 0 or false rather than an exception.
 */
#include "collector/core/import_values.h"

#include <charconv>
#include <cmath>

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

int DigitsFrom(const char* text, int length, int from) {
    int i = from;
    while (i < length && IsDigit(text[i])) {
        ++i;
    }
    return i - from;
}

}  // namespace

void DropShortLines(QStringList& lines) {
    lines.removeIf([](const QString& line) { return line.size() <= 2; });
}

// Moves past a point or an exponent only when digits go with it: "12.5e3" gives 6, "5." gives 2,
// "1e" gives 1 and a lone "+." gives 0.
int DecimalNumberLength(const char* text, int length) {
    int i = 0;
    if (i < length && (text[i] == '+' || text[i] == '-')) {
        ++i;
    }
    int digits = DigitsFrom(text, length, i);
    i += digits;
    if (i < length && text[i] == '.') {
        const int fraction = DigitsFrom(text, length, i + 1);
        if (digits > 0 || fraction > 0) {
            i += 1 + fraction;
            digits += fraction;
        }
    }
    if (digits == 0) {
        return 0;
    }
    if (i < length && (text[i] == 'e' || text[i] == 'E')) {
        int e = i + 1;
        if (e < length && (text[e] == '+' || text[e] == '-')) {
            ++e;
        }
        const int exponent = DigitsFrom(text, length, e);
        if (exponent > 0) {
            i = e + exponent;
        }
    }
    return i;
}

double LeadingReal(const QString& text) {
    const QByteArray bytes = text.trimmed().toLatin1();
    const int length = DecimalNumberLength(bytes.constData(), static_cast<int>(bytes.size()));
    if (length == 0) {
        return 0;
    }
    // from_chars reads in the C locale whatever the process locale is, but takes no "+".
    const char* first = bytes.constData();
    if (*first == '+') {
        ++first;
    }
    double value = 0;
    const auto result = std::from_chars(first, bytes.constData() + length, value);
    // A number beyond the range of double, such as "1e999", comes out as 0, never as infinity.
    return result.ec == std::errc() && std::isfinite(value) ? value : 0;
}

bool ReadWholeReal(const QString& text, double& value) {
    const QByteArray bytes = text.trimmed().toLatin1();
    // "12.5x" has a number of 4 characters in a text of 5 and is refused, with value left as it
    // was.
    if (bytes.isEmpty() ||
        DecimalNumberLength(bytes.constData(), static_cast<int>(bytes.size())) != bytes.size()) {
        return false;
    }
    value = LeadingReal(text);
    return true;
}

int IntegerOrZero(const QString& text) {
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    return ok ? value : 0;
}

int ValueMarkStatus(const QString& valueText) {
    // The two lettered marks must be tested before the bare "*", which they contain.
    if (valueText.contains(QLatin1String("*T"))) {
        return 0x10;
    }
    if (valueText.contains(QLatin1String("*A"))) {
        return 0;
    }
    return valueText.contains(QLatin1Char('*')) ? 0x02 : 0;
}
