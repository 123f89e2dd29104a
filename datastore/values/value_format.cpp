/*
 * Turns tag values into display text and replaces markers in texts. FormatValue takes the first
 * case that fits: degrees by tag type, whole numbers, fraction, the user's separator, then the
 * fixed point. ReplaceAllTextWithin only counts and checks the bounds, and leaves the replacing
 * itself to ReplaceAllText, so both must find matches in the same way.
 */
#include "datastore/values/value_format.h"

#include <QLocale>
#include <cmath>

#include "datastore/common/text_stream.h"

namespace {

// Works on the absolute value and shows the sign as the hemisphere letter; zero gets no letter.
// For -12.5 with type 7, the degrees are 12, m is 30 and the seconds are 0, which gives 12°30' S.
QString FormatDegrees(double value, int tagType) {
    const double a = std::fabs(value);
    int degrees = static_cast<int>(a);
    double m = (a - degrees) * 60;
    int minutes = static_cast<int>(m);
    double seconds = (m - minutes) * 60;
    // Seconds that print as 60.00 carry into the minutes (and those into the degrees).
    if (std::round(seconds * 100) >= 6000) {
        seconds = 0;
        ++minutes;
        // The choice of format below tests m, not minutes, so m must follow the carry. For
        // 10.99999999 the seconds round to 60.00, the minutes become 60 and then 0, and the text
        // is 11° E without minutes.
        m = minutes;
        if (minutes >= 60) {
            minutes = 0;
            m = 0;
            ++degrees;
        }
    }
    QString hemisphere;
    if (value < 0) {
        hemisphere = tagType == 7 ? QStringLiteral("S") : QStringLiteral("W");
    } else if (value > 0) {
        hemisphere = tagType == 7 ? QStringLiteral("N") : QStringLiteral("E");
    }
    const QChar degree(0x00B0);
    // Parts that are zero are left off from the right only: 5.005 still shows its zero minutes, as
    // 5°00'18.00" E.
    if (seconds >= 0.01) {
        return QString::asprintf("%d", degrees) + degree +
               QString::asprintf("%02d'%05.2f\" ", minutes, seconds) + hemisphere;
    }
    if (m >= 0.01) {
        return QString::asprintf("%d", degrees) + degree + QString::asprintf("%02d' ", minutes) + hemisphere;
    }
    return QString::asprintf("%d", degrees) + degree + QLatin1Char(' ') + hemisphere;
}

}  // namespace

QString FormatValue(double value, int tagType, int decimals, bool pointDecimals, bool fraction) {
    if (tagType == 7 || tagType == 8) {
        return FormatDegrees(value, tagType);
    }
    if (decimals <= 0) {
        // Halves go towards positive infinity: 2.5 gives 3, but -2.5 gives -2.
        return QString::number(std::floor(value + 0.5), 'f', 0);
    }
    const double scale = std::pow(10.0, decimals);
    if (fraction) {
        // The fraction is not reduced: 1.25 with two decimals becomes =125/100.
        return QLatin1Char('=') + QString::number(std::floor(value * scale + 0.5), 'f', 0) +
               QLatin1Char('/') + QString::number(scale, 'f', 0);
    }
    if (!pointDecimals) {
        // The user's decimal separator, no digit grouping.
        QString text = QString::number(value, 'f', decimals);
        const QString separator = QLocale().decimalPoint();
        if (separator != QLatin1String(".")) {
            text.replace(QLatin1Char('.'), separator);
        }
        return text;
    }
    const double rounded = std::floor(value * scale + 0.5) / scale;
    QString text = QString::number(rounded, 'f', 6);  // "%lf", always with a point
    int point = static_cast<int>(text.indexOf(QLatin1Char('.')));
    if (point < 0) {
        point = static_cast<int>(text.size());
        text += QLatin1Char('.');
    }
    // Six printed digits and these eight zeros allow the cut below to keep up to 14 decimals.
    // 3.14159 with two decimals is rounded to 3.14, printed as 3.140000 and cut after four
    // characters.
    text += QLatin1String("00000000");
    return text.left(point + 1 + decimals);
}

void WriteText(TTextStream& stream, const QString& text) {
    if (!text.isEmpty()) {
        stream.Write(text.toUtf8());
    }
}

QString ReplaceAllText(const QString& source, const QString& find, const QString& replace) {
    // An empty search text would match at each position without moving on, and the loop would not
    // end.
    if (find.isEmpty() || find.compare(replace, Qt::CaseInsensitive) == 0) {
        return source;
    }
    QString result;
    qsizetype from = 0;
    while (true) {
        const qsizetype found = source.indexOf(find, from, Qt::CaseInsensitive);
        if (found < 0) {
            break;
        }
        result += QStringView(source).mid(from, found - from);
        result += replace;
        from = found + find.size();
    }
    result += QStringView(source).mid(from);
    return result;
}

TBoundedReplace ReplaceAllTextWithin(QString& text, const QString& find, const QString& replace, qint64 maxLength,
                                     qint64& replacementsLeft) {
    if (find.isEmpty() || find.compare(replace, Qt::CaseInsensitive) == 0) {
        return TBoundedReplace::Done;
    }
    qint64 found = 0;
    // Counting stops at the first match beyond the allowance: with 3 left and ten matches, found
    // ends at 4 and the rest of the text is not searched.
    for (qsizetype at = text.indexOf(find, 0, Qt::CaseInsensitive); at >= 0 && found <= replacementsLeft;
         at = text.indexOf(find, at + find.size(), Qt::CaseInsensitive)) {
        ++found;
    }
    if (found > replacementsLeft) {
        return TBoundedReplace::TooMany;
    }
    // The final length is known before anything is built: 100 characters with five matches of
    // length 3 replaced by 10 characters make 135. The allowance is charged only after both checks
    // pass.
    if (text.size() + found * (replace.size() - find.size()) > maxLength) {
        return TBoundedReplace::TooLong;
    }
    replacementsLeft -= found;
    if (found > 0) {
        text = ReplaceAllText(text, find, replace);
    }
    return TBoundedReplace::Done;
}
