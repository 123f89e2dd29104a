#include "desktop/tagconfig/common/edit_numbers.h"

#include <QLocale>

#include "datastore/common/number_input.h"

namespace {

constexpr int kEditSignificantDigits = 15;

}  // namespace

QString EditNumberText(double value) {
    return QLocale().toString(value, 'g', kEditSignificantDigits);
}

bool ReadEditNumber(const QString& text, double* value) {
    return ReadUserNumber(text, value);
}

QString FileNumberText(double value) {
    return QLocale::c().toString(value, 'g', kEditSignificantDigits);
}

bool ReadFileNumber(const QString& text, double* value) {
    return ReadFiniteNumber(text, QLocale::c(), value);
}
