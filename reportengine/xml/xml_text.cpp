/*
 * Turns dates, numbers, texts and column names into the forms the report document uses. The
 * appending functions do the work on a byte array; the ones returning a formatted or escaped
 * QString wrap them and can convert from Latin-1 because the output is ASCII. Dates and numbers
 * each have a short route for ordinary values and a general one for the rest. No state is kept
 * between calls.
 */
#include "reportengine/xml/xml_text.h"

#include <QDate>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>

namespace {

// Fills exactly `width` places from the right with leading zeros and adds no terminator: 45 in
// width 6 gives 000045. Digits beyond the width are lost, so the caller must keep the value in
// range and not negative.
void AppendDigits(char* at, int value, int width) {
    for (int i = width - 1; i >= 0; --i) {
        at[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
}

void AppendCharacterReference(QByteArray& out, char32_t codePoint) {
    // Ten digits at most for a 32-bit number, plus the two leading characters and the semicolon,
    // make 13 of the 16 bytes.
    char buffer[16] = "&#";
    const auto result = std::to_chars(buffer + 2, buffer + sizeof buffer - 1, static_cast<unsigned>(codePoint));
    *result.ptr = ';';
    out.append(buffer, result.ptr + 1 - buffer);
}

// The colon is not accepted, so a column name cannot turn into a namespace prefix.
bool IsNameStart(QChar c) {
    return c == QLatin1Char('_') || c.isLetter();
}

bool IsNameChar(QChar c) {
    return IsNameStart(c) || c.isDigit() || c == QLatin1Char('-') || c == QLatin1Char('.');
}

}  // namespace

void AppendXmlDate(QByteArray& out, TDateTime value) {
    int year, month, day, hour, minute, second, millisecond;
    DecodeDate(value, year, month, day);
    DecodeTime(value, hour, minute, second, millisecond);
    // The template below has room for four digits and no sign, so other years take the general
    // formatting.
    if (year < 0 || year > 9999) {
        out.append(QString::asprintf("%04d-%02d-%02dT%02d:%02d:%02d.%03d", year, month, day, hour, minute,
                                     second, millisecond)
                       .toLatin1());
        return;
    }
    char text[] = "0000-00-00T00:00:00.000";
    AppendDigits(text, year, 4);
    AppendDigits(text + 5, month, 2);
    AppendDigits(text + 8, day, 2);
    AppendDigits(text + 11, hour, 2);
    AppendDigits(text + 14, minute, 2);
    AppendDigits(text + 17, second, 2);
    AppendDigits(text + 20, millisecond, 3);
    out.append(text, sizeof text - 1);
}

namespace {

// Checks everything on a local copy and touches `out` only at the end, so a caller can try another
// way after false. 2024-03-05 10:00:00.000 passes and gets a T in place of the blank at index 10.
template <class Char>
bool AppendStoredXmlDateOf(QByteArray& out, const Char* stored, qsizetype length) {
    static constexpr char kShape[] = "dddd-dd-dd dd:dd:dd.ddd";
    constexpr qsizetype kLength = sizeof kShape - 1;
    if (length != kLength) {
        return false;
    }
    char text[kLength];
    for (qsizetype i = 0; i < kLength; ++i) {
        const auto c = static_cast<char16_t>(stored[i]);
        // A d in the shape asks for a digit, any other character for itself.
        if (kShape[i] == 'd' ? (c < '0' || c > '9') : c != static_cast<char16_t>(kShape[i])) {
            return false;
        }
        text[i] = static_cast<char>(c);
    }
    const auto number = [&text](int at, int width) {
        int value = 0;
        for (int i = at; i < at + width; ++i) {
            value = value * 10 + (text[i] - '0');
        }
        return value;
    };
    const int year = number(0, 4), month = number(5, 2), day = number(8, 2);
    // Days up to the 28th of a month of a year after 0 are valid whatever the month.
    const bool validDate =
        year > 0 && month >= 1 && month <= 12 && day >= 1 && (day <= 28 || QDate::isValid(year, month, day));
    if (!validDate || number(11, 2) > 23 || number(14, 2) > 59 || number(17, 2) > 59) {
        return false;
    }
    text[10] = 'T';
    out.append(text, kLength);
    return true;
}

}  // namespace

bool AppendStoredXmlDate(QByteArray& out, QStringView stored) {
    return AppendStoredXmlDateOf(out, stored.utf16(), stored.size());
}

bool AppendStoredXmlDate(QByteArray& out, const char* stored, qsizetype length) {
    // Bytes above 127 would turn negative: no stored date holds one.
    return AppendStoredXmlDateOf(out, reinterpret_cast<const unsigned char*>(stored), length);
}

namespace {

// The magnitude rounded to six decimals, as a count of millionths, exactly as the
// general decimal conversion rounds it (the nearest, ties to even), for the range
// where the shortcut holds: the product's rounding error (a fused multiply-add gives
// it exactly) tells which side of the half the exact value lies.
bool ScaledToSixDecimals(double magnitude, std::uint64_t& millionths) {
    if (magnitude < 1e-7) {
        millionths = 0;  // below a tenth of a millionth: always 0
        return true;
    }
    // 9e9 times a million is 9e15, just below 2^53 (about 9.007e15), up to which a double holds
    // every whole number.
    if (!(magnitude < 9e9)) {
        return false;  // the product would lose whole units
    }
    const double product = magnitude * 1e6;
    const double error = std::fma(magnitude, 1e6, -product);
    const double whole = std::floor(product);
    const double aboveHalf = (product - whole) - 0.5;  // exact wherever it can decide
    millionths = static_cast<std::uint64_t>(whole);
    // Ties go to the even count. 0.0078125 gives exactly 7812.5 and stays at 7812; 0.0234375 gives
    // 23437.5 and goes up to 23438. When the product itself was rounded, `error` decides instead.
    if (aboveHalf > -error || (aboveHalf == -error && (millionths & 1) != 0)) {
        ++millionths;
    }
    return true;
}

}  // namespace

void AppendXmlNumber(QByteArray& out, double value) {
    if (!std::isfinite(value)) {
        out.append(std::isnan(value) ? "nan" : (value < 0 ? "-inf" : "inf"));
        return;
    }
    if (std::uint64_t millionths = 0; ScaledToSixDecimals(std::fabs(value), millionths)) {
        char text[32];
        char* end = text;
        // signbit also sees the sign of a negative zero and of values that round to 0, so both
        // routes write -0 for them.
        if (std::signbit(value)) {
            *end++ = '-';
        }
        end = std::to_chars(end, text + sizeof text, millionths / 1000000).ptr;
        if (std::uint64_t fraction = millionths % 1000000; fraction != 0) {
            // Counts the decimals left once trailing zeros are gone. 1.05 leaves a fraction of
            // 50000, which shrinks to 5 while `digits` falls to 2, so the padding writes 05 and
            // not 5.
            int digits = 6;
            for (; fraction % 10 == 0; fraction /= 10) {
                --digits;
            }
            *end++ = '.';
            AppendDigits(end, static_cast<int>(fraction), digits);
            end += digits;
        }
        out.append(text, end - text);
        return;
    }
    // The largest double has 309 digits before the point; with sign, point and six decimals that
    // makes 317 characters.
    char buffer[400];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6);
    char* end = result.ptr;
    if (std::find(buffer, end, '.') != end) {
        // Stops at the point at the latest, so the zeros of a whole number such as 9000000000 are
        // kept.
        while (end[-1] == '0') {
            --end;
        }
        if (end[-1] == '.') {
            --end;
        }
    }
    out.append(buffer, end - buffer);
}

void AppendEscapedXml(QByteArray& out, QStringView text) {
    const qsizetype count = text.size();
    const QChar* chars = text.data();
    for (qsizetype i = 0; i < count; ++i) {
        const char16_t c = chars[i].unicode();
        if (c >= 32 && c < 128) {
            switch (c) {
                case '"':
                case '&':
                case '\'':
                case '<':
                case '>':
                    AppendCharacterReference(out, c);
                    break;
                default:
                    out.append(static_cast<char>(c));
            }
            continue;
        }
        char32_t codePoint = c;
        // A pair is written as one reference: D83D followed by DE00 becomes 128512, and the low
        // half is skipped.
        if (QChar::isHighSurrogate(c) && i + 1 < count && QChar::isLowSurrogate(chars[i + 1].unicode())) {
            codePoint = QChar::surrogateToUcs4(c, chars[i + 1].unicode());
            ++i;
        } else if (QChar::isSurrogate(c) || c == 0xFFFE || c == 0xFFFF ||
                   (c < 32 && c != '\t' && c != '\n' && c != '\r')) {
            // XML 1.0 forbids these characters even as references, so the replacement character
            // stands in and the document stays well-formed.
            codePoint = 0xFFFD;
        }
        // Tab, line feed and carriage return come here too; as references they survive a reader's
        // normalisation of line ends and attributes.
        AppendCharacterReference(out, codePoint);
    }
}

QString FormatXmlDate(TDateTime value) {
    QByteArray out;
    AppendXmlDate(out, value);
    return QString::fromLatin1(out);
}

QString FormatXmlNumber(double value) {
    QByteArray out;
    AppendXmlNumber(out, value);
    return QString::fromLatin1(out);
}

QString EscapeXmlText(QStringView text) {
    QByteArray out;
    AppendEscapedXml(out, text);
    return QString::fromLatin1(out);
}

// A valid name comes back unchanged. Otherwise each bad character becomes an underscore, and one
// more goes in front when the first cannot start a name: 1st gives _1st, (a) gives __a_ and an
// empty name gives _. Different columns can end up with the same name, as A B and A_B do.
QString XmlElementName(const QString& fieldName) {
    bool valid = !fieldName.isEmpty() && IsNameStart(fieldName.front());
    for (qsizetype i = 1; valid && i < fieldName.size(); ++i) {
        valid = IsNameChar(fieldName[i]);
    }
    if (valid) {
        return fieldName;
    }
    QString name;
    name.reserve(fieldName.size() + 1);
    if (fieldName.isEmpty() || !IsNameStart(fieldName.front())) {
        name += QLatin1Char('_');
    }
    for (const QChar c : fieldName) {
        name += IsNameChar(c) ? c : QLatin1Char('_');
    }
    return name;
}
