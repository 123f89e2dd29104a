#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

#include "datastore/common/date_time.h"

// The three text forms of the report XML document. Every stylesheet of the system
// parses these, so they never follow the machine's locale.

// "YYYY-MM-DDTHH:NN:SS.zzz" (no time zone), e.g. 2024-03-05T14:07:09.250.
QString FormatXmlDate(TDateTime value);
// Six decimals with a point, then trailing zeros and a trailing point cut:
// 12.5 -> "12.5", 3 -> "3", 1e-7 -> "0", -1e-7 -> "-0".
QString FormatXmlNumber(double value);
// Every character below 32 or above 127 and each of " & ' < > as a character reference
// to its code point ("&#233;"); other characters copied. Characters XML cannot carry
// at all (control characters other than tab, CR and LF, unpaired surrogates, U+FFFE,
// U+FFFF) become U+FFFD, so the document always parses.
QString EscapeXmlText(QStringView text);

// A field name as an element name: unchanged when it is already a valid name (letters,
// digits, "_", "-", "." and not starting with a digit, "-" or "."); otherwise each
// other character becomes "_", and "_" is put in front of an invalid first character.
// "COUNT(*)" -> "COUNT___", "" -> "_", "2nd" -> "_2nd".
QString XmlElementName(const QString& fieldName);

// The same forms appended to a UTF-8 buffer, for the report writer's hot path.
void AppendXmlDate(QByteArray& out, TDateTime value);
// The same form from a date-time as SQLite stores it, "yyyy-mm-dd hh:nn:ss.zzz": the text
// itself with a "T", without the way through a day number. False, appending nothing,
// when the text is not a valid date-time of that form.
bool AppendStoredXmlDate(QByteArray& out, QStringView stored);
// The same from the stored text's UTF-8 bytes.
bool AppendStoredXmlDate(QByteArray& out, const char* stored, qsizetype length);
void AppendXmlNumber(QByteArray& out, double value);
void AppendEscapedXml(QByteArray& out, QStringView text);
