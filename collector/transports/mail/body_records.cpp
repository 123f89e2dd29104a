/*
 * Turns the text table of a mail into queue records of five fields separated by semicolons:
 * station, column name, unit, time and value. BuildBodyRecords reads names and units first, makes
 * equal names differ, then emits one record per value, row by row.
 */
#include "collector/transports/mail/body_records.h"

#include "collector/core/line_fields.h"
#include "datastore/common/utilities.h"

namespace {

QStringList Fields(const QString& line) {
    TStringList fields;
    SplitDelimitedText(line, QStringLiteral(";"), QStringLiteral("\""), fields);
    return fields.Items();
}

int FirstIndexOf(const QStringList& names, const QString& name) {
    for (int i = 0; i < names.size(); ++i) {
        if (names[i].compare(name, Qt::CaseInsensitive) == 0) {
            return i;
        }
    }
    return -1;
}

}  // namespace

// Needs a unit entry for each name. Going from the last column down, a name is compared with its
// first occurrence: "Temp;Temp" with units "C;F" becomes "Temp C;Temp F", and without units
// "Temp;Temp_".
void MakeColumnNamesDistinct(QStringList& names, const QStringList& units) {
    for (int c = static_cast<int>(names.size()) - 1; c >= 0; --c) {
        const int d = FirstIndexOf(names, names[c]);
        if (d < 0 || d >= c) {
            continue;
        }
        if (!units[c].isEmpty()) {
            names[c] += QLatin1Char(' ') + units[c];
        }
        if (!units[d].isEmpty()) {
            names[d] += QLatin1Char(' ') + units[d];
        }
        if (units[c].isEmpty() && units[d].isEmpty()) {
            names[c] += QLatin1Char('_');
        }
    }
}

bool BuildBodyRecords(const QString& station, TDateTime mailDate, const QStringList& lines,
                      TPointBatch& batch) {
    if (lines.size() < 3) {
        return false;
    }
    // Texts from the mail must not add or move fields of the record text.
    const QString stationField = TextForPlainField(station);
    // Name and unit stay empty, so the time is the fourth field here as in the value records.
    batch.push_back(std::make_unique<TPointRecord>(
        stationField + QStringLiteral(";;;") + FormatDateTime(QStringLiteral("yy/mm/dd hh:nn:ss"), mailDate) +
        QLatin1Char(';')));
    QStringList names = Fields(lines[0]);
    const QStringList units = Fields(lines[1]);
    // A header that does not fit its units, or has only the time column, still counts as a call:
    // the first record stays and no values follow.
    if (names.size() != units.size() || names.size() <= 1) {
        return true;
    }
    MakeColumnNamesDistinct(names, units);
    for (qsizetype line = 2; line < lines.size(); ++line) {
        const QStringList values = Fields(lines[line]);
        // A row with missing or extra fields cannot be matched to the columns; it is skipped and
        // the later rows are still read.
        if (values.size() != names.size()) {
            continue;
        }
        for (qsizetype column = 1; column < names.size(); ++column) {
            batch.push_back(std::make_unique<TPointRecord>(
                QStringList{stationField, TextForPlainField(names[column]), TextForPlainField(units[column]),
                            TextForPlainField(values[0]), TextForPlainField(values[column])}
                    .join(QLatin1Char(';'))));
        }
    }
    return true;
}
