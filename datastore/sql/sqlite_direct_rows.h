#pragma once

#include <QString>
#include <QVariant>
#include <QVariantList>

#include "datastore/common/date_time.h"
#include "datastore/sql/direct_row.h"
#include "datastore/sql/sqlite_library.h"

// The rows of one SQLite statement read straight from the library, for queries that read
// many rows forward only: a field is read when asked for, without the driver's copy of
// every column of every row into a QVariant (a text of every date, an allocation each).
// Values read through Value() are those the QtSql driver gives.
class TSqliteDirectRows : public TDirectRow {
public:
    TSqliteDirectRows() = default;
    ~TSqliteDirectRows() override;
    TSqliteDirectRows(const TSqliteDirectRows&) = delete;
    TSqliteDirectRows& operator=(const TSqliteDirectRows&) = delete;

    // True when the library offers direct reading and every value is of a kind bound
    // here (null, number, text, bytes); otherwise the caller takes the driver's way.
    static bool Supports(const QVariantList& values);

    // Prepares `text` ("?" markers) on the connection (or takes the statement prepared
    // for the same text and connection before) and binds `values`. False with the
    // library's message in `error` when the statement cannot be prepared.
    bool Prepare(sqlite3* handle, const QString& text, const QVariantList& values, QString& error);
    // Moves to the next row: true on a row; false at the end or on a failure (`failed`
    // and LastErrorText() then tell which).
    bool Step(bool& failed);
    // Ends the reading; the statement stays prepared for its next run.
    void Stop();
    // Ends the reading and releases the statement.
    void Finish();
    // True between Prepare and Stop or Finish.
    bool Active() const { return reading_; }
    const QString& Text() const { return text_; }
    sqlite3* Handle() const { return handle_; }

    int ColumnCount() const;
    // The bytes of the current row's values (a number counts 8), and of its largest one.
    qint64 RowBytes(qint64& largest) const;
    QString ColumnName(int column) const;
    QString DeclaredType(int column) const;
    // SQLITE_INTEGER, SQLITE_FLOAT, SQLITE_TEXT, SQLITE_BLOB or SQLITE_NULL of the current row.
    int ColumnType(int column) const;

    QVariant Value(int column) const override;
    bool IsNull(int column) const override { return ColumnType(column) == SQLITE_NULL; }
    // The number of an INTEGER or FLOAT column; false for any other kind.
    bool Number(int column, double& value, bool& isInteger, qint64& whole) const override;
    // The UTF-8 bytes of a TEXT column (valid until the next step); false for any other kind.
    bool Text(int column, const char*& text, qsizetype& length) const override;
    // The date-time of a TEXT column in the stored form; false for anything else.
    bool StoredDateTime(int column, TDateTime& value) const override;

    QString LastErrorText() const;
    // The library's extended result code of the last failure.
    int LastErrorCode() const;

private:
    const TSqliteLibrary& library_ = TSqliteLibrary::Get();
    sqlite3* handle_ = nullptr;
    sqlite3_stmt* statement_ = nullptr;
    QString text_;
    bool reading_ = false;
};
