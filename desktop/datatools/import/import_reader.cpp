/*
 * Picks the records out of a list of lines and reads a time stamp and numbers from their fields.
 * SetSource must come first, then FirstRecord and repeated NextRecord, which move CurrentRow and
 * skip lines that the phrases reject. RecordTimestamp and RecordValue work on the record text
 * handed to them, and both get their fields through Field, by character position or by separator
 * as the properties say.
 */
#include "desktop/datatools/import/import_reader.h"

#include "datastore/common/utilities.h"
#include "datastore/sql/dialect.h"
#include "desktop/datatools/import/file_properties.h"
#include "desktop/datatools/import/import_lines.h"

namespace {

QStringList ImportPhrases(const QString& filter) {
    QStringList phrases;
    if (filter.isEmpty())
        return phrases;
    TStringList parts;
    // The phrases are put in upper case because Accepted tests an upper-case copy of the line,
    // which makes the filter ignore case.
    SplitDelimitedText(filter.toUpper(), QStringLiteral(" "), QStringLiteral("'"), parts);
    for (int index = 0; index < parts.Count(); ++index)
        phrases << parts[index];
    return phrases;
}

// An empty phrase never occurs.
bool AnyPhraseIn(const QStringList& phrases, const QString& line) {
    for (const QString& phrase : phrases) {
        if (!phrase.isEmpty() && line.contains(phrase))
            return true;
    }
    return false;
}

// The length of the longest leading decimal number of the text (blanks, a sign, digits
// with a point, an exponent); 0 when it holds none.
qsizetype LeadingNumberLength(const QString& text) {
    // "12.5e3 bar" gives 6 and "7e" gives 1, as an exponent counts only with a digit behind it.
    // The test against 128 keeps out digits of other scripts, which isDigit() accepts too.
    const qsizetype length = text.size();
    qsizetype i = 0;
    while (i < length && text[i] == QLatin1Char(' '))
        ++i;
    if (i < length && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-')))
        ++i;
    bool digits = false;
    while (i < length && text[i].isDigit() && text[i].unicode() < 128) {
        ++i;
        digits = true;
    }
    if (i < length && text[i] == QLatin1Char('.')) {
        ++i;
        while (i < length && text[i].isDigit() && text[i].unicode() < 128) {
            ++i;
            digits = true;
        }
    }
    if (!digits)
        return 0;
    if (i < length && (text[i] == QLatin1Char('e') || text[i] == QLatin1Char('E'))) {
        qsizetype e = i + 1;
        if (e < length && (text[e] == QLatin1Char('+') || text[e] == QLatin1Char('-')))
            ++e;
        if (e < length && text[e].isDigit() && text[e].unicode() < 128) {
            while (e < length && text[e].isDigit() && text[e].unicode() < 128)
                ++e;
            i = e;
        }
    }
    return i;
}

}  // namespace

// Both pointers are kept, so their objects must outlive the reading. The split record is dropped
// because another separator would cut the same text differently; call this again after changing
// FieldSeparator or TextMarker in place.
void TImportReader::SetSource(const FileProperties* properties, const TImportLines* lines) {
    properties_ = properties;
    lines_ = lines;
    splitValid_ = false;
}

void TImportReader::SetPhrases(const QString& includeFilter, const QString& excludeFilter) {
    IncludePhrases = ImportPhrases(includeFilter);
    ExcludePhrases = ImportPhrases(excludeFilter);
}

QString TImportReader::FirstRecord() {
    // Rows before the first line (a stored first record row below 1) hold nothing.
    CurrentRow = properties_ ? qMax(properties_->FirstRecordRow - 1, 0) : 0;
    return NextRecord();
}

// Returns the next accepted line as it stands, untrimmed, so that fixed positions stay right.
// CurrentRow is then its 1-based row; an empty result means there are no more.
QString TImportReader::NextRecord() {
    if (!properties_ || !lines_)
        return QString();
    // LastRecordRow counts from the end, 1 being the last line. Of 100 lines with a value of 3,
    // the loop runs while CurrentRow is at most 97, so row 98 is the last one tested.
    const int lineCount = static_cast<int>(lines_->size());
    // A stored last record row below 1 still ends at the last line.
    while (CurrentRow <= lineCount - properties_->LastRecordRow && CurrentRow < lineCount) {
        ++CurrentRow;
        const QString line = lines_->at(CurrentRow - 1);
        if (Accepted(line))
            return line;
    }
    return QString();
}

// Without include phrases every line that is not blank qualifies, and an exclude phrase wins over
// an include phrase.
bool TImportReader::Accepted(const QString& line) const {
    const QString tested = line.trimmed().toUpper();
    if (tested.isEmpty())
        return false;
    if (!IncludePhrases.isEmpty() && !AnyPhraseIn(IncludePhrases, tested))
        return false;
    return !AnyPhraseIn(ExcludePhrases, tested);
}

// Keeps the fields of the last record, since the time stamp and each tag column ask for the same
// one in turn. The reference holds only until another record is split.
const TStringList& TImportReader::SplitFields(const QString& record) const {
    if (!splitValid_ || splitRecord_ != record) {
        const QString separator(QChar(properties_->FieldSeparator));
        const QString marker(QChar(properties_->TextMarker));
        SplitDelimitedText(record, separator, marker, splitFields_);
        splitRecord_ = record;
        splitValid_ = true;
    }
    return splitFields_;
}

QString TImportReader::Field(const QString& record, int position, int length) const {
    if (!properties_ || position < 1)
        return QString();
    if (properties_->FixedPositions()) {
        // Position 5 with length 3 needs at least 7 characters. A shorter record gives an empty
        // field, so a number cut off at the line's end is not read as a smaller one.
        if (length < 1 || record.size() < static_cast<qsizetype>(position) + length - 1)
            return QString();
        return record.mid(position - 1, length);
    }
    const TStringList& fields = SplitFields(record);
    return position <= fields.Count() ? fields[position - 1] : QString();
}

void TImportReader::TimestampFields(const QString& record, int datePosition, int timePosition, QString& dateText,
                                    QString& timeText) const {
    timeText.clear();
    if (properties_ && properties_->FixedPositions()) {
        // Equal positions mean that one field holds date and time together, so its width is that
        // of the whole format and timeText stays empty.
        if (datePosition == timePosition) {
            dateText = Field(record, datePosition, static_cast<int>(DateParser.Format.size()));
            return;
        }
        dateText = Field(record, datePosition, DateParser.DateLength());
        timeText = Field(record, timePosition, DateParser.TimeLength());
        return;
    }
    dateText = Field(record, datePosition, 0);
    if (datePosition != timePosition)
        timeText = Field(record, timePosition, 0);
}

bool TImportReader::RecordTimestamp(const QString& record, TDateTime& time) const {
    if (!properties_)
        return false;
    QString dateText;
    QString timeText;
    TimestampFields(record, properties_->DatePosition, properties_->TimePosition, dateText, timeText);
    double parsed = 0;
    const bool ok = properties_->DatePosition == properties_->TimePosition
                        ? DateParser.Parse(dateText, parsed)
                        : DateParser.ParseDateAndTime(dateText, timeText, parsed);
    if (!ok)
        return false;
    // The shift may move a time outside the years 1 to 9999, which nothing stores.
    const TDateTime shifted = parsed + properties_->TimeZoneHours / 24.0;
    if (!IsStorableDateTime(shifted))
        return false;
    // Written only on success, so after a failure the caller's time is unchanged.
    time = shifted;
    return true;
}

// An empty field is no error: the result is true with `present` false and `value` untouched. False
// means there is text that is no number.
bool TImportReader::RecordValue(const TagProperties& tag, const QString& record, bool& present, double& value) const {
    const QString field = Field(record, tag.FieldPosition, tag.FieldLength);
    present = !field.isEmpty();
    if (!present)
        return true;
    return ParseNumber(field, properties_->DecimalSeparator, value);
}

// Reads the number a text begins with and ignores what follows: "12.5 bar" gives 12.5 and "<0.05"
// gives 0.05. `value` is set only on success.
bool TImportReader::ParseNumber(const QString& text, int decimalSeparator, double& value) {
    QString number = text;
    if (decimalSeparator != '.') {
        const QChar separator(decimalSeparator);
        // Points are dropped as grouping marks and the separator becomes the point: with a comma,
        // "1.234,5" turns into "1234.5". Going backwards, a removal shifts only characters already
        // handled.
        for (qsizetype i = number.size() - 1; i >= 0; --i) {
            if (number[i] == QLatin1Char('.'))
                number.remove(i, 1);
            else if (number[i] == separator)
                number[i] = QLatin1Char('.');
        }
    }
    if (number.startsWith(QLatin1Char('>')) || number.startsWith(QLatin1Char('<')))
        number.remove(0, 1);
    number = number.trimmed().left(31);
    const qsizetype length = LeadingNumberLength(number);
    if (length == 0)
        return false;
    bool ok = false;
    const double parsed = QStringView(number).left(length).trimmed().toDouble(&ok);
    // The length found above does not ensure a result: a number too large for a double, such as
    // 1e999, fails here.
    if (!ok)
        return false;
    value = parsed;
    return true;
}
