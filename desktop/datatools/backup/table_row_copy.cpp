/*
 * Turns source rows into insert parameters and writes them to the destination in batches. Start
 * plans each copied column once (bound type, rule, id map) and prepares two inserts, one for a
 * full batch and one for a single row. CopyRow then converts a row through ValueOf into pending_,
 * which Flush writes out when the batch is full. The caller must call Flush once more after a
 * table's last row, since a partial batch otherwise stays in memory. The counts of written and
 * pending rows together give the number of a failed row.
 */
#include "desktop/datatools/backup/table_row_copy.h"

#include <QDate>
#include <QRegularExpression>
#include <QStringList>
#include <algorithm>

#include "datastore/sql/connection.h"
#include "datastore/sql/dialect.h"
#include "datastore/sql/query.h"
#include "datastore/sql/query_error.h"

namespace {

// The parameter type a column is bound as, by the source column's type.
TFieldType CopyBindingTypeOf(TFieldType sourceType) {
    switch (sourceType) {
        case ftSmallint:
        case ftInteger:
        case ftWord:
        case ftBoolean:
            return ftInteger;
        case ftLargeint:
            return ftLargeint;
        case ftFloat:
        case ftCurrency:
            return ftFloat;
        case ftDate:
        case ftTime:
        case ftDateTime:
            return ftDateTime;
        case ftBlob:
            return ftBlob;
        default:
            return ftString;
    }
}

// Imported tags must not raise the other system's messenger alarms.
bool IsAlarmNumberColumn(const QString& table, const QString& column) {
    if (table.compare(QLatin1String("tags"), Qt::CaseInsensitive) != 0) {
        return false;
    }
    static const QStringList alarms = {QStringLiteral("LOLOALARM"), QStringLiteral("LOALARM"),
                                       QStringLiteral("HIALARM"), QStringLiteral("HIHIALARM"),
                                       QStringLiteral("TIMEALARM")};
    return alarms.contains(column, Qt::CaseInsensitive);
}

// A character that is no digit gives -1: "07" reads as 7, "0x" as -1. The caller must have checked
// that the text is long enough.
int CopyDigitsAt(const QString& text, int from, int count) {
    int value = 0;
    for (int index = from; index < from + count; ++index) {
        const int digit = text[index].digitValue();
        if (digit < 0) {
            return -1;
        }
        value = value * 10 + digit;
    }
    return value;
}

// A date-time in the stored fixed-width form "yyyy-mm-dd hh:mm:ss.zzz", read without the
// general parser (the table copy reads millions of them).
bool ReadStoredCopyDateTime(const QVariant& value, TDateTime& result) {
    // Only text has the stored form. For another kind, as for text of another shape, false sends
    // ValueOf to the field's general reader and does not fail the row.
    if (value.metaType().id() != QMetaType::QString) {
        return false;
    }
    const QString text = value.toString();
    if (text.size() != 23 || text[4] != QLatin1Char('-') || text[7] != QLatin1Char('-') ||
        text[10] != QLatin1Char(' ') || text[13] != QLatin1Char(':') || text[16] != QLatin1Char(':') ||
        text[19] != QLatin1Char('.')) {
        return false;
    }
    const QDate date(CopyDigitsAt(text, 0, 4), CopyDigitsAt(text, 5, 2), CopyDigitsAt(text, 8, 2));
    const int hour = CopyDigitsAt(text, 11, 2), minute = CopyDigitsAt(text, 14, 2), second = CopyDigitsAt(text, 17, 2);
    const int ms = CopyDigitsAt(text, 20, 3);
    if (!date.isValid() || hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || ms < 0) {
        return false;
    }
    const qint64 msOfDay = ((hour * 60LL + minute) * 60 + second) * 1000 + ms;
    // Whole days since 30-Dec-1899 plus the share of the day: "1900-01-01 06:00:00.000" gives 2
    // days and 21,600,000 of 86,400,000 ms, thus 2.25.
    result = static_cast<double>(date.toJulianDay() - kDateTimeEpochJulianDay) + msOfDay / (kSecondsPerDay * 1000.0);
    return true;
}

QString UnreadableTimeText(const QString& value, const QString& column) {
    return QStringLiteral("'%1' is not a valid date and time for field '%2'").arg(value, column);
}

TADOQuery* NewCopyInsert(TVardelDatabase* destination, bool keepTransaction) {
    TADOQuery* insert = NewQuery(destination, false);
    insert->CommandTimeout = 300;
    // A batch that fails is written again row by row inside the same transaction; a
    // failing row fails the run, which rolls the whole transaction back.
    insert->FailureKeepsTransaction = keepTransaction;
    return insert;
}

}  // namespace

TTableRowCopy::TTableRowCopy(TVardelDatabase* destination, const TImportIdMaps* maps)
    : destination_(destination), maps_(maps) {}

// The inserts belong to this object but are released through destination_, so the database must
// still exist here.
TTableRowCopy::~TTableRowCopy() {
    FreeQuery(destination_, insertRow_);
    FreeQuery(destination_, insertBatch_);
}

// Settles once per table what would otherwise be decided for each value. Without id maps the
// column stays AsIs and its NULLs are kept; with them the first matching rule wins: alarm number,
// editor location, then id map.
TTableRowCopy::TColumn TTableRowCopy::PlanColumn(const QString& table, const TField& field) const {
    TColumn column;
    column.Name = field.FieldName();
    column.Type = field.DataType();
    column.Binding = CopyBindingTypeOf(column.Type);
    if (!maps_) {
        return column;
    }
    // A value without its time would read back as 30-Dec-1899 under the new location.
    column.NullRefused = column.Binding == ftDateTime &&
                         column.Name.compare(QLatin1String("TIMEOFMEASUREMENT"), Qt::CaseInsensitive) == 0;
    if (IsAlarmNumberColumn(table, column.Name)) {
        column.Rule = TRule::MinusOne;
    } else if (column.Type == ftInteger && table.compare(QLatin1String("DataEditorTags"), Qt::CaseInsensitive) == 0 &&
               column.Name.compare(QLatin1String("DATAEDITORID"), Qt::CaseInsensitive) == 0) {
        // The location the editor was opened for; 0 is none.
        column.Rule = TRule::LocationOrNone;
        column.Map = &maps_->LocationMap;
    } else if (column.Type == ftInteger) {
        // Rule and Map are set together: ValueOf dereferences Map for Renumber without a test, so
        // a column with no map must stay AsIs.
        column.Map = maps_->MapOfColumn(table, column.Name);
        column.Rule = column.Map ? TRule::Renumber : TRule::AsIs;
    }
    return column;
}

// Drops whatever is left of the table before, including rows taken but not yet written, so Flush
// must come before the next Start. Row numbers begin at 1 again for each table.
void TTableRowCopy::Start(const QString& table, const TADOQuery& row, const QStringList* columns) {
    columns_.clear();
    pending_.clear();
    pendingRows_ = 0;
    rowsWritten_ = 0;
    failedRow_ = 0;
    QStringList names;
    QStringList markers;
    // Column names come from the source file, which the user picked: only plain names
    // may stand in the statement.
    static const QRegularExpression plainName(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    for (int index = 0; index < row.FieldCount(); ++index) {
        const TField& field = *row.Fields(index);
        if (columns && !columns->contains(field.FieldName(), Qt::CaseInsensitive)) {
            continue;
        }
        if (!plainName.match(field.FieldName()).hasMatch()) {
            throw EDatabaseError(QStringLiteral("Table %1 of the source has a column that cannot be copied: \"%2\"")
                                     .arg(table, field.FieldName()));
        }
        columns_.push_back(PlanColumn(table, field));
        // Skipped columns make the position in columns_ differ from that in the source row: of
        // fields A, B, C with only A and C wanted, C is the second column but has SourceIndex 2.
        columns_.back().SourceIndex = index;
        names << SqlName(destination_->Dialect, field.FieldName());
        markers << QLatin1Char(':') + field.FieldName();
    }
    const int columnCount = std::max(1, static_cast<int>(columns_.size()));
    // The tighter limit decides: 30 columns allow 1000 / 30 = 33 rows, 3 columns would allow 333
    // and are held to 250, and above 1000 columns the quotient 0 is raised to 1.
    batchRows_ = std::clamp(kMostBatchParameters / columnCount, 1, kMostBatchRows);
    const QString head = QStringLiteral("INSERT INTO %1 (%2) VALUES").arg(table, names.join(QLatin1Char(',')));

    if (!insertRow_) {
        insertRow_ = NewCopyInsert(destination_, false);
        insertBatch_ = NewCopyInsert(destination_, true);
    }
    insertRow_->SetSQL(head + QLatin1Char('(') + markers.join(QLatin1Char(',')) + QLatin1Char(')'));
    QStringList rows;
    for (int rowIndex = 0; rowIndex < batchRows_; ++rowIndex) {
        QStringList values;
        for (int index = 0; index < static_cast<int>(columns_.size()); ++index) {
            // The name carries row and column, as in :r2c0 for the first column of the third row,
            // so no name occurs twice in the statement.
            values << QStringLiteral(":r%1c%2").arg(rowIndex).arg(index);
        }
        rows << QLatin1Char('(') + values.join(QLatin1Char(',')) + QLatin1Char(')');
    }
    insertBatch_->SetSQL(head + rows.join(QLatin1Char(',')));
    // Parameters stand in the order of the columns, row after row.
    for (int index = 0; index < insertRow_->Parameters.Count(); ++index) {
        insertRow_->Parameters[index].DataType = columns_[index].Binding;
    }
    for (int index = 0; index < insertBatch_->Parameters.Count(); ++index) {
        // The remainder finds the column again: with 30 columns, parameter 64 belongs to row 2,
        // column 4, all counted from 0.
        insertBatch_->Parameters[index].DataType = columns_[index % columns_.size()].Binding;
    }
    pending_.reserve(static_cast<std::size_t>(batchRows_) * columns_.size());
}

QVariant TTableRowCopy::ValueOf(const TColumn& column, const TField& field) const {
    // Decided before the value is read, so a NULL alarm number becomes -1 as well.
    if (column.Rule == TRule::MinusOne) {
        return -1;
    }
    const QVariant value = field.Value();
    if (value.isNull()) {
        if (column.NullRefused) {
            throw EDatabaseError(UnreadableTimeText(QStringLiteral("NULL"), column.Name));
        }
        return QVariant();
    }
    // The value read once; the field's own readers (which read it again) only for the
    // kinds that need converting.
    const int kind = value.metaType().id();
    switch (column.Binding) {
        case ftInteger:
        case ftLargeint: {
            const qint64 number = column.Type == ftBoolean                                   ? (field.AsBoolean() ? 1 : 0)
                                  : kind == QMetaType::LongLong || kind == QMetaType::Int ? value.toLongLong()
                                                                                             : field.AsLargeInt();
            // For LocationOrNone, 0 stands for no location and must not reach the map; other
            // numbers are looked up like a renumbered id.
            if (column.Rule == TRule::AsIs || (column.Rule == TRule::LocationOrNone && number == 0)) {
                return number;
            }
            return maps_->MappedId(*column.Map, number);
        }
        case ftFloat:
            return kind == QMetaType::Double ? value : QVariant(field.AsFloat());
        case ftDateTime: {
            TDateTime dateTime = 0;
            if (ReadStoredCopyDateTime(value, dateTime)) {
                return dateTime;
            }
            dateTime = field.AsDateTime();
            // A day count no reader takes back (NaN, infinite, beyond year 9999) is refused
            // here, named as the readers name it.
            if (!IsStorableDateTime(dateTime)) {
                throw EDatabaseError(UnreadableTimeText(value.toString(), column.Name));
            }
            return dateTime;
        }
        case ftBlob: {
            // An empty value must not read as a null one on binding, which writes NULL.
            const QByteArray bytes = kind == QMetaType::QByteArray ? value.toByteArray() : field.AsBytes();
            return bytes.isNull() ? QByteArray("", 0) : bytes;
        }
        default: {
            const QString text = kind == QMetaType::QString ? value.toString() : field.AsString();
            return text.isNull() ? QStringLiteral("") : text;
        }
    }
}

void TTableRowCopy::CopyRow(const TADOQuery& row) {
    try {
        for (const TColumn& column : columns_) {
            pending_.push_back(ValueOf(column, *row.Fields(column.SourceIndex)));
        }
    } catch (const EDatabaseError&) {
        // A value of this row cannot be read: the row is the one reported.
        failedRow_ = rowsWritten_ + pendingRows_ + 1;
        // With 500 rows written and 12 pending, the row reported is 513. Clearing also removes the
        // values this row had already added, which would shift those of any later row.
        pending_.clear();
        pendingRows_ = 0;
        throw;
    }
    if (++pendingRows_ >= batchRows_) {
        Flush();
    }
}

void TTableRowCopy::Flush() {
    if (pendingRows_ == 0) {
        return;
    }
    // The batch statement has a fixed number of rows, so only a full batch fits it. A shorter
    // tail, or a batch size of 1, goes straight to the single insert.
    if (pendingRows_ == batchRows_ && batchRows_ > 1) {
        try {
            WriteBatch();
            return;
        } catch (const EDatabaseError&) {
            // Undone alone; the rows one by one show which of them is refused.
        }
    }
    WriteRowByRow();
}

// Expects exactly batchRows_ pending rows. They are cleared only after the insert has succeeded,
// because Flush writes them again one by one when it throws.
void TTableRowCopy::WriteBatch() {
    TParameters& parameters = insertBatch_->Parameters;
    for (int index = 0; index < parameters.Count(); ++index) {
        parameters[index].Value = pending_[index];
    }
    insertBatch_->ExecSQL();
    rowsWritten_ += pendingRows_;
    pending_.clear();
    pendingRows_ = 0;
}

// Each accepted row is counted at once, so rowsWritten_ + 1 names the refused one: with 250 rows
// written before and the third pending row refused, that is 253. If no row is refused singly, the
// copy goes on as if the batch had worked.
void TTableRowCopy::WriteRowByRow() {
    TParameters& parameters = insertRow_->Parameters;
    const int columnCount = static_cast<int>(columns_.size());
    for (int row = 0; row < pendingRows_; ++row) {
        for (int index = 0; index < columnCount; ++index) {
            parameters[index].Value = pending_[static_cast<std::size_t>(row) * columnCount + index];
        }
        try {
            insertRow_->ExecSQL();
        } catch (const EDatabaseError&) {
            failedRow_ = rowsWritten_ + 1;
            pending_.clear();
            pendingRows_ = 0;
            throw;
        }
        ++rowsWritten_;
    }
    pending_.clear();
    pendingRows_ = 0;
}

QString TTableRowCopy::Statement() const {
    return insertRow_ ? insertRow_->SQLText() : QString();
}
