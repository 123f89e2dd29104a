// The fields of the current row of a TPostgresDirectRows, read as the driver reads them.

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QTime>
#include <charconv>
#include <cstdlib>

#include "datastore/sql/dialect.h"
#include "datastore/sql/postgres_direct_rows.h"
#include "datastore/sql/postgres_types.h"

namespace {

// The number of a field as the driver reads it; false when it is none.
bool PgFieldDouble(const char* text, int length, double& value) {
    // As the driver's strtod: "NaN", "Infinity" and "-Infinity" included.
    const char* end = text + length;
    // The whole field must be consumed: "12.5" gives 12.5, while "12x" stops early and counts as
    // no number.
    const auto [stop, error] = std::from_chars(text, end, value);
    return error == std::errc() && stop == end;
}

// Strict like PgFieldDouble; a value beyond 64 bits makes from_chars report an error and so gives
// false.
bool PgFieldWhole(const char* text, int length, qint64& value) {
    const char* end = text + length;
    const auto [stop, error] = std::from_chars(text, end, value);
    return error == std::errc() && stop == end;
}

}  // namespace

QMetaType TPostgresDirectRows::ColumnMetaType(int column) const {
    return QMetaType(postgres_native::DriverTypeOf(columnTypes_[column]));
}

// PointAtResultRow and PointAtKeptRow store a null pointer for NULL, while an empty text keeps a
// non-null pointer with length 0. ClearRow nulls the pointers too, so without a row each column
// reads as NULL.
bool TPostgresDirectRows::IsNull(int column) const {
    return fieldData_[column] == nullptr;
}

QVariant TPostgresDirectRows::Value(int column) const {
    const postgres_native::Oid type = columnTypes_[column];
    const char* text = fieldData_[column];
    const int length = fieldLength_[column];
    if (type == postgres_native::kPgTimestampOid) {
        // Read as its text (see postgres_result.h); NULL as no value at all.
        return text ? QVariant(QString::fromLatin1(text, length)) : QVariant();
    }
    if (!text) {
        // A NULL still carries the column's type, so the caller gets a typed null variant rather
        // than an invalid one.
        return QVariant(ColumnMetaType(column), nullptr);
    }
    switch (postgres_native::DriverTypeOf(type)) {
        case QMetaType::Bool:
            return QVariant(text[0] == 't');
        case QMetaType::Int:
            // atoi takes no length and relies on the zero byte behind the field, which libpq
            // supplies and Settle appends to the rows it keeps.
            return QVariant(std::atoi(text));
        case QMetaType::LongLong:
            // The variant's type depends on the sign: "-5" becomes a signed value, "5" an unsigned
            // one. fromRawData borrows the bytes, which is enough for the parse.
            if (text[0] == '-') {
                return QVariant(QByteArray::fromRawData(text, length).toLongLong());
            }
            return QVariant(QByteArray::fromRawData(text, length).toULongLong());
        case QMetaType::Double: {
            double number = 0;
            return PgFieldDouble(text, length, number) ? QVariant(number) : QVariant();
        }
        case QMetaType::QDate:
            return QVariant(QDate::fromString(QString::fromLatin1(text, length), Qt::ISODate));
        case QMetaType::QTime:
            return QVariant(QTime::fromString(QString::fromLatin1(text, length), Qt::ISODate));
        case QMetaType::QDateTime: {
            QString zoned = QString::fromLatin1(text, length);
            // "2024-03-01 12:00:00+00" becomes "2024-03-01T12:00:00+00" before the ISO parse; the
            // offset in the text fixes the instant, which is then given in local time.
            zoned.replace(QLatin1Char(' '), QLatin1Char('T'));
            return QVariant(QDateTime::fromString(zoned, Qt::ISODate).toLocalTime());
        }
        case QMetaType::QByteArray: {
            std::size_t size = 0;
            unsigned char* bytes = libpq_.unescapeBytea(reinterpret_cast<const unsigned char*>(text), &size);
            // Copied first, because the buffer belongs to libpq and must go back through its
            // freemem.
            QByteArray data(reinterpret_cast<const char*>(bytes), static_cast<qsizetype>(size));
            libpq_.freemem(bytes);
            return QVariant(data);
        }
        default:
            return QVariant(QString::fromUtf8(text, length));
    }
}

// `whole` is meaningful only when `isInteger` comes back true; a Double column leaves it
// untouched. Beyond 2^53 `value` may be rounded, while `whole` stays exact.
bool TPostgresDirectRows::Number(int column, double& value, bool& isInteger, qint64& whole) const {
    const char* text = fieldData_[column];
    if (!text) {
        return false;
    }
    switch (postgres_native::DriverTypeOf(columnTypes_[column])) {
        case QMetaType::Int:
        case QMetaType::LongLong:
            if (!PgFieldWhole(text, fieldLength_[column], whole)) {
                return false;
            }
            isInteger = true;
            value = static_cast<double>(whole);
            return true;
        case QMetaType::Double:
            isInteger = false;
            return PgFieldDouble(text, fieldLength_[column], value);
        default:
            return false;
    }
}

// Hands out a pointer into the current row without copying; a timestamp column counts as text, as
// in Value. On false the outputs are left as they were.
bool TPostgresDirectRows::Text(int column, const char*& text, qsizetype& length) const {
    if (!fieldData_[column] ||
        (columnTypes_[column] != postgres_native::kPgTimestampOid && postgres_native::DriverTypeOf(columnTypes_[column]) != QMetaType::QString)) {
        return false;
    }
    text = fieldData_[column];
    length = fieldLength_[column];
    return true;
}

bool TPostgresDirectRows::StoredDateTime(int column, TDateTime& value) const {
    const char* text = nullptr;
    qsizetype length = 0;
    return Text(column, text, length) && DateTimeFromStoredText(text, length, value);
}

