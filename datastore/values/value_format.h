#pragma once

#include <QString>

class TTextStream;

// The display text of a value. Tag types 7 (latitude) and 8 (longitude) as degrees,
// minutes and seconds with the hemisphere; decimals <= 0: rounded half up; with
// `pointDecimals`: rounded half up to `decimals`, a point and exactly that many
// digits, whatever the locale; otherwise fixed notation with the system's decimal
// separator. With `fraction` (decimals > 0): "=" numerator "/" 10^decimals.
QString FormatValue(double value, int tagType, int decimals, bool pointDecimals, bool fraction = false);

// Writes the text as UTF-8 without terminator; an empty text writes nothing.
void WriteText(TTextStream& stream, const QString& text);

// Every occurrence of `find` (compared without case) replaced, left to right; the
// search goes on behind each inserted replacement. Unchanged when `find` is empty or
// equals `replace` without case.
QString ReplaceAllText(const QString& source, const QString& find, const QString& replace);

// ReplaceAllText in place, within bounds: a value may hold further markers that later
// replacements multiply. Each occurrence replaced counts against `replacementsLeft`;
// the text is left as it was when it would grow beyond `maxLength` or take more
// replacements than are left.
enum class TBoundedReplace { Done, TooLong, TooMany };
TBoundedReplace ReplaceAllTextWithin(QString& text, const QString& find, const QString& replace, qint64 maxLength,
                                     qint64& replacementsLeft);
