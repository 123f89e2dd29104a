/*
 * Turns the records of an import into rows of times and converted values, and words the messages
 * for those that fail. BuildImportPreview takes the columns from the file properties, then steps
 * the reader from record to record, reading the time first and then each tag's value. It stops at
 * the first failure.
 */
#include "desktop/datatools/import/import_preview.h"

#include <cmath>
#include <limits>

#include "datastore/values/device_value_conversion.h"
#include "desktop/datatools/import/file_properties.h"
#include "desktop/datatools/import/import_reader.h"

QString InvalidTimestampText(int row) {
    return QString::asprintf("Invalid date/time at raw data record# %04d", row);
}

// The row is padded with zeros to four digits: 37 gives 0037, while 12345 keeps its five.
QString InvalidValueText(const QString& tagName, int row) {
    return QStringLiteral("Invalid value for %1 at raw data record# %2").arg(tagName).arg(row, 4, 10, QLatin1Char('0'));
}

QString ConversionFailedText(const QString& tagName, int row) {
    return QStringLiteral("Conversion failed for %1 at raw data record# %2").arg(tagName).arg(row, 4, 10, QLatin1Char('0'));
}

QString PreviewTimeText(TDateTime time) {
    return FormatDateTime(QStringLiteral("dd-mmm-yyyy hh:nn:ss"), time);
}

// Rounding to 15 digits hides binary noise: 0.1 + 0.2 shows as 0.3.
QString PreviewValueText(double value) {
    return QString::number(value, 'g', 15);
}

bool BuildImportPreview(TVardelDatabase* database, const FileProperties& properties, TImportReader& reader,
                        TImportPreview& preview, QString& errorText, const TImportProgress& progress) {
    preview = TImportPreview();
    for (const auto& tag : properties.TagColumns) {
        preview.TagNames << tag->TagName;
        preview.TagUnits << tag->TagUnit;
    }
    // The reader skips blank lines, so an empty record can only mean the end.
    for (QString record = reader.FirstRecord(); !record.isEmpty(); record = reader.NextRecord()) {
        if (progress)
            progress(reader.CurrentRow);
        TImportPreview::TRow row;
        if (!reader.RecordTimestamp(record, row.Time)) {
            errorText = InvalidTimestampText(reader.CurrentRow);
            return false;
        }
        // Every row gets one entry per tag column, as the grid indexes Values by column; NaN stays
        // where a field is empty.
        row.Values.assign(properties.TagColumns.size(), std::numeric_limits<double>::quiet_NaN());
        for (std::size_t column = 0; column < properties.TagColumns.size(); ++column) {
            const TagProperties& tag = *properties.TagColumns[column];
            bool present = false;
            double value = 0;
            if (!reader.RecordValue(tag, record, present, value)) {
                errorText = InvalidValueText(tag.TagName, reader.CurrentRow);
                return false;
            }
            if (!present)
                continue;
            if (!ConvertDeviceValue(database, tag.ConversionTableId, value, tag.FactorMode, tag.ValueFactor,
                                    tag.ValueOffset)) {
                errorText = ConversionFailedText(tag.TagName, reader.CurrentRow);
                return false;
            }
            row.Values[column] = value;
        }
        // Reached only when all columns succeeded, so a failing record leaves no partial row.
        preview.Rows.push_back(std::move(row));
    }
    return true;
}
