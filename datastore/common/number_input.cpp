/*
 * Reads numbers from text through one checked parser, which the other two functions call with a
 * second locale or a fallback.
 */
#include "datastore/common/number_input.h"

#include <cmath>

bool ReadFiniteNumber(const QString& text, const QLocale& locale, double* value) {
    bool ok = false;
    const double read = locale.toDouble(text.trimmed(), &ok);
    if (!ok || !std::isfinite(read)) {
        return false;
    }
    *value = read;
    return true;
}

bool ReadUserNumber(const QString& text, double* value) {
    // The user's locale goes first: under a German one "1.234" is 1234, not 1.234.
    return ReadFiniteNumber(text, QLocale(), value) || ReadFiniteNumber(text, QLocale::c(), value);
}

double FiniteNumberOr(const QString& text, const QLocale& locale, double fallback) {
    double value = fallback;
    ReadFiniteNumber(text, locale, &value);
    return value;
}
