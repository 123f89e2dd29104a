#pragma once

#include <QHash>
#include <QObject>
#include <QSet>
#include <QSqlDatabase>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "datastore/common/date_time.h"
#include "datastore/common/string_list.h"
#include "datastore/sql/dialect.h"
#include "datastore/sql/query_sqlite.h"
#include "datastore/values/speeders.h"

class QSqlQuery;
class QThread;
class TADOQuery;
class TSqliteDirectRows;
class TSqliteUseLock;

// The database file a connection string names for the SQLite provider; empty for any
// other provider.
QString SqliteFileOf(const QString& connectionString);

// The connection string as it may be shown or logged: the value of every Password or
// PWD entry is replaced by "****".
QString MaskedConnectionString(const QString& connectionString);

// Where and as whom a server connection logs in: the connection string's host, port
// and database, and the connection's user and password (from the registry) when either
// is set, else the string's own.
struct TServerLogin {
    QString Host;
    int Port = 5432;
    QString Database;
    QString User;
    QString Password;
};
class TVardelDatabase;
TServerLogin ServerLoginOf(const TVardelDatabase& connection);

// The current date and time as every LastError text begins: the system's short date
// and long time.
QString NowText();

// The one database connection class of the system, over a QtSql connection of its own
// (each object has its own connection name). A QtSql connection may only be used by
// the thread that opened it: every thread that uses the database makes its own object.
//
// Connection strings keep the OLE DB form:
//   Provider=SQLite;Data Source=/path/file.db;
//   Provider=PostgreSQL;Data Source=host[:port];Initial Catalog=db[;User ID=u;Password=p]
// The constructor reads DataSource, User and Password (scrambled) from the registry
// key RegistryRootKey under HKEY_LOCAL_MACHINE; without DataSource the SQLite file
// <program folder>/database/qorvLumetrax.db is used. Call InitRegistryAndServiceNames
// before constructing one. An open SQLite connection marks its file as in use (see
// sqlite_use_lock.h); an open waits while a compaction holds the file.
class TVardelDatabase : public QObject {
public:
    explicit TVardelDatabase(QObject* owner = nullptr);
    ~TVardelDatabase() override;

    TVardelDatabase(const TVardelDatabase&) = delete;
    TVardelDatabase& operator=(const TVardelDatabase&) = delete;

    // Consecutive failed value stores (StoreTagValue closes the connection after 10).
    int SaveFailures = 0;
    // Where a calculated tag that cannot be calculated after a value of its input was
    // stored is reported: its tag and why, once per run of failures of that tag (the
    // data collector writes it to its log). None: only LastError says it.
    std::function<void(int tagId, const QString& error)> CalculationFailureLog;
    // The calculated tags whose last calculation failed (their run is reported).
    QSet<int> FailingCalculations;
    QString UserName;
    QString Password;  // plain
    // The last error text, empty when none; written by the data-store operations.
    QString LastError;
    // kDialectSQLite, kDialectPostgreSQL, ...; 0 until the first successful open.
    int Dialect = 0;
    // "content type=.ext" and ".ext=content type" (see FillMimeMaps).
    TStringList MimeToExt;
    TStringList ExtToMime;
    // Lifetime of an insert speeder and period of FlushCaches, in days.
    double FlushInterval = 1.0 / 1440;
    TDateTime NextFlushTime = 0;
    TSpeederList<TTagSpeeder> TagSpeeders;
    TSpeederList<TInsertSpeeder> InsertSpeeders;
    TSpeederList<TRecentSpeeder> RecentSpeeders;
    // TAGID -> hour number (floor(time * 24)) of the tag's last purge.
    QHash<int, int> PurgeHours;
    // "file://<program folder>/webdata/", written into generated reports.
    QString RootUrl;

    const QString& ConnectionString() const { return connectionString_; }
    // Takes effect at the next open.
    void SetConnectionString(const QString& connectionString) { connectionString_ = connectionString; }
    // SQLite: the next open reads the file without ever writing it (no journal-mode
    // change, which would rewrite its header), also where no lock file can be made
    // beside it (read-only media). Other providers ignore it.
    bool ReadOnly = false;

    // Opens the connection unless it is open; true when it is open afterwards. A failure
    // leaves the reason in LastError. `flag` is accepted for the web server's call and
    // changes nothing.
    bool OpenDatabase();
    bool OpenDatabase(bool flag) { return (void)flag, OpenDatabase(); }
    bool Connected() const;
    // Closes the connection (an open transaction is rolled back).
    void Close();

    // Transactions of the connection; a transaction begun inside another is a savepoint
    // of it. On SQLite a transaction takes the write lock at once (BEGIN IMMEDIATE), so
    // two writers wait for each other instead of failing. BeginTrans and CommitTrans
    // throw EDatabaseError when the database refuses (true otherwise); RollbackTrans
    // never throws.
    bool BeginTrans();
    bool CommitTrans();
    bool RollbackTrans();
    bool InTransaction() const { return transactionDepth_ > 0; }
    int TransactionDepth() const { return transactionDepth_; }

    // Seconds that Execute may run (0 = no limit).
    int CommandTimeout = 60;
    // Runs one statement as it is (no parameters, no result); returns the rows it
    // changed; throws EDatabaseError.
    int Execute(const QString& sql);

    // The QtSql connection (for the things this class does not wrap).
    QSqlDatabase& Database() { return database_; }
    const QString& ConnectionName() const { return connectionName_; }

    // The cached TAGS settings of a tag, re-read once expired; null when the tag has no
    // row and nothing is cached.
    TInsertSpeeder* GetInsertSpeeder(int tagId);
    // FreeTagSpeeders, FreeInsertSpeeders, then NextFlushTime = now + FlushInterval.
    void FlushCaches();
    void FreeTagSpeeders() { TagSpeeders.Clear(); }
    void FreeInsertSpeeders() { InsertSpeeders.Clear(); }
    void FreeRecentSpeeders() { RecentSpeeders.Clear(); }
    // The tag's recent speeder, made (time 0, no setpoint tags) when missing.
    TRecentSpeeder* GetRecentSpeeder(int tagId);
    int GetLastPurgeHour(int tagId) const { return PurgeHours.value(tagId, 0); }
    void SetLastPurgeHour(int tagId);
    // The data collector's entry for a device-tag key; null when none. When the next
    // flush time has passed, the caches are flushed first and null comes back.
    TTagSpeeder* GetTagSpeeder(const QString& key);

    // The clock of the caches (Now by default); tests put their own.
    void SetClock(std::function<TDateTime()> clock);
    TDateTime CurrentTime() const { return clock_ ? clock_() : Now(); }

    // Statement support for the query layer: the command time-out of the next statement
    // (seconds, 0 = none), and whether it must run under its own savepoint.
    void PrepareStatementTimeout(int seconds);
    void FinishStatementTimeout();
    bool NeedsStatementSavepoint() const { return transactionDepth_ > 0 && Dialect == kDialectPostgreSQL; }
    // Called when a PostgreSQL setting may have been undone (rollback, reconnect).
    void ForgetSessionSettings() { sessionTimeoutMs_ = -1; }

    // A stored query's run on the connection (see TReadOnlyRun): every statement ends by
    // `deadlineMs` (steady clock, see sqlite_native::SteadyNowMs), and the rows read
    // stop past the byte bounds (SQLite refuses a longer value itself).
    void BeginStoredRun(qint64 deadlineMs, qint64 maxValueBytes, qint64 maxResultBytes);
    void EndStoredRun();
    bool InStoredRun() const { return storedRun_; }
    // From any thread: the statement under way stops on SQLite, and every further row
    // of the run fails.
    void StopStoredRun();
    // Counts a row of the run; throws EDatabaseError once it is stopped, its deadline
    // has passed or a bound is exceeded.
    void CountStoredRunRow(qint64 rowBytes, qint64 largestValueBytes);

    // Prepared statements of the connection kept for their next use, keyed by their SQL
    // text: on PostgreSQL each prepare and each release is a round trip to the server,
    // on SQLite compiling a statement costs as much as running a small one. Take returns
    // null when none waits; Keep takes a finished statement of the open connection (at
    // most kMostKeptStatements wait; the others are released).
    std::unique_ptr<QSqlQuery> TakePreparedStatement(const QString& text, bool forwardOnly);
    void KeepPreparedStatement(const QString& text, bool forwardOnly, std::unique_ptr<QSqlQuery> statement);
    static constexpr std::size_t kMostKeptStatements = 200;
    // The same for statements read straight from SQLite (TSqliteDirectRows), keyed by text.
    std::unique_ptr<TSqliteDirectRows> TakeDirectStatement(const QString& text);
    void KeepDirectStatement(std::unique_ptr<TSqliteDirectRows> statement);
    // PostgreSQL statements read straight from libpq are prepared on the server once per
    // connection under a name of their own (the server then plans them as the driver's
    // prepared statements). The name for the text, `prepared` telling whether it was
    // prepared before; empty when kMostKeptStatements are prepared (then run unnamed).
    QByteArray PostgresStatementName(const QString& text, bool& prepared);
    // After a failure: the name is released, so the next run prepares the text afresh.
    void ForgetPostgresStatement(const QString& text);
    // Counts opens and closes: what was prepared on the server under another number is gone.
    int OpenGeneration() const { return openGeneration_; }

private:
    friend class TADOQuery;
    // Runs a statement outside the query layer (no time-out, no savepoint).
    bool RawExec(const QString& sql, QSqlError* error = nullptr);
    void OpenConnection();
    void ReadRegistry();
    void ReleaseConnection();
    void ReleaseUseLock();

    QString connectionString_;
    QString connectionName_;
    QSqlDatabase database_;
    QThread* connectionThread_ = nullptr;
    int transactionDepth_ = 0;
    int openGeneration_ = 0;       // counts opens: statements prepared before are gone
    QSet<TADOQuery*> statements_;  // queries holding a statement of this connection
    std::unordered_map<QString, std::unique_ptr<QSqlQuery>> keptStatements_;
    std::unordered_map<QString, std::unique_ptr<TSqliteDirectRows>> keptDirectRows_;
    std::unordered_map<QString, QByteArray> postgresStatementNames_;
    // Names forgotten inside a transaction, released on the server after it.
    std::vector<QByteArray> postgresStatementsToRelease_;
    int postgresStatementNumber_ = 0;
    int sessionTimeoutMs_ = -1;
    sqlite_native::TStatementStop sqliteStop_;  // SQLite: when the running statement must stop
    bool storedRun_ = false;
    qint64 runValueBytes_ = 0;
    qint64 runBytesLeft_ = 0;
    qint64 runResultBytes_ = 0;
    int runLengthLimit_ = -1;  // SQLite's own value bound before the run
    std::function<TDateTime()> clock_;
    // SQLite: the shared in-use lock held while the connection is open.
    std::unique_ptr<TSqliteUseLock> useLock_;
};
