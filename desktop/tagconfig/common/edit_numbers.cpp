#include "desktop/tagconfig/common/edit_numbers.h"

#include <QLocale>

namespace {

constexpr int kEditSignificantDigits = 15;

bool ReadNumberInLocale(const QLocale& locale, const QString& text, double* value) {
    bool ok = false;
    const double read = locale.toDouble(text.trimmed(), &ok);
    if (ok) {
        *value = read;
    }
    return ok;
}

}  // namespace

QString EditNumberText(double value) {
    return QLocale().toString(value, 'g', kEditSignificantDigits);
}

bool ReadEditNumber(const QString& text, double* value) {
    return ReadNumberInLocale(QLocale(), text, value) || ReadNumberInLocale(QLocale::c(), text, value);
}

QString FileNumberText(double value) {
    return QLocale::c().toString(value, 'g', kEditSignificantDigits);
}

bool ReadFileNumber(const QString& text, double* value) {
    return ReadNumberInLocale(QLocale::c(), text, value);
}
