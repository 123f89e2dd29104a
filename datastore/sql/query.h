#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <memory>
#include <vector>

#include "datastore/sql/query_error.h"
#include "datastore/sql/query_fields.h"
#include "datastore/sql/query_placeholders.h"

class TVardelDatabase;
class TSqliteDirectRows;
class TPostgresDirectRows;
class TDirectRow;
class QSqlQuery;

// A statement on a TVardelDatabase, in the manner of the class library's ADO query:
// set the SQL text, set parameters by name, then Open (a result) or ExecSQL (no
// result). Every failure throws EDatabaseError. On PostgreSQL a statement that fails
// inside a transaction is rolled back alone, so the transaction goes on as on the
// other databases.
//
//   TADOQuery* query = NewQuery(database, true, nullptr);
//   query->SetSQL("SELECT TAGID, TAGNAME FROM TAGS WHERE LOCID=:locId");
//   SetQueryParam(query->Parameters, "locId", 101, false, 0);
//   query->Open();
//   for (; !query->Eof(); query->Next()) { query->FieldByName("TAGNAME")->AsString(); }
//   FreeQuery(database, query);
//
// Like a QtSql connection, a query belongs to the thread of its connection.
class TADOQuery : public QObject {
public:
    explicit TADOQuery(TVardelDatabase* connection = nullptr, QObject* owner = nullptr);
    ~TADOQuery() override;

    TVardelDatabase* Connection() const { return connection_; }
    void SetConnection(TVardelDatabase* connection);

    // The SQL text. Changing it closes the query and takes the parameter names anew
    // (their values are cleared).
    const QString& SQLText() const { return sql_; }
    void SetSQL(const QString& text);
    // Appends one line (the class library's SQL->Add).
    void AddSQL(const QString& line);
    void ClearSQL() { SetSQL(QString()); }

    TParameters Parameters;
    // Take the parameters from ":name" markers in the SQL text (false: run it as it is).
    bool ParamCheck = true;

    // Seconds a statement may run; 0 = no limit.
    int CommandTimeout = 60;
    // At most this many rows are read; 0 = all.
    int MaxRecords = 0;
    // Read-only and forward-only (First and RecordCount are then not available).
    bool ReadOnlyForwardOnly = false;
    // On PostgreSQL inside a transaction the statement runs under a savepoint of its
    // own, so that its failure leaves the transaction usable, as on the other databases
    // (the schema checks probe tables that way). A statement whose failure fails the
    // whole operation anyway turns it off and saves two round trips.
    bool FailureKeepsTransaction = true;
    // A read-only forward-only query reads its rows straight from the database's library
    // (see TSqliteDirectRows, TPostgresDirectRows): for loops over many rows. The values
    // read are the same.
    bool DirectRows = false;

    // Runs the statement and positions on its first row.
    void Open();
    // Runs a statement without result; returns the number of rows it changed.
    int ExecSQL();
    void Close();
    bool Active() const { return active_; }

    bool Eof() const { return eof_; }
    // True when the open result has no row at all.
    bool IsEmpty() const { return empty_; }
    void Next();
    void First();
    // Number of rows of the result; -1 for a forward-only query.
    int RecordCount();

    int FieldCount() const { return static_cast<int>(fields_.size()); }
    TField* Fields(int index) const { return fields_[index].get(); }
    // Null when the result has no column of that name (compared without case).
    TField* FindField(const QString& name) const;
    // Throws EDatabaseError when the result has no column of that name.
    TField* FieldByName(const QString& name) const;

    // The value of a column of the current row (what TField reads).
    QVariant FieldValue(int index) const;
    // The current row when it is read straight from the library; null otherwise.
    const TDirectRow* DirectRow() const;

private:
    friend class TVardelDatabase;
    // `mayReuse` false: prepare afresh, taking no statement prepared before.
    void Run(bool withResult, bool mayReuse = true);
    void BuildFields();
    // Run for DirectRows; false when the statement cannot be read that way.
    bool RunDirect(const QString& text, const QVariantList& values);
    bool RunDirectPostgres(const QString& text, const QVariantList& values);
    // Closes the query when it reads straight from the library.
    void EndDirectRows();
    // Gives the statement read straight from the library back to the connection for its
    // next use (`keep`), or releases it.
    void ReleaseDirect(bool keep);
    void BuildDirectFields(bool onRow);
    void BuildPostgresDirectFields();
    void Move(bool first);
    // In a stored query's run: counts the current row against the run's bounds (see
    // TVardelDatabase::CountStoredRunRow); throws past them.
    void CountRow();
    // Releases the statement; one prepared on the open connection is kept there for its
    // next use unless `keep` is false (after a failure).
    void DropStatement(bool keep = true);

    TVardelDatabase* connection_ = nullptr;
    QString sql_;
    TParsedSql parsed_;
    std::unique_ptr<QSqlQuery> query_;
    std::unique_ptr<TSqliteDirectRows> direct_;
    std::unique_ptr<TPostgresDirectRows> postgresDirect_;
    // The prepared statement is kept for the next run of the same text on the same
    // open connection.
    QString preparedText_;
    int preparedGeneration_ = -1;
    std::vector<std::unique_ptr<TField>> fields_;
    // PostgreSQL `timestamp` columns, read as their text (see postgres_result.h).
    std::vector<bool> wallClockColumns_;
    bool active_ = false;
    bool eof_ = true;
    bool empty_ = true;
    int rowsRead_ = 0;
};

// A query for a period: its command time-out grows with the period's length, and the
// period it is opened for may be shifted (report parameter PERIODSHIFT).
class TVardelQuery : public TADOQuery {
public:
    TVardelQuery(QObject* owner, int baseTimeout, int perDayTimeout);

    // Days added to the period start and end that OpenForPeriod binds.
    double PeriodShift = 0;
    // Seconds for a period under one day, and added per whole day of the period.
    int BaseTimeout = 60;
    int DayTimeout = 60;
    // The report query's QUERYFLAGS, kept for the report engine.
    int Flags = 0;

    // base > 0, else 60; perDay >= 0, else 60.
    void SetTimeouts(int base, int perDay);
};

// A new query on the connection: no row limit, a command time-out of 60 s, and with
// `readOnlyForwardOnly` read-only and forward-only. Free it with FreeQuery.
TADOQuery* NewQuery(TVardelDatabase* connection, bool readOnlyForwardOnly, QObject* owner = nullptr);
// Closes, clears and frees the query and sets the pointer to null; never throws.
void FreeQuery(TVardelDatabase* connection, TADOQuery*& query);

// A new TVardelQuery with the two time-outs (see SetTimeouts). OpenForPeriod sets its
// command time-out. Free it with FreeVardelQuery.
TVardelQuery* NewVardelQuery(TVardelDatabase* connection, int baseTimeout, int perDayTimeout,
                             bool readOnlyForwardOnly, QObject* owner = nullptr);
void FreeVardelQuery(TVardelDatabase* connection, TVardelQuery*& query);
