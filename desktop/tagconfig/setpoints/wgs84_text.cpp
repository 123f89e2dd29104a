/*
 * Converts between decimal degrees and the masked degree, minute and second text of an edit field.
 * The mask, the formatter and the reader share one character layout, whose only variable part is
 * the number of degree digits, so a change to one of them must be made in all three. The sign
 * stays out of the text: formatting drops it, and reading gets the hemisphere as a flag.
 */
#include "desktop/tagconfig/setpoints/wgs84_text.h"

#include <QLocale>
#include <cmath>

#include "datastore/common/number_input.h"

namespace {

int Wgs84DegreePlaces(bool latitude) { return latitude ? 2 : 3; }
double Wgs84MaxDegrees(bool latitude) { return latitude ? 90.0 : 180.0; }

const QChar kWgs84Blank = QLatin1Char('_');

// Judges by digits alone, so a text holding just the mask's separators and blanks counts as empty.
bool Wgs84AllBlank(const QString& text) {
    for (const QChar c : text) {
        if (c.isDigit()) {
            return false;
        }
    }
    return true;
}

}  // namespace

// A latitude gives 00°00'00.00\";_ where each 0 admits a digit without requiring one, and the
// character after the semicolon stands for a blank place.
QString WGS84InputMask(bool latitude) {
    return QString(Wgs84DegreePlaces(latitude), QLatin1Char('0')) + QStringLiteral("\u00B000'00.00\"") + QLatin1Char(';') +
           kWgs84Blank;
}

// For 33.5 the whole part is 33, the rest gives 0.5 * 60 = 30 minutes, and no seconds remain:
// 33°30'00.00\".
QString WGS84Text(double value, bool latitude) {
    const double absolute = std::fabs(value);
    const double degrees = std::trunc(absolute);
    const double minutes = std::trunc((absolute - degrees) * 60);
    const double seconds = ((absolute - degrees) * 60 - minutes) * 60;
    return QStringLiteral("%1\u00B0%2'%3\"")
        .arg(static_cast<long long>(degrees), Wgs84DegreePlaces(latitude), 10, QLatin1Char('0'))
        .arg(static_cast<int>(minutes), 2, 10, QLatin1Char('0'))
        .arg(seconds, 5, 'f', 2, QLatin1Char('0'));
}

int WGS84SignIndex(double value) { return value >= 0 ? 0 : 1; }

TWGS84Reading ReadWGS84Text(const QString& text, bool latitude, bool southOrWest) {
    TWGS84Reading reading;
    if (text.trimmed().isEmpty() || Wgs84AllBlank(text)) {
        return reading;
    }
    // Minutes start one place after the degrees and seconds four places after: positions 3 and 6
    // for a latitude, 4 and 7 for a longitude.
    const int places = Wgs84DegreePlaces(latitude);
    const QString degreeText = text.mid(0, places);
    const QString minuteText = text.mid(places + 1, 2);
    const QString secondText = text.mid(places + 4, 5);
    // The C locale keeps the dot as decimal separator whatever the user's language, matching the
    // mask.
    const QLocale c = QLocale::c();
    bool ok = false;
    // A partly filled field such as \"3_\" fails here and is reported as no number, unlike a
    // wholly blank text.
    const int degrees = c.toInt(degreeText, &ok);
    if (!ok) {
        reading.result = TWGS84Reading::kNotANumber;
        reading.error = QStringLiteral("'%1' is not a valid integer value").arg(degreeText);
        return reading;
    }
    const int minutes = c.toInt(minuteText, &ok);
    if (!ok) {
        reading.result = TWGS84Reading::kNotANumber;
        reading.error = QStringLiteral("'%1' is not a valid integer value").arg(minuteText);
        return reading;
    }
    double seconds = 0;
    if (!ReadFiniteNumber(secondText, c, &seconds)) {
        reading.result = TWGS84Reading::kNotANumber;
        reading.error = QStringLiteral("'%1' is not a valid floating point value").arg(secondText);
        return reading;
    }
    const double maxDegrees = Wgs84MaxDegrees(latitude);
    // 33°30'00.00\" becomes 33 + 30 / 60 + 0 = 33.5. A 60 passes the part check below, so seconds
    // that WGS84Text rounded up to 60.00 can be read back.
    const double value = degrees + minutes / 60.0 + seconds / 3600.0;
    // The parts alone would let 90°30' N through as 90.5: the whole value is bounded too.
    if (degrees < 0 || degrees > maxDegrees || minutes < 0 || minutes > 60 || seconds < 0 || seconds > 60 ||
        value > maxDegrees) {
        reading.result = TWGS84Reading::kOutOfRange;
        return reading;
    }
    reading.result = TWGS84Reading::kOk;
    reading.value = southOrWest ? -value : value;
    return reading;
}
