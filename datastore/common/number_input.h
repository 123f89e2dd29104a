#pragma once

#include <QLocale>
#include <QString>

// Numbers that a user types or a client posts. Only finite numbers count: "nan", "inf"
// and values beyond the range of a double are refused like any other text that is not
// a number, so none of them reaches a range check or the database. Blanks around the
// number are ignored.

// In the given locale. `value` is left as it was when the text is refused.
bool ReadFiniteNumber(const QString& text, const QLocale& locale, double* value);

// In the user's locale (the process's default) or, failing that, in the C locale, so a
// point always works.
bool ReadUserNumber(const QString& text, double* value);

// The number in the given locale, or `fallback` when the text is none.
double FiniteNumberOr(const QString& text, const QLocale& locale, double fallback);
