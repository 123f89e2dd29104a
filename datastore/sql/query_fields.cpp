/*
 * Converts the current row's column values to the type a caller asks for, and keeps a statement's
 * named parameters. A field stores no value: each read goes back to its query, so one field object
 * follows the query from row to row. Integer, float and date-time reads first try the row read
 * straight from the database library, without a QVariant, and take the general route when there is
 * no such row or it cannot give the value. NULL is settled before any text is parsed, so it yields
 * a zero value instead of an exception.
 */
#include "datastore/sql/query_fields.h"

#include <QLocale>
#include <cmath>

#include "datastore/sql/dialect.h"
#include "datastore/sql/query.h"
#include "datastore/sql/direct_row.h"

TField::TField(TADOQuery* query, int index, const QString& name, TFieldType type)
    : query_(query), index_(index), name_(name), type_(type) {}

QVariant TField::Value() const {
    return query_->FieldValue(index_);
}

bool TField::IsNull() const {
    if (const TDirectRow* row = query_->DirectRow()) {
        return row->IsNull(index_);
    }
    return Value().isNull();
}

namespace {

bool IsDateType(TFieldType type) {
    return type == ftDateTime || type == ftDate || type == ftTime;
}

// Goes by the stored type, not by whether the value could be converted: the text "12" is no number
// here and is left to the callers' parsing.
bool IsNumberType(const QVariant& value) {
    switch (value.metaType().id()) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::Double:
        case QMetaType::Float:
        case QMetaType::Bool:
            return true;
        default:
            return false;
    }
}

// A column of a row read straight from the library (see TADOQuery::DirectRows) that
// holds a number or NULL (then 0), as a QVariant of it would read; `known` false for
// anything else, which then takes the general way.
struct TDirectNumber {
    bool known = false;
    double value = 0;
    bool isInteger = true;
    qint64 whole = 0;
};

TDirectNumber DirectNumberOf(const TADOQuery* query, int index) {
    TDirectNumber number;
    if (const TDirectRow* row = query->DirectRow()) {
        // The NULL test comes first, so NULL counts as known and keeps the zero defaults. When
        // `known` stays false, the other members must not be used.
        number.known = row->IsNull(index) || row->Number(index, number.value, number.isInteger, number.whole);
    }
    return number;
}

}  // namespace

QString TField::AsString() const {
    const QVariant value = Value();
    if (value.isNull()) {
        return QString();
    }
    switch (value.metaType().id()) {
        case QMetaType::QDateTime:
        case QMetaType::QDate: {
            TDateTime dateTime = 0;
            // A date that cannot be converted still gives Qt's own text, not an error.
            return DateTimeFromDatabase(value, dateTime) ? DateTimeToSqlText(dateTime) : value.toString();
        }
        case QMetaType::Double:
        case QMetaType::Float:
            // Numbers as text in the C locale, shortest form that reads back the same.
            return QString::number(value.toDouble(), 'g', 15);
        case QMetaType::QByteArray:
            return QString::fromUtf8(value.toByteArray());
        default:
            return value.toString();
    }
}

qint64 TField::AsLargeInt() const {
    if (const TDirectNumber number = DirectNumberOf(query_, index_); number.known) {
        // Halves round away from zero: 2.5 gives 3 and -2.5 gives -3. Integers use `whole`, since
        // a double cannot hold every integer above 2^53.
        return number.isInteger ? number.whole : static_cast<qint64>(std::llround(number.value));
    }
    const QVariant value = Value();
    if (value.isNull()) {
        return 0;
    }
    if (IsNumberType(value)) {
        const double number = value.toDouble();
        return value.metaType().id() == QMetaType::Double || value.metaType().id() == QMetaType::Float
                   ? static_cast<qint64>(std::llround(number))
                   : value.toLongLong();
    }
    const QString text = value.toString().trimmed();
    bool ok = false;
    // Whole-number parsing comes first to keep all digits of large values. Text such as "12.7"
    // fails here, parses as a double below and rounds to 13.
    const qint64 whole = text.toLongLong(&ok);
    if (ok) {
        return whole;
    }
    const double number = text.toDouble(&ok);
    if (ok) {
        return static_cast<qint64>(std::llround(number));
    }
    throw EDatabaseError(QStringLiteral("'%1' is not a valid integer value for field '%2'").arg(text, name_));
}

int TField::AsInteger() const {
    return static_cast<int>(AsLargeInt());
}

double TField::AsFloat() const {
    if (const TDirectNumber number = DirectNumberOf(query_, index_); number.known) {
        return number.value;
    }
    const QVariant value = Value();
    if (value.isNull()) {
        return 0;
    }
    if (IsNumberType(value)) {
        return value.toDouble();
    }
    const QString text = value.toString().trimmed();
    bool ok = false;
    const double number = text.toDouble(&ok);
    // In a date column, text that happens to parse as a number is still read as a date. In other
    // columns, text that is no number gets a second chance as a date and then gives its day count.
    if (ok && !IsDateType(type_)) {
        return number;
    }
    TDateTime dateTime = 0;
    if (DateTimeFromDatabase(value, dateTime)) {
        return dateTime;
    }
    throw EDatabaseError(
        QStringLiteral("'%1' is not a valid floating point value for field '%2'").arg(text, name_));
}

TDateTime TField::AsDateTime() const {
    // A day count, or the stored text read from its bytes.
    if (const TDirectNumber number = DirectNumberOf(query_, index_); number.known) {
        return number.value;
    }
    TDateTime stored = 0;
    if (const TDirectRow* row = query_->DirectRow(); row && row->StoredDateTime(index_, stored)) {
        return stored;
    }
    const QVariant value = Value();
    TDateTime dateTime = 0;
    // For NULL the conversion is skipped and `dateTime` is still 0, so that is what the caller
    // gets.
    if (value.isNull() || DateTimeFromDatabase(value, dateTime)) {
        return dateTime;
    }
    throw EDatabaseError(
        QStringLiteral("'%1' is not a valid date and time for field '%2'").arg(value.toString(), name_));
}

// Unlike the numeric reads, this does not throw on text it cannot interpret: "yes" gives false.
// "TRUE" matches in any case, "t" only in lower case, and numeric text such as "0.5" is true when
// it is not zero.
bool TField::AsBoolean() const {
    const QVariant value = Value();
    if (value.isNull()) {
        return false;
    }
    if (IsNumberType(value)) {
        return value.toDouble() != 0;
    }
    const QString text = value.toString().trimmed();
    if (text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 || text == QLatin1String("t")) {
        return true;
    }
    bool ok = false;
    const double number = text.toDouble(&ok);
    return ok && number != 0;
}

QByteArray TField::AsBytes() const {
    const QVariant value = Value();
    if (value.metaType().id() == QMetaType::QByteArray) {
        return value.toByteArray();
    }
    // Other types give the UTF-8 bytes of their text, so the number 12 becomes the two characters
    // "12".
    return value.isNull() ? QByteArray() : value.toString().toUtf8();
}

void TParameter::LoadFromBytes(const QByteArray& data, TFieldType type) {
    DataType = type;
    Value = QVariant(data);
}

// The pointer refers into the list itself, so it must not be used after Reset or Clear.
TParameter* TParameters::FindParam(const QString& name) {
    for (TParameter& parameter : items_) {
        if (parameter.Name.compare(name, Qt::CaseInsensitive) == 0) {
            return &parameter;
        }
    }
    return nullptr;
}

TParameter& TParameters::ParamByName(const QString& name) {
    TParameter* parameter = FindParam(name);
    if (!parameter) {
        throw EDatabaseError(QStringLiteral("Parameter '%1' not found").arg(name));
    }
    return *parameter;
}

// Old values and data types are dropped, even for names that stay. Names are taken as given,
// without a check for duplicates: of two that differ only in case, FindParam would reach just the
// first.
void TParameters::Reset(const QStringList& names) {
    items_.clear();
    items_.reserve(names.size());
    for (const QString& name : names) {
        TParameter parameter;
        parameter.Name = name;
        items_.append(parameter);
    }
}
