#pragma once

#include <QString>
#include <QStringList>

// How the import parsers read logger texts: numbers (C locale) and status marks.

// Drops every line of two characters or fewer: they carry nothing a parser reads.
void DropShortLines(QStringList& lines);

// Characters of the decimal number (optional sign, digits, point, exponent) at the start
// of the text; 0 when it does not begin with one. Never reads past `length`.
int DecimalNumberLength(const char* text, int length);

// The number at the start of the text (blanks before it skipped), what follows ignored;
// 0 when the text does not begin with a number.
double LeadingReal(const QString& text);

// The whole text (blanks around it aside) as a decimal number; false when it is not one.
bool ReadWholeReal(const QString& text, double& value);

// The whole text as an integer; 0 when it is not one.
int IntegerOrZero(const QString& text);

// The status of a value text by its mark: "*T" 0x10 (invalid), "*A" 0, "*" alone 0x02
// (invalid), no mark 0.
int ValueMarkStatus(const QString& valueText);
