/*
 * Turns the lines of two kinds of delimited logger files into point records. Record-line files are
 * read with a running state: the latest "L" line names the channels and the latest "D" line sets
 * the time. Column files take their separator, date format and column meanings from their first
 * four rows before a record is made. Both readers call FlushWhenFull before they split a row and
 * return the remaining records in the outcome.
 */
#include "collector/core/csv_import.h"

#include "collector/core/import_values.h"
#include "datastore/common/period.h"
#include "datastore/common/string_list.h"
#include "datastore/common/utilities.h"

namespace {

TStringList SplitLine(const QString& line, const QString& separator) {
    TStringList fields;
    SplitDelimitedText(line, separator, QStringLiteral("\""), fields);
    return fields;
}

std::unique_ptr<TPointRecord> NewRecord(const QString& serialNumber, const QString& stationName,
                                        int rootLocation) {
    auto record = std::make_unique<TPointRecord>();
    record->SerialNumber = serialNumber;
    record->StationName = stationName;
    record->RootLocation = rootLocation;
    return record;
}

bool IsKind(const TStringList& fields, const char* kind) {
    return fields[0].compare(QLatin1String(kind), Qt::CaseInsensitive) == 0;
}

}  // namespace

TImportOutcome ParseRecordLineFile(TImportLines& lines, const QString& serialNumber,
                                   const QString& stationName, int rootLocation, TDateTime now,
                                   const TSliceSink& sink, size_t sliceRecords) {
    // Set before Peek, so that a file with nothing but short lines ends here, with an outcome that
    // has no batch.
    lines.SkipShortLines = true;
    if (!lines.Peek()) {
        return {};
    }
    TImportOutcome outcome;
    outcome.HasBatch = true;
    TStringList channels;  // compares without case
    QStringList names, units;
    TDateTime currentTime = now;
    QString line;
    while (lines.Next(line)) {
        FlushWhenFull(outcome.Batch, sink, sliceRecords);
        const TStringList fields = SplitLine(line, QStringLiteral(";"));
        if (fields.Count() >= 5 && IsKind(fields, "I")) {
            // Keeps the text after the last space, so "Logger X 12" gives "12"; without a space
            // lastIndexOf is -1 and the whole field is kept.
            const QString model = fields[1].mid(fields[1].lastIndexOf(QLatin1Char(' ')) + 1);
            auto record = NewRecord(serialNumber, stationName, rootLocation);
            record->Tag = QStringLiteral("RTUINFO");
            record->Name = model + QStringLiteral(", ") + fields[2] + QStringLiteral(", ") + fields[3] +
                           QStringLiteral(", ") + fields[4];
            record->Time = currentTime;
            outcome.Batch.push_back(std::move(record));
        } else if (fields.Count() >= 4 && IsKind(fields, "L")) {
            // A new "L" line replaces the channel table instead of adding to it. The three lists
            // are filled together, so that an index found in channels also fits names and units.
            channels.Clear();
            names.clear();
            units.clear();
            // Takes whole triples only: with 8 fields j is 1 and then 4, and field 7 is left out.
            for (int j = 1; j + 2 < fields.Count(); j += 3) {
                channels.Add(fields[j]);
                names.append(fields[j + 1]);
                units.append(fields[j + 2]);
            }
        } else if (fields.Count() >= 4 && IsKind(fields, "D")) {
            currentTime = ParseCompactTime(fields[1]);
            if (currentTime <= 0) {
                continue;
            }
            // Takes whole pairs only: 5 fields give one record from fields 2 and 3, and field 4 is
            // left out.
            for (int j = 2; j + 1 < fields.Count(); j += 2) {
                const QString channel = fields[j];
                auto record = NewRecord(serialNumber, stationName, rootLocation);
                record->Tag = channel;
                record->Name = channel;
                // A channel that the latest "L" line does not name still gives a record, with its
                // own code as the name and no unit set.
                const int column = channels.IndexOf(channel.trimmed());
                if (column >= 0) {
                    if (!names[column].isEmpty()) {
                        record->Name = names[column];
                    }
                    record->Unit = units[column];
                }
                record->Parameter = record->Unit;
                record->Time = currentTime;
                record->Value = LeadingReal(fields[j + 1]);
                record->Status = ValueMarkStatus(fields[j + 1]);
                outcome.Batch.push_back(std::move(record));
            }
        }
    }
    return outcome;
}

TImportOutcome ParseRecordLineFile(QStringList lines, const QString& serialNumber, const QString& stationName,
                                   int rootLocation, TDateTime now) {
    TListImportLines list(std::move(lines));
    return ParseRecordLineFile(list, serialNumber, stationName, rootLocation, now);
}

double ReadSemicolonFileValue(const QString& text) {
    if (!text.contains(QLatin1Char(','))) {
        return LeadingReal(text);
    }
    QString value = text;
    // The points must go before the comma becomes one: "2.500,75" turns into "2500,75" and then
    // "2500.75", while the other order would give "250075".
    value.remove(QLatin1Char('.'));
    value.replace(QLatin1Char(','), QLatin1Char('.'));
    return LeadingReal(value);
}

TImportOutcome ParseColumnFile(TImportLines& rows, const QString& serialNumber, const QString& stationName,
                               int rootLocation, const TSliceSink& sink, size_t sliceRecords) {
    // The three heading lines and the first row decide how the file reads.
    QStringList lines;
    QString row;
    while (lines.size() < 4 && rows.Next(row)) {
        lines.append(row);
    }
    // The length test comes first because index 10 needs 11 characters; a ten-character date puts
    // the separator exactly there.
    if (lines.size() < 4 || lines[3].size() < 11 ||
        (lines[3][10] != QLatin1Char(';') && lines[3][10] != QLatin1Char(','))) {
        return RefusedImport(
            QStringLiteral("not a column file: its fourth line does not begin with a date and "
                           "a \";\" or \",\""));
    }
    const QString separator(lines[3][10]);
    DateTimeStr2Double reader;
    QString format = QStringLiteral("YYYY/MM/DD hh:nn:ss");
    if (lines[1].indexOf(separator) == 10) {
        format = lines[1].left(10) + QStringLiteral(" hh:nn:ss");
        if (!reader.SetFormat(format)) {
            return RefusedImport(
                QStringLiteral("the date format \"%1\" of line 2 does not read").arg(lines[1].left(10)));
        }
    } else {
        reader.SetFormat(format);
    }
    const TStringList names = SplitLine(lines[0], separator);
    const TStringList units = SplitLine(lines[1], separator);
    const TStringList codes = SplitLine(lines[2], separator);

    TImportOutcome outcome;
    outcome.HasBatch = true;
    row = lines[3];
    // The first data row was already read to find the separator, so it is handled before another
    // is fetched. A continue in a do-while goes to the condition, which reads the next row.
    do {
        FlushWhenFull(outcome.Batch, sink, sliceRecords);
        const TStringList fields = SplitLine(row, separator);
        // A row needs its date and time; one that does not match the heading is skipped.
        if (fields.Count() < 2 || fields.Count() != names.Count()) {
            continue;
        }
        double time = 0;
        if (!reader.ParseDateAndTime(fields[0], fields[1], time)) {
            continue;
        }
        for (int column = 2; column < fields.Count(); ++column) {
            // Tested before the heading lines, so a column missing there does not stop the reading
            // while its cells are empty.
            if (fields[column].isEmpty()) {
                continue;
            }
            // Ends the file but keeps the records made so far, including those from earlier
            // columns of this row. With four units and a value in the fifth column, column is 4
            // and the message says 5.
            if (column >= units.Count() || column >= codes.Count()) {
                outcome.Failure =
                    QStringLiteral("line %1: column %2 has no entry in the %3 line")
                        .arg(QuotedLine(row))
                        .arg(column + 1)
                        .arg(column >= units.Count() ? QStringLiteral("units") : QStringLiteral("codes"));
                return outcome;
            }
            auto record = NewRecord(serialNumber, stationName, rootLocation);
            record->Tag = codes[column];
            record->Name = names[column];
            record->Unit = units[column];
            record->Parameter = units[column];
            record->Time = time;
            record->Value = separator == QLatin1String(";") ? ReadSemicolonFileValue(fields[column])
                                                            : LeadingReal(fields[column]);
            outcome.Batch.push_back(std::move(record));
        }
    } while (rows.Next(row));
    return outcome;
}

TImportOutcome ParseColumnFile(const QStringList& lines, const QString& serialNumber,
                               const QString& stationName, int rootLocation) {
    TListImportLines list(lines);
    return ParseColumnFile(list, serialNumber, stationName, rootLocation);
}
