#pragma once

#include <QString>
#include <QStringList>

#include "datastore/common/date_time.h"
#include "datastore/common/period.h"
#include "datastore/common/string_list.h"

class FileProperties;
class TImportLines;
class TagProperties;

// Reads the records of the (interim) lines of a data file by its import settings: the
// record scan over the row window with its phrases, the fields at fixed positions or
// between separators, time stamps and numbers. Holds no database.
class TImportReader {
public:
    TImportReader() = default;

    // The settings and lines read; both stay owned by the caller.
    void SetSource(const FileProperties* properties, const TImportLines* lines);
    // The upper-cased phrases of the two filters: split at blanks, a phrase with blanks
    // between apostrophes.
    void SetPhrases(const QString& includeFilter, const QString& excludeFilter);

    // Restarts the scan; the first record, empty when there is none.
    QString FirstRecord();
    // The next record, empty at the end; CurrentRow is its 1-based row.
    QString NextRecord();

    // The field of a record at a position (column number for separated fields) and
    // length (fixed positions); empty when the record does not hold it.
    QString Field(const QString& record, int position, int length) const;
    // The date and time fields of a record at the two positions; `combined` when they
    // are one field (then `timeText` is empty).
    void TimestampFields(const QString& record, int datePosition, int timePosition, QString& dateText,
                         QString& timeText) const;
    // The record's time shifted by the file's time zone; false when it cannot be read or
    // the shifted time lies outside the years 1 to 9999.
    bool RecordTimestamp(const QString& record, TDateTime& time) const;
    // False only for a field that is present and no number; an empty field is absent.
    bool RecordValue(const TagProperties& tag, const QString& record, bool& present, double& value) const;

    // A number with the given decimal separator: thousands points dropped, a leading
    // "<" or ">" dropped, the longest leading decimal number read.
    static bool ParseNumber(const QString& text, int decimalSeparator, double& value);

    QStringList IncludePhrases;
    QStringList ExcludePhrases;
    DateTimeStr2Double DateParser;
    int CurrentRow = 0;

private:
    bool Accepted(const QString& line) const;
    // The separated fields of the record, split once per record.
    const TStringList& SplitFields(const QString& record) const;

    const FileProperties* properties_ = nullptr;
    const TImportLines* lines_ = nullptr;
    mutable QString splitRecord_;
    mutable TStringList splitFields_;
    mutable bool splitValid_ = false;
};
