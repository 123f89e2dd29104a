#pragma once

#include <QMetaType>
#include <QSqlError>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <deque>
#include <string>
#include <vector>

#include "datastore/sql/direct_row.h"
#include "datastore/sql/postgres_libpq.h"

class QSqlDatabase;

// The rows of one PostgreSQL statement read from libpq one at a time as the server
// sends them (single-row mode), for queries that read many rows forward only: the
// driver would first take the whole result into memory. Values read are those the
// QtSql driver gives, a `timestamp` as its text (see postgres_result.h).
//
// While the rows come in, the connection can carry no other statement: whatever is
// about to run another one there first calls postgres_native::SettleDirectReading,
// which moves the rows not read yet into memory, so that reading goes on afterwards.
class TPostgresDirectRows : public TDirectRow {
public:
    TPostgresDirectRows() = default;
    ~TPostgresDirectRows() override;
    TPostgresDirectRows(const TPostgresDirectRows&) = delete;
    TPostgresDirectRows& operator=(const TPostgresDirectRows&) = delete;

    // True when libpq offers direct reading and every value is of a kind passed here as
    // the driver passes it (null, whole number, text); otherwise the caller takes the
    // driver's way.
    static bool Supports(const QVariantList& values);

    // Sends `text` ("$n" markers) with `values` on the connection and reads up to its
    // first row: as the server's prepared statement `name` when one is given (prepared
    // first unless `prepared`), else unnamed. False, with the error as the driver would
    // report it, when the statement fails or cannot be sent.
    bool Start(const QSqlDatabase& database, const QString& text, const QVariantList& values,
               const QByteArray& name, bool prepared, QSqlError& error);
    // True when the reading stands on a row.
    bool OnRow() const { return onRow_; }
    // Moves to the next row: true on a row; false at the end or on a failure (`failed`
    // and LastError() then tell which).
    bool Step(bool& failed);
    // Ends the reading; rows not read are discarded (a long rest is cancelled on the
    // server), so the connection is free for its next statement.
    void Finish();
    bool Active() const { return active_; }
    const QSqlError& LastError() const { return error_; }

    int ColumnCount() const { return static_cast<int>(columnNames_.size()); }
    QString ColumnName(int column) const { return columnNames_[column]; }
    // The bytes of the current row's values, and of its largest one.
    qint64 RowBytes(qint64& largest) const;
    // The kind of value the driver gives for the column.
    QMetaType ColumnMetaType(int column) const;

    // Takes every row not yet received off the connection (see the class comment).
    void Settle();

    QVariant Value(int column) const override;
    bool IsNull(int column) const override;
    bool Number(int column, double& value, bool& isInteger, qint64& whole) const override;
    bool Text(int column, const char*& text, qsizetype& length) const override;
    bool StoredDateTime(int column, TDateTime& value) const override;

private:
    enum class TFetch { Row, End, Failed };
    TFetch Fetch();
    TFetch FetchFromConnection();
    void TakeColumns(const postgres_native::PGresult* result);
    void PointAtResultRow();
    void PointAtKeptRow();
    void ClearRow();
    void FailWith(const postgres_native::PGresult* result);
    void LeaveConnection();
    void DiscardRest();
    bool Prepare(const QByteArray& name, const QByteArray& sql, int count, QSqlError& error);

    const postgres_native::TLibpq& libpq_ = postgres_native::Libpq();
    postgres_native::PGconn* connection_ = nullptr;
    // True while rows of this reading may still come from the connection.
    bool onConnection_ = false;
    bool active_ = false;
    bool onRow_ = false;
    QSqlError error_;
    std::vector<QString> columnNames_;
    std::vector<postgres_native::Oid> columnTypes_;
    // The current row: a result of one row, or a row kept by Settle (each field its
    // length as 4 bytes, -1 for NULL, then its bytes and a terminating zero).
    postgres_native::PGresult* result_ = nullptr;
    std::string keptRow_;
    std::vector<const char*> fieldData_;  // null for NULL
    std::vector<int> fieldLength_;
    // Rows taken off the connection by Settle, and how the reading ended there.
    std::deque<std::string> kept_;
    TFetch keptEnd_ = TFetch::End;
};

namespace postgres_native {

// Settles the reading in progress on the connection, if any (see TPostgresDirectRows).
void SettleDirectReading(PGconn* connection);
void SettleDirectReading(const QSqlDatabase& database);

}  // namespace postgres_native
