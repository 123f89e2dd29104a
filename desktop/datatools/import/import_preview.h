#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

#include "datastore/common/date_time.h"

class FileProperties;
class TImportReader;
class TVardelDatabase;

// The preview of an import: one row per record with its time stamp and the converted
// value of each tag column (NaN where the record holds none).
struct TImportPreview {
    QStringList TagNames;
    QStringList TagUnits;
    struct TRow {
        TDateTime Time = 0;
        std::vector<double> Values;
    };
    std::vector<TRow> Rows;
};

// Called with the row of each record; the import run and the preview show it.
using TImportProgress = std::function<void(int row)>;

// Reads every record as the import would, converting each value. False at the first
// record that fails, with the message ("Invalid date/time at raw data record# 0005",
// "Invalid value for ...", "Conversion failed for ...") in `errorText`; the rows read
// so far stay in the preview.
bool BuildImportPreview(TVardelDatabase* database, const FileProperties& properties, TImportReader& reader,
                        TImportPreview& preview, QString& errorText, const TImportProgress& progress = {});

// The messages of a record that cannot be read.
QString InvalidTimestampText(int row);
QString InvalidValueText(const QString& tagName, int row);
QString ConversionFailedText(const QString& tagName, int row);

// A time stamp as the preview shows it: "dd-mmm-yyyy hh:nn:ss".
QString PreviewTimeText(TDateTime time);
// A value in the general number format with up to 15 significant digits.
QString PreviewValueText(double value);
