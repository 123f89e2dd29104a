#pragma once

#include <QHash>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>
#include <vector>

#include "datastore/common/date_time.h"
#include "datastore/sql/sqlite_newest_times.h"

class QSqlDriver;
class QSqlQuery;
class TVardelDatabase;

// The two writes every stored value makes: its history row and its tag's recent row.
// One writer per connection (a child object of it), made on first use and started
// afresh when the connection was reopened.
//
// Each tag and time keeps one history row also when two writers store it at once: on
// SQLite the update-else-insert runs inside a transaction (the file's write lock orders
// the writers); on PostgreSQL an advisory lock on the tag (tags share a few dozen lock
// keys), held to the end of the transaction, makes the second writer wait until the
// first row is committed and then update it.
//
// Inside a TValueBatch (Deferring) the recent rows wait in memory, the last one per
// tag, until the batch commits or code that reads them calls Flush. On PostgreSQL the
// history rows wait too and go in bulk (one statement for many rows: there the round
// trip to the server, not the work, bounds what single-row statements can store). On
// SQLite the history rows are written at once with statements prepared once per
// connection; a row newer than all rows of its tag is inserted without the look-up
// (TSqliteNewestTimes).
class TMeasurementWriter : public QObject {
public:
    // The connection's writer.
    static TMeasurementWriter* Of(TVardelDatabase* database);
    ~TMeasurementWriter() override;

    // Updates the history row of the tag and time, inserting it when missing. Throws
    // EDatabaseError.
    void WriteHistory(int tagId, TDateTime time, double value);
    // Sets time and value of the tag's recent row, inserting it when missing, unless the
    // row holds a newer time that is not in the future (`now`): another program may
    // have written it since this connection read it. False when the row was left so
    // (only known outside a batch; inside one the flush applies the same rule). Throws.
    bool WriteRecent(int tagId, TDateTime time, double value, TDateTime now);
    // The time of the tag's recent row while it waits in a batch.
    bool PendingRecentTime(int tagId, TDateTime& time) const;

    // Writes the rows that wait in the batch (none outside one). Throws EDatabaseError;
    // the batch has then failed.
    void Flush();
    // As Flush, for code that reads only the history: the recent rows keep waiting, so a
    // batch that reads between its values writes each tag's recent row once. Code that
    // reads RECENTVALUES calls Flush.
    void FlushHistory();
    bool HasPending() const { return !history_.empty() || !recent_.empty(); }

    // A statement that reads, prepared once per connection under `Name` from `Text` and
    // run with `Arguments` (literals made by the caller, never outside text).
    struct TPostgresRead {
        QString Name;
        QString Text;
        QString Arguments;
    };
    // On PostgreSQL inside a batch: writes the history rows that wait (as FlushHistory)
    // and runs `read`, which reads only the history, in the same
    // message to the server (one round trip for both); its rows come back with each
    // field as text and NULL as a null QVariant. False when the connection cannot do so
    // (nothing was read; what waited is written): the caller reads as usual. Throws
    // EDatabaseError; when rows were written with it, the batch has then failed.
    bool FlushAndRead(const TPostgresRead& read, std::vector<std::vector<QVariant>>& rows);

    // For TValueBatch: while deferring, rows wait for Flush.
    void BeginDeferring() { ++deferDepth_; }
    // Ends one level; leaving the outermost forgets a failure of the batch.
    void EndDeferring();
    bool Deferring() const { return deferDepth_ > 0; }
    // Drops the rows that wait (the batch is rolled back).
    void DiscardPending();
    // Why the batch failed (a flush failed, the connection was closed); empty while it
    // has not.
    const QString& BatchFailure() const { return batchFailure_; }
    // Around the commit of a batch: whether the writer's knowledge of the newest rows
    // is current, and taking the commit into it.
    bool NewestTimesCurrent();
    void TakeInCommit();
    // The connection is about to close: what waits is lost with its transaction.
    void ConnectionClosing() { Reset(); }

    // SIN and COS in SQL, checked once per opened connection (sqlite_functions).
    bool MathFunctionsChecked = false;
    bool MathFunctionsReady = false;

private:
    struct TRow {
        int TagId;
        TDateTime Time;
        double Value;
        TDateTime Now = 0;  // recent rows: the time before which a newer row stays
    };
    enum TStatement { stHistoryUpdate, stHistoryInsert, stRecentUpdate, stRecentInsert, stCount };

    explicit TMeasurementWriter(TVardelDatabase* database);

    // Starts afresh when the connection was closed or replaced since the last use.
    void Validate();
    void Reset();
    bool Postgres() const;

    void WriteSqliteHistory(const TRow& row);
    // Returns the number of recent rows written.
    int WriteSqliteRecent(const std::vector<TRow>& rows);
    // A value bound to a statement: a number, NULL (not a number) or a text.
    struct TBound {
        enum TKind { bkInteger, bkFloat, bkNull, bkText } Kind;
        qint64 Integer = 0;
        double Float = 0;
        const QString* Text = nullptr;
        TBound(int value) : Kind(bkInteger), Integer(value) {}
        TBound(double value);
        TBound(const QString& value) : Kind(bkText), Text(&value) {}
    };
    // Runs a prepared statement with the values; returns the rows it changed. Bound
    // straight to the statement QtSql prepared: the driver's binding would copy every
    // value into a variant and the statement's parameter list first.
    int RunSqlite(TStatement statement, std::initializer_list<TBound> values);
    // The same through QtSql, where the library lacks a function.
    int RunSqliteThroughDriver(QSqlQuery& query, std::initializer_list<TBound> values);

    // Moves the rows that wait into the vectors; the recent rows only `withRecent`.
    void TakePending(std::vector<TRow>& history, std::vector<TRow>& recent, bool withRecent);
    void FlushPending(bool withRecent);

    // A write statement with its arguments (array literals of the rows).
    struct TPostgresStatement {
        const char* Text;
        QStringList Arguments;
        bool Recent;
    };
    static std::vector<TPostgresStatement> PostgresWrites(const std::vector<TRow>& history,
                                                          const std::vector<TRow>& recent);
    // The statements of one message: the preparations still missing on this connection,
    // the writes, then the read (its place in `readIndex`).
    QStringList PostgresMessage(const std::vector<TPostgresStatement>& writes, const TPostgresRead* read,
                                int& readIndex);
    // What the message prepared is known to exist, or after a failure nothing is.
    void PostgresMessageRan(bool ok);
    QString PreparedName(const QString& name) const;
    // Returns the number of recent rows written (0 inside a batch, which does not count).
    int WritePostgres(const std::vector<TRow>& history, const std::vector<TRow>& recent);
    // Runs a statement; returns the first column of its first row (0 when none).
    int RunPostgres(const QString& sql);

    TVardelDatabase* database_;
    QPointer<QSqlDriver> driver_;
    std::unique_ptr<QSqlQuery> statements_[stCount];
    // The statements prepared on the connection of this open (TVardelDatabase::
    // OpenGeneration), under names with the number; those the running message prepares.
    QSet<QString> prepared_;
    QSet<QString> preparing_;
    int preparedOn_ = -1;
    // The open (TVardelDatabase::OpenGeneration) whose statements Validate last checked.
    int validatedOn_ = -1;
    int postgresNames_ = 0;
    TSqliteNewestTimes newestTimes_;

    int deferDepth_ = 0;
    QString batchFailure_;
    std::vector<TRow> history_;
    // (TAGID, time in whole milliseconds) -> index in history_: the last value of a tag
    // and time wins, as it would in the table.
    QHash<QPair<int, qint64>, int> historyIndex_;
    QHash<int, TRow> recent_;
};

// The text of a date-time in SQL (as DateTimeToSqlText), made without the cost of a
// formatted print: every stored value needs it. Throws EDatabaseError for a time that
// cannot be stored (see IsStorableDateTime).
QString SqlDateTimeText(TDateTime time);
