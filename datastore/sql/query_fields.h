#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariant>

#include "datastore/common/date_time.h"

class TADOQuery;
class TTextStream;

// Data types of fields and parameters, as the class library names them.
enum TFieldType {
    ftUnknown,
    ftString,
    ftSmallint,
    ftInteger,
    ftWord,
    ftBoolean,
    ftFloat,
    ftCurrency,
    ftDate,
    ftTime,
    ftDateTime,
    ftBlob,
    ftMemo,
    ftLargeint,
};

// One column of an open query's current row. Values are read when asked for, so a
// field pointer stays valid while the query moves; it dies when the query closes.
// Date-time columns (PostgreSQL timestamps, SQLite DATETIME texts) read as TDateTime.
class TField {
public:
    TField(TADOQuery* query, int index, const QString& name, TFieldType type);

    const QString& FieldName() const { return name_; }
    TFieldType DataType() const { return type_; }
    int Index() const { return index_; }

    QVariant Value() const;
    bool IsNull() const;
    // NULL reads as the empty text, 0, 0.0 or false.
    QString AsString() const;
    int AsInteger() const;
    qint64 AsLargeInt() const;
    double AsFloat() const;  // a date-time column gives its day count
    TDateTime AsDateTime() const;
    bool AsBoolean() const;
    QByteArray AsBytes() const;

private:
    TADOQuery* query_;
    int index_;
    QString name_;
    TFieldType type_;
};

// A named parameter of a statement: ":NAME" in the SQL text. Names compare without
// case; one parameter stands for every occurrence of its name.
class TParameter {
public:
    QString Name;
    TFieldType DataType = ftUnknown;
    // ftDateTime parameters hold a TDateTime (double); the query converts on binding.
    QVariant Value;

    void Clear() { Value = QVariant(); }
    void LoadFromBytes(const QByteArray& data, TFieldType type = ftBlob);
};

// The parameters of a statement, in the order their names first occur in the SQL text.
class TParameters {
public:
    int Count() const { return static_cast<int>(items_.size()); }
    TParameter& operator[](int index) { return items_[index]; }
    const TParameter& operator[](int index) const { return items_[index]; }
    TParameter& Items(int index) { return items_[index]; }

    // Null when the statement has no parameter of that name.
    TParameter* FindParam(const QString& name);
    // Throws EDatabaseError when the statement has no parameter of that name.
    TParameter& ParamByName(const QString& name);

    // Replaces the list by the names of `names` (first spelling kept).
    void Reset(const QStringList& names);
    void Clear() { items_.clear(); }

private:
    QList<TParameter> items_;
};
