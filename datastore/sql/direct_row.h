#pragma once

#include <QVariant>
#include <QVariantList>

#include "datastore/common/date_time.h"

// The current row of a query read straight from the database's client library (see
// TADOQuery::DirectRows): each field read when asked for, as the QtSql driver would
// give it, without a QVariant per field where a number, a text or a time is wanted.
class TDirectRow {
public:
    virtual ~TDirectRow() = default;

    // The field as the driver's value of it.
    virtual QVariant Value(int column) const = 0;
    virtual bool IsNull(int column) const = 0;
    // The number of a numeric column; false for any other kind (and for NULL).
    virtual bool Number(int column, double& value, bool& isInteger, qint64& whole) const = 0;
    // The UTF-8 bytes of a text column (valid until the next row); false for any other kind.
    virtual bool Text(int column, const char*& text, qsizetype& length) const = 0;
    // The date-time of a text column in the stored form; false for anything else.
    virtual bool StoredDateTime(int column, TDateTime& value) const = 0;
};

// True when every value is NULL or one that `passable` accepts: the parameters a direct
// reader can pass as the driver would.
template <class Passable>
bool AllValuesPassable(const QVariantList& values, Passable passable) {
    for (const QVariant& value : values) {
        if (!value.isNull() && !passable(value)) {
            return false;
        }
    }
    return true;
}

inline bool IsWholeNumberKind(int metaTypeId) {
    return metaTypeId == QMetaType::Int || metaTypeId == QMetaType::UInt || metaTypeId == QMetaType::LongLong ||
           metaTypeId == QMetaType::Short || metaTypeId == QMetaType::UShort;
}
