/*
 * Converts report parameters between their stored form and what the properties dialog shows, and
 * reads from a name which picker suits it. Showing is lenient: ShownParameterValue makes a number
 * of whatever text is stored. Storing is strict: StoredParameterValue refuses text that is not
 * wholly a number of the chosen type.
 */
#include "desktop/chartsreports/dialogs/report_parameter_entry.h"

#include <QLocale>
#include <QRegularExpression>

#include "datastore/common/number_input.h"
#include "datastore/common/report_parameter.h"
#include "desktop/tagconfig/common/edit_numbers.h"

namespace {

// In the order of the dialog's type list; the loops and range checks below count on four entries.
constexpr int kParameterTypeCodes[] = {TReportParameter::ptString, TReportParameter::ptInteger,
                                       TReportParameter::ptFloat, TReportParameter::ptSubstitute};

// The number a text starts with, as C's strtol and strtod read them (leading blanks, a
// sign, digits; for a float a point and an exponent too); 0 without one.
QString LeadingNumberText(const QString& text, bool withFraction) {
    static const QRegularExpression integer(QStringLiteral("^\\s*([+-]?\\d+)"));
    static const QRegularExpression number(
        QStringLiteral("^\\s*([+-]?(?:\\d+\\.?\\d*|\\.\\d+)(?:[eE][+-]?\\d+)?)"));
    // Only the captured part is returned, without the leading blanks. From " -3.5e2x" this gives
    // "-3.5e2" with a fraction and "-3" without.
    const QRegularExpressionMatch match = (withFraction ? number : integer).match(text);
    return match.hasMatch() ? match.captured(1) : QString();
}

}  // namespace

int TypeIndexOfCode(int code) {
    for (int index = 0; index < 4; ++index) {
        if (kParameterTypeCodes[index] == code) {
            return index;
        }
    }
    // An unknown code falls back to String, the first entry.
    return 0;
}

int TypeCodeOfIndex(int index) {
    return index >= 0 && index < 4 ? kParameterTypeCodes[index] : TReportParameter::ptString;
}

QString ShownParameterValue(int code, const QString& stored) {
    if (code == TReportParameter::ptInteger) {
        bool ok = false;
        // "12abc" shows as 12. Text without a leading number, or with one too large for an int,
        // leaves ok false and shows as 0.
        const int value = LeadingNumberText(stored, false).toInt(&ok);
        return QString::number(ok ? value : 0);
    }
    if (code == TReportParameter::ptFloat) {
        return EditNumberText(LeadingNumberText(stored, true).toDouble());
    }
    return stored;
}

TParameterPick PickOfParameterName(const QString& name) {
    const QString upper = name.toUpper();
    // Looks for the letters anywhere in the name, in either case, so "Stage" counts as a tag and
    // "Block" as a location. TAG is tested first and wins in a name such as "LocTag".
    if (upper.contains(QLatin1String("TAG"))) {
        return TParameterPick::kTag;
    }
    if (upper.contains(QLatin1String("LOC"))) {
        return TParameterPick::kLocation;
    }
    return TParameterPick::kNone;
}

bool StoredParameterValue(int typeIndex, const QString& value, QString* stored) {
    const QString trimmed = value.trimmed();
    switch (TypeCodeOfIndex(typeIndex)) {
        case TReportParameter::ptInteger: {
            bool ok = false;
            // The whole text must be a number, so "12abc" is refused here although it can be
            // shown. " 007 " is stored as "7".
            const int number = trimmed.toInt(&ok, 10);
            if (!ok) {
                return false;
            }
            *stored = QString::number(number);
            return true;
        }
        case TReportParameter::ptFloat: {
            double number = 0;
            // An accepted number is stored with six decimals: 1.5 becomes "1.500000", and digits
            // beyond the sixth are rounded away.
            if (!ReadUserNumber(trimmed, &number)) {
                return false;
            }
            *stored = QString::number(number, 'f', 6);
            return true;
        }
        // String and Substitute-text take any text, even an empty one, and lose only the blanks at
        // both ends.
        default:
            *stored = trimmed;
            return true;
    }
}
