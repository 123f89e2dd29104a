#pragma once

#include <QString>

// A coordinate in decimal degrees (negative for south and west) as the latitude/longitude
// editor shows it: degrees, minutes and seconds in fixed character positions of a masked
// text ("33°30'00.00\"" for a latitude, three degree places for a longitude), and the
// hemisphere letter apart.

// The edit mask: digits only, "_" for a blank place, the literals kept in the text.
QString WGS84InputMask(bool latitude);
// The text of |value|, seconds rounded to two decimals.
QString WGS84Text(double value, bool latitude);
// 0 (N or E) for a value of 0 or more, 1 (S or W) below.
int WGS84SignIndex(double value);

struct TWGS84Reading {
    enum TResult { kOk, kEmpty, kNotANumber, kOutOfRange };
    TResult result = kEmpty;
    double value = 0;
    // For kNotANumber: the platform's conversion message.
    QString error;
};
// Reads the text by character positions; `southOrWest` negates the value. Degrees lie in
// 0..90 (latitude) or 0..180 (longitude), minutes and seconds in 0..60, bounds included,
// and the whole value may not pass 90 or 180 degrees.
TWGS84Reading ReadWGS84Text(const QString& text, bool latitude, bool southOrWest);
