/*
 * Opens and holds one QtSql connection, to an SQLite file or a PostgreSQL server, chosen by a
 * connection string from the registry or a built-in default. OpenDatabase reports failure through
 * LastError, while the transaction methods and the limits of a stored run throw. Nested
 * transactions become savepoints, counted by transactionDepth_. Prepared statements wait between
 * uses in maps that are emptied before the connection closes. A stored run goes from
 * BeginStoredRun, through a check for each statement and row, to EndStoredRun. Caches of tag
 * settings expire by the clock.
 */
#include "datastore/sql/connection.h"

#include "datastore/sql/postgres_direct_rows.h"
#include "datastore/sql/sqlite_direct_rows.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QTimeZone>
#include <algorithm>
#include <cmath>

#include "datastore/common/mime_types.h"
#include "datastore/common/password_scrambling.h"
#include "datastore/common/program_names.h"
#include "datastore/sql/query.h"
#include "datastore/sql/query_sqlite.h"
#include "datastore/sql/sqlite_library.h"
#include "datastore/sql/sqlite_use_lock.h"
#include "platform/paths.h"
#include "platform/registry.h"

namespace {

// Writers of one SQLite file wait this long for each other before giving up.
constexpr int kSqliteBusyTimeoutMs = 60000;
constexpr int kServerConnectTimeoutSeconds = 15;

// QtSql finds connections by name across the whole process, so each object needs a name of its
// own. The counter is atomic because objects may be made on several threads.
std::atomic<int> connectionCounter{0};

// The entries of "Key=Value;Key=Value;...": a value in double or single quotes runs to
// its closing quote, so a file name holding ";" stays whole.
QStringList SplitConnectionString(const QString& connectionString) {
    QStringList parts;
    QString part;
    QChar quote;
    bool inValue = false;
    for (const QChar c : connectionString) {
        if (!quote.isNull()) {
            part += c;
            if (c == quote) {
                quote = QChar();
            }
            continue;
        }
        if (c == QLatin1Char(';')) {
            parts << part;
            part.clear();
            inValue = false;
            continue;
        }
        // A quote opens only where the value is still blank. In Password=ab"c;d the quote is an
        // ordinary character and the entry ends at the semicolon, while in Data Source="a;b.db"
        // the semicolon belongs to the name.
        if (inValue && part.mid(part.indexOf(QLatin1Char('=')) + 1).trimmed().isEmpty() &&
            (c == QLatin1Char('"') || c == QLatin1Char('\''))) {
            quote = c;
        }
        if (c == QLatin1Char('=')) {
            inValue = true;
        }
        part += c;
    }
    parts << part;
    return parts;
}

// The OLE DB form: "Key=Value;Key=Value;..."; keys upper-cased, values unquoted.
QHash<QString, QString> ParseConnectionString(const QString& connectionString) {
    QHash<QString, QString> values;
    for (const QString& part : SplitConnectionString(connectionString)) {
        const int equals = part.indexOf(QLatin1Char('='));
        // An entry without an equals sign, or with nothing before it, is skipped. This also covers
        // the empty entry after a closing semicolon.
        if (equals <= 0) {
            continue;
        }
        QString value = part.mid(equals + 1).trimmed();
        // The length test keeps a lone quote character from counting as both the opening and the
        // closing one.
        if (value.size() >= 2 &&
            (value.startsWith(QLatin1Char('"')) || value.startsWith(QLatin1Char('\''))) &&
            value.endsWith(value[0])) {
            value = value.mid(1, value.size() - 2);
        }
        const QString key = part.left(equals).trimmed().toUpper();
        // The first entry of a key wins, and later duplicates are ignored.
        if (!values.contains(key)) {
            values.insert(key, value);
        }
    }
    return values;
}

// The order of the keys is their priority, and an empty value counts as absent: with Initial
// Catalog=;Database=plant the result is plant.
QString FirstOf(const QHash<QString, QString>& values, std::initializer_list<const char*> keys) {
    for (const char* key : keys) {
        const QString value = values.value(QLatin1String(key));
        if (!value.isEmpty()) {
            return value;
        }
    }
    return QString();
}

// The zone of the programs' clock as the server's SET TIME ZONE takes it: now() and
// LOCALTIMESTAMP in users' SQL then read as the programs' local time. Empty when the
// name holds characters no zone name has (it goes into the statement's text).
QString SessionTimeZoneName() {
    const QString zone = QString::fromUtf8(QTimeZone::systemTimeZoneId());
    static const QRegularExpression plainName(QStringLiteral("^[A-Za-z0-9_/+\\-.:,<>]{1,64}$"));
    return plainName.match(zone).hasMatch() ? zone : QString();
}

QString DefaultConnectionString() {
    return QStringLiteral("Provider=SQLite;Data Source=") + qorv::platform::ProgramFolder() +
           QStringLiteral("/database/") + BaseName + QStringLiteral(".db;");
}

}  // namespace

// Empty for another provider, and also for an SQLite string that names no file. The provider is
// compared by its beginning, so SQLite3 counts as SQLite, just as in OpenConnection.
QString SqliteFileOf(const QString& connectionString) {
    const QHash<QString, QString> settings = ParseConnectionString(connectionString);
    if (!settings.value(QStringLiteral("PROVIDER")).startsWith(QLatin1String("SQLITE"), Qt::CaseInsensitive)) {
        return QString();
    }
    return settings.value(QStringLiteral("DATA SOURCE"));
}

// Splits with the same quote rules as the parser, so a quoted password holding a semicolon is
// masked as a whole: User ID=a;Pwd="x;y" becomes User ID=a;Pwd=****. The keys masked are the two
// that ServerLoginOf reads a password from. A further password key there has to be added here too.
QString MaskedConnectionString(const QString& connectionString) {
    QStringList parts = SplitConnectionString(connectionString);
    for (QString& part : parts) {
        const int equals = part.indexOf(QLatin1Char('='));
        const QString key = part.left(equals).trimmed().toUpper();
        if (equals > 0 && (key == QLatin1String("PASSWORD") || key == QLatin1String("PWD"))) {
            part = part.left(equals + 1) + QStringLiteral("****");
        }
    }
    return parts.join(QLatin1Char(';'));
}

TServerLogin ServerLoginOf(const TVardelDatabase& connection) {
    const QHash<QString, QString> settings = ParseConnectionString(connection.ConnectionString());
    TServerLogin login;
    QString host = settings.value(QStringLiteral("DATA SOURCE"));
    const int colon = host.lastIndexOf(QLatin1Char(':'));
    // A port is split off only when digits follow the last colon: db1:5433 gives host db1 and port
    // 5433. Text with a closing bracket is left whole, because the colons of an IPv6 address are
    // no port separator. Without a port, login.Port keeps its initial value.
    if (colon > 0 && !host.contains(QLatin1Char(']'), Qt::CaseSensitive)) {
        bool ok = false;
        const int parsed = host.mid(colon + 1).toInt(&ok);
        if (ok) {
            login.Port = parsed;
            host = host.left(colon);
        }
    }
    login.Host = host.isEmpty() ? QStringLiteral("localhost") : host;
    login.Database = FirstOf(settings, {"INITIAL CATALOG", "DATABASE"});
    // The registry's user and password when either is set, else the string's own.
    const bool ownCredentials = !connection.UserName.isEmpty() || !connection.Password.isEmpty();
    login.User = ownCredentials ? connection.UserName : FirstOf(settings, {"USER ID", "UID", "USER"});
    login.Password = ownCredentials ? connection.Password : FirstOf(settings, {"PASSWORD", "PWD"});
    return login;
}

QString NowText() {
    const QDateTime now = QDateTime::currentDateTime();
    const QLocale locale;
    // The long time without its zone name.
    QString timeFormat = locale.timeFormat(QLocale::LongFormat);
    // Removes the run of t letters that stands for the zone, with the blanks before it: HH:mm:ss t
    // becomes HH:mm:ss. The word boundaries keep it from cutting into other parts of the format.
    static const QRegularExpression zone(QStringLiteral("\\s*\\bt+\\b"));
    timeFormat.remove(zone);
    return locale.toString(now.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
           locale.toString(now.time(), timeFormat.trimmed());
}

TVardelDatabase::TVardelDatabase(QObject* owner) : QObject(owner) {
    connectionName_ = QStringLiteral("qorv-db-%1").arg(++connectionCounter);
    // The flush time starts as the present, so the first GetTagSpeeder after it flushes the still
    // empty caches and sets the real interval.
    NextFlushTime = Now();
    ReadRegistry();
    FillMimeMaps(MimeToExt, ExtToMime);
    QString folder = qorv::platform::ProgramFolder();
    folder.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (!folder.endsWith(QLatin1Char('/'))) {
        folder += QLatin1Char('/');
    }
    RootUrl = QStringLiteral("file://%1webdata/").arg(folder);
}

// Close must come before ReleaseConnection: it rolls back an open transaction explicitly, while
// ReleaseConnection only closes the database and removes its name from QtSql.
TVardelDatabase::~TVardelDatabase() {
    FlushCaches();
    FreeRecentSpeeders();
    PurgeHours.clear();
    Close();
    ReleaseConnection();
}

void TVardelDatabase::ReadRegistry() {
    QString dataSource;
    try {
        if (!RegistryRootKey.isEmpty()) {
            qorv::platform::TRegistry registry(qorv::platform::HKEY_LOCAL_MACHINE);
            if (registry.OpenKeyReadOnly(RegistryRootKey)) {
                dataSource = registry.ReadString(QStringLiteral("DataSource"));
                UserName = registry.ReadString(QStringLiteral("User"));
                Password = UnscramblePassword(registry.ReadString(QStringLiteral("Password")));
            }
        }
    } catch (...) {
        // Settings that cannot be read leave the defaults.
    }
    // Chosen after the try block, so the default also applies when there is no root key or the
    // registry could not be read. A DataSource that was read before a later value failed stays in
    // use.
    connectionString_ = dataSource.isEmpty() ? DefaultConnectionString() : dataSource;
}

bool TVardelDatabase::Connected() const {
    return database_.isValid() && database_.isOpen();
}

// An open connection is left as it is, even if the settings have changed since. Otherwise the
// outcome is read from the connection itself, and the reason for a failure is in LastError. Only
// EDatabaseError is caught here; other exceptions reach the caller.
bool TVardelDatabase::OpenDatabase() {
    if (Connected()) {
        return true;
    }
    SaveFailures = 0;
    LastError.clear();
    const QString upper = connectionString_.toUpper();
    // A string that names no provider is treated as an ODBC one and refused before anything is
    // opened.
    if (upper.contains(QLatin1String("MSDASQL")) || !upper.contains(QLatin1String("PROVIDER"))) {
        LastError = NowText() +
                    QStringLiteral(
                        " ODBC drivers are not supported anymore, please use an appropriate OLEDB driver!");
        return false;
    }
    try {
        OpenConnection();
    } catch (const EDatabaseError& error) {
        LastError = NowText() + QStringLiteral(" Failed to open database! Exception: ") + error.Message();
        if (database_.isValid()) {
            database_.close();
        }
        ReleaseUseLock();
    }
    return Connected();
}

void TVardelDatabase::OpenConnection() {
    // Whatever was prepared on an earlier connection is unknown to the new one, so all four
    // records of statements start empty.
    keptStatements_.clear();
    keptDirectRows_.clear();
    postgresStatementNames_.clear();
    postgresStatementsToRelease_.clear();
    const QHash<QString, QString> settings = ParseConnectionString(connectionString_);
    const QString provider = settings.value(QStringLiteral("PROVIDER"));
    const int dialect = DialectOfConnectionString(connectionString_);
    const QString upperProvider = provider.toUpper();
    const bool sqlite = upperProvider.startsWith(QLatin1String("SQLITE"));
    const bool postgres = upperProvider.startsWith(QLatin1String("POSTGRESQL"));
    if (!sqlite && !postgres) {
        throw EDatabaseError(QStringLiteral("The provider \"%1\" is not available; use Provider=SQLite or "
                                            "Provider=PostgreSQL")
                                 .arg(provider));
    }

    // A QtSql connection belongs to the thread that made it.
    if (database_.isValid() && connectionThread_ != QThread::currentThread()) {
        ReleaseConnection();
    }
    const QString driver = sqlite ? QStringLiteral("QSQLITE") : QStringLiteral("QPSQL");
    // The driver of a QtSql connection is fixed when it is added. Going from SQLite to PostgreSQL
    // or back therefore needs a new one; otherwise the existing connection is opened again.
    if (database_.isValid() && database_.driverName() != driver) {
        ReleaseConnection();
    }
    if (!database_.isValid()) {
        database_ = QSqlDatabase::addDatabase(driver, connectionName_);
        connectionThread_ = QThread::currentThread();
    }
    if (!database_.isValid()) {
        throw EDatabaseError(QStringLiteral("The database driver %1 is not installed").arg(driver));
    }

    const QString dataSource = settings.value(QStringLiteral("DATA SOURCE"));
    if (sqlite) {
        if (dataSource.isEmpty()) {
            throw EDatabaseError(
                QStringLiteral("The connection string names no database file (Data Source)"));
        }
        // A read-only open cannot create the file, so a missing one is an error here. A writer
        // goes on and gets a new file.
        if (ReadOnly && !QFileInfo::exists(dataSource)) {
            throw EDatabaseError(QStringLiteral("Unable to open ") + dataSource);
        }
        // The lock comes before the file is opened: a compaction that replaces the file
        // meanwhile must not leave this connection on the old one.
        if (!useLock_) {
            useLock_ = std::make_unique<TSqliteUseLock>();
        }
        QString lockError;
        // A reader is excused only when there is no lock file at all. If the file exists and the
        // lock cannot be had within the time-out, a reader fails as a writer does.
        if (!useLock_->AcquireShared(dataSource, kSqliteBusyTimeoutMs, &lockError) &&
            !(ReadOnly && !QFileInfo::exists(SqliteLockFileOf(dataSource)))) {
            // A reader of a file whose folder takes no lock file goes on without one.
            throw EDatabaseError(lockError);
        }
        // A new file holds the users' (reversibly scrambled) passwords: owner only, as
        // the registry files are; SQLite gives its log files the same mode.
        const bool newFile = !QFileInfo::exists(dataSource);
        DisableSqliteMemoryStatistics();
        database_.setDatabaseName(dataSource);
        QString options = QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(kSqliteBusyTimeoutMs);
        if (ReadOnly) {
            options += QStringLiteral(";QSQLITE_OPEN_READONLY");
        }
        // QtSql reads these options when the connection is opened, so they have to be set before
        // open().
        database_.setConnectOptions(options);
        if (!database_.open()) {
            useLock_->Release();
            throw EDatabaseError::FromSqlError(database_.lastError(),
                                               QStringLiteral("Unable to open ") + dataSource);
        }
        // Several programs share the file: readers do not block the writer, and a
        // committed transaction survives a power loss.
        if (newFile) {
            QFile(dataSource).open(QIODevice::Append);  // SQLite would create it only on the first write
            // This has to happen before the switch to WAL below: that is the first write, and the
            // log files take the mode the database file has by then.
            QFile::setPermissions(dataSource, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        }
        // Skipped for a reader, since changing the journal mode writes to the file.
        if (!ReadOnly) {
            RawExec(QStringLiteral("PRAGMA journal_mode=WAL"));
            RawExec(QStringLiteral("PRAGMA synchronous=FULL"));
        }
        // A commit of values of many tags touches a leaf of the key index per tag and the
        // pages above them; on a large table these no longer fit the default cache of
        // 2 MB and are read again at every commit. The write-ahead log is synced at each
        // commit as before; its pages are copied into the file every 10,000 pages instead
        // of every 1,000, so a page rewritten by many commits is copied (and the file
        // synced) once for them all.
        RawExec(QStringLiteral("PRAGMA cache_size=-65536"));
        // At SQLite's default page size of 4096 bytes, 10,000 pages let the log grow to about 41
        // MB before it is copied.
        RawExec(QStringLiteral("PRAGMA wal_autocheckpoint=10000"));
        // Done at each open, because the handle is a new one. The handler gets the address of
        // sqliteStop_, so later changes to the deadlines take effect without installing it again,
        // and the member must live as long as the handle.
        sqlite_native::InstallDeadline(database_, &sqliteStop_);
    } else {
        const TServerLogin login = ServerLoginOf(*this);
        database_.setHostName(login.Host);
        database_.setPort(login.Port);
        database_.setDatabaseName(login.Database);
        database_.setConnectOptions(QStringLiteral("connect_timeout=%1").arg(kServerConnectTimeoutSeconds));
        if (!database_.open(login.User, login.Password)) {
            throw EDatabaseError::FromSqlError(database_.lastError(),
                                               QStringLiteral("Unable to connect to ") + login.Host);
        }
        // PostgreSQL accepts this level but treats it as READ COMMITTED, so uncommitted rows of
        // others are still not seen.
        RawExec(
            QStringLiteral("SET SESSION CHARACTERISTICS AS TRANSACTION ISOLATION LEVEL READ UNCOMMITTED"));
        // A zone the server does not know leaves the server's own.
        const QString zone = SessionTimeZoneName();
        if (!zone.isEmpty()) {
            RawExec(QStringLiteral("SET TIME ZONE '%1'").arg(zone));
        }
    }
    // Set only once the open has succeeded. The generation number goes up at each open and each
    // close, so a number noted earlier no longer matches after either.
    Dialect = dialect;
    ++openGeneration_;
    transactionDepth_ = 0;
    ForgetSessionSettings();
}

void TVardelDatabase::Close() {
    // Rows read straight from the library hold a statement the library's close would fail
    // on (and on PostgreSQL the connection, which releasing a kept statement needs).
    const QSet<TADOQuery*> statements = statements_;
    // The loop runs over a copy, so a query that leaves statements_ meanwhile does not disturb it.
    for (TADOQuery* query : statements) {
        query->EndDirectRows();
    }
    keptStatements_.clear();
    keptDirectRows_.clear();
    postgresStatementNames_.clear();
    postgresStatementsToRelease_.clear();
    if (!database_.isValid()) {
        return;
    }
    // An unfinished transaction is undone, not committed, at whatever depth it stands: a plain
    // ROLLBACK also ends all savepoints. Its result is ignored, as the connection closes next.
    if (transactionDepth_ > 0 && database_.isOpen()) {
        RawExec(QStringLiteral("ROLLBACK"));
    }
    transactionDepth_ = 0;
    ++openGeneration_;
    // The connection stays registered with QtSql under its name, so the same thread can open it
    // again without adding a new one.
    database_.close();
    ReleaseUseLock();
}

void TVardelDatabase::ReleaseUseLock() {
    if (useLock_) {
        useLock_->Release();
    }
}

void TVardelDatabase::ReleaseConnection() {
    // Statements must go before their connection.
    const QSet<TADOQuery*> statements = statements_;
    for (TADOQuery* query : statements) {
        query->Close();
        query->DropStatement(false);
    }
    keptStatements_.clear();
    keptDirectRows_.clear();
    postgresStatementNames_.clear();
    postgresStatementsToRelease_.clear();
    if (!database_.isValid()) {
        return;
    }
    database_.close();
    // QtSql complains about removing a connection that is still referred to, so the member gives
    // up its reference first. The queries above were made to drop their statements for the same
    // reason.
    database_ = QSqlDatabase();
    QSqlDatabase::removeDatabase(connectionName_);
    connectionThread_ = nullptr;
    ReleaseUseLock();
}

// Does not throw by itself: callers that care check the result and pass an error to fill, while
// the session settings simply go without on failure.
bool TVardelDatabase::RawExec(const QString& sql, QSqlError* error) {
    // A PostgreSQL connection takes no new command while the rows of the last one are still being
    // read, so a direct reading is settled first.
    if (Dialect == kDialectPostgreSQL) {
        postgres_native::SettleDirectReading(database_);
    }
    QSqlQuery query(database_);
    const bool ok = query.exec(sql);
    if (!ok && error) {
        *error = query.lastError();
    }
    return ok;
}

namespace {

QString SavepointName(int depth) {
    return QStringLiteral("qorv_transaction_%1").arg(depth);
}

}  // namespace

// Only the outermost call starts a real transaction. At depth 1 the next call makes savepoint
// qorv_transaction_1 and the depth becomes 2; CommitTrans at depth 2 releases that same name,
// hence its depth minus 1. Each BeginTrans needs one CommitTrans or RollbackTrans.
bool TVardelDatabase::BeginTrans() {
    if (!Connected()) {
        throw EDatabaseError(QStringLiteral("The database connection is not open"),
                             EDatabaseError::ekConnection);
    }
    QString statement;
    if (transactionDepth_ > 0) {
        statement = QStringLiteral("SAVEPOINT ") + SavepointName(transactionDepth_);
    } else if (Dialect == kDialectSQLite) {
        // Take the write lock now: a read lock upgraded later could not wait for
        // another writer and would fail at once.
        statement = QStringLiteral("BEGIN IMMEDIATE");
    } else {
        statement = QStringLiteral("BEGIN");
    }
    QSqlError error;
    if (!RawExec(statement, &error)) {
        throw EDatabaseError::FromSqlError(error, QStringLiteral("Failed to begin a transaction"));
    }
    // Counted only after the statement succeeded, so a begin that throws needs no rollback.
    ++transactionDepth_;
    return true;
}

bool TVardelDatabase::CommitTrans() {
    if (transactionDepth_ <= 0) {
        throw EDatabaseError(QStringLiteral("No transaction is active"));
    }
    const QString statement =
        transactionDepth_ > 1 ? QStringLiteral("RELEASE SAVEPOINT ") + SavepointName(transactionDepth_ - 1)
                              : QStringLiteral("COMMIT");
    QSqlError error;
    // A failed commit throws with the depth unchanged, so the caller can still call RollbackTrans
    // for this level.
    if (!RawExec(statement, &error)) {
        throw EDatabaseError::FromSqlError(error, QStringLiteral("Failed to commit the transaction"));
    }
    --transactionDepth_;
    return true;
}

bool TVardelDatabase::RollbackTrans() {
    // With the connection gone the server or file has already dropped the transaction, so only the
    // count is reset. Returning false instead of throwing lets callers use this while handling
    // another error.
    if (transactionDepth_ <= 0 || !Connected()) {
        transactionDepth_ = 0;
        return false;
    }
    bool ok;
    if (transactionDepth_ > 1) {
        const QString name = SavepointName(transactionDepth_ - 1);
        // Rolling back to a savepoint undoes the work after it but keeps the savepoint itself. It
        // is released as well, so that its name can be used again at this depth.
        ok = RawExec(QStringLiteral("ROLLBACK TO SAVEPOINT ") + name) &&
             RawExec(QStringLiteral("RELEASE SAVEPOINT ") + name);
    } else {
        ok = RawExec(QStringLiteral("ROLLBACK"));
    }
    // The level is given up even when the statement failed, unlike in CommitTrans.
    --transactionDepth_;
    // Settings made inside the transaction went with it.
    ForgetSessionSettings();
    return ok;
}

int TVardelDatabase::Execute(const QString& sql) {
    TADOQuery query(this);
    query.ParamCheck = false;
    query.CommandTimeout = CommandTimeout;
    query.SetSQL(sql);
    return query.ExecSQL();
}

// Sets the time limit for the statement about to run, with 0 seconds meaning none. Inside a stored
// run the shorter limit wins: 30 seconds asked with 5 left in the run gives about 5000 ms, and 0
// asked gives the same 5000. A run that was stopped throws before the statement starts.
void TVardelDatabase::PrepareStatementTimeout(int seconds) {
    if (storedRun_ && sqliteStop_.stopped) {
        throw EDatabaseError(QStringLiteral("The query was cancelled"));
    }
    qint64 limitMs = seconds > 0 ? static_cast<qint64>(seconds) * 1000 : 0;
    const qint64 runDeadline = sqliteStop_.runDeadlineMs.load();
    // At least 1 ms is kept for a run already past its end, because 0 would mean no limit at all.
    if (runDeadline > 0) {
        // A stored run's statement ends with the run, whatever its own time-out says.
        const qint64 left = std::max<qint64>(1, runDeadline - sqlite_native::SteadyNowMs());
        limitMs = limitMs > 0 ? std::min(limitMs, left) : left;
    }
    if (Dialect == kDialectPostgreSQL) {
        // The setting lasts for the session, so it is sent only when it differs from the last one
        // that was accepted. This spares a round trip per statement.
        if (limitMs != sessionTimeoutMs_ &&
            RawExec(QStringLiteral("SET statement_timeout = %1").arg(limitMs))) {
            sessionTimeoutMs_ = static_cast<int>(limitMs);
        }
    } else {
        // SQLite has no such setting. The deadline is a point on the steady clock, which changes
        // to the system time do not move.
        sqliteStop_.statementDeadlineMs = limitMs > 0 ? sqlite_native::SteadyNowMs() + limitMs : 0;
    }
}

namespace {

// The first letter keeps forward-only and scrollable statements of the same text apart, since a
// statement prepared one way cannot stand in for the other.
QString KeptStatementKey(const QString& text, bool forwardOnly) {
    return (forwardOnly ? QLatin1Char('F') : QLatin1Char('S')) + text;
}

}  // namespace

// The statement leaves the map and belongs to the caller until it is handed back through
// KeepPreparedStatement. Two queries with the same text thus cannot share one cursor: the second
// gets null and prepares its own.
std::unique_ptr<QSqlQuery> TVardelDatabase::TakePreparedStatement(const QString& text, bool forwardOnly) {
    const auto found = keptStatements_.find(KeptStatementKey(text, forwardOnly));
    if (found == keptStatements_.end()) {
        return nullptr;
    }
    std::unique_ptr<QSqlQuery> statement = std::move(found->second);
    keptStatements_.erase(found);
    return statement;
}

void TVardelDatabase::KeepPreparedStatement(const QString& text, bool forwardOnly,
                                            std::unique_ptr<QSqlQuery> statement) {
    if (!statement || !Connected()) {
        return;
    }
    const QString key = KeptStatementKey(text, forwardOnly);
    // A full map gives up its first entry, without regard to how recently it was used. No room is
    // needed when the key is already there, as its statement is replaced.
    if (keptStatements_.size() >= kMostKeptStatements && !keptStatements_.count(key)) {
        keptStatements_.erase(keptStatements_.begin());
    }
    keptStatements_[key] = std::move(statement);
}

std::unique_ptr<TSqliteDirectRows> TVardelDatabase::TakeDirectStatement(const QString& text) {
    const auto found = keptDirectRows_.find(text);
    if (found == keptDirectRows_.end()) {
        return nullptr;
    }
    std::unique_ptr<TSqliteDirectRows> statement = std::move(found->second);
    keptDirectRows_.erase(found);
    return statement;
}

void TVardelDatabase::KeepDirectStatement(std::unique_ptr<TSqliteDirectRows> statement) {
    // Only a statement prepared on the open connection waits; any other is released.
    if (!statement || statement->Text().isEmpty() || !Connected() || statement->Handle() != SqliteHandle(database_)) {
        return;
    }
    // An unfinished SQLite read keeps its read transaction open, which would last as long as the
    // statement waits here, so it is stopped before being stored.
    statement->Stop();
    if (keptDirectRows_.size() >= kMostKeptStatements && !keptDirectRows_.count(statement->Text())) {
        keptDirectRows_.erase(keptDirectRows_.begin());
    }
    const QString text = statement->Text();
    keptDirectRows_[text] = std::move(statement);
}

// Gives the server-side name for a text. When prepared comes back false, the caller still has to
// prepare the statement under that name. Names whose release was put off during a transaction are
// released first, once no transaction is active.
QByteArray TVardelDatabase::PostgresStatementName(const QString& text, bool& prepared) {
    if (!InTransaction()) {
        for (const QByteArray& name : postgresStatementsToRelease_) {
            RawExec(QStringLiteral("DEALLOCATE ") + QString::fromLatin1(name));
        }
        postgresStatementsToRelease_.clear();
    }
    const auto found = postgresStatementNames_.find(text);
    if (found != postgresStatementNames_.end()) {
        prepared = true;
        return found->second;
    }
    prepared = false;
    // When full, nothing is evicted, unlike in the maps above: the new text gets an empty name and
    // is not recorded.
    if (postgresStatementNames_.size() >= kMostKeptStatements) {
        return QByteArray();
    }
    // The number only goes up, so a new name cannot meet an older one that still waits for its
    // DEALLOCATE.
    const QByteArray name = "qorv_direct_" + QByteArray::number(++postgresStatementNumber_);
    postgresStatementNames_[text] = name;
    return name;
}

void TVardelDatabase::ForgetPostgresStatement(const QString& text) {
    const auto found = postgresStatementNames_.find(text);
    if (found == postgresStatementNames_.end()) {
        return;
    }
    // Released on the server where it can be; a failed transaction takes no statement,
    // and a rollback keeps what was prepared, so there it waits for the transaction's end.
    if (!InTransaction()) {
        RawExec(QStringLiteral("DEALLOCATE ") + QString::fromLatin1(found->second));
    } else {
        postgresStatementsToRelease_.push_back(found->second);
    }
    postgresStatementNames_.erase(found);
}

// Clears the SQLite deadline only. The PostgreSQL setting stays in the session and is compared
// again before the next statement.
void TVardelDatabase::FinishStatementTimeout() {
    sqliteStop_.statementDeadlineMs = 0;
}

namespace {
constexpr int kSqliteLimitLength = 0;  // SQLITE_LIMIT_LENGTH
}

// Starts the limits that PrepareStatementTimeout and CountStoredRunRow apply until EndStoredRun.
// The deadline is a time on the steady clock, not a duration, and 0 switches a limit off.
void TVardelDatabase::BeginStoredRun(qint64 deadlineMs, qint64 maxValueBytes, qint64 maxResultBytes) {
    storedRun_ = true;
    runValueBytes_ = maxValueBytes;
    runBytesLeft_ = maxResultBytes;
    runResultBytes_ = maxResultBytes;
    sqliteStop_.runDeadlineMs = deadlineMs;
    if (Dialect == kDialectSQLite && maxValueBytes > 0) {
        // SQLite refuses to make a longer text or blob, before it takes the memory.
        const TSqliteLibrary& library = TSqliteLibrary::Get();
        if (sqlite3* handle = SqliteHandle(database_); handle && library.limit) {
            // The library takes an int, so a limit of 3,000,000,000 is cut to 2,147,483,647; a
            // plain cast could turn negative, which only asks for the present limit. The old limit
            // is returned and kept for EndStoredRun.
            runLengthLimit_ = library.limit(handle, kSqliteLimitLength,
                                            static_cast<int>(std::min<qint64>(maxValueBytes, 0x7fffffff)));
        }
    }
}

void TVardelDatabase::EndStoredRun() {
    // A negative value means that no limit was changed. Otherwise the connection gets its earlier
    // limit back, so that statements after the run are not held to the run's.
    if (runLengthLimit_ >= 0) {
        if (sqlite3* handle = SqliteHandle(database_); handle && TSqliteLibrary::Get().limit) {
            TSqliteLibrary::Get().limit(handle, kSqliteLimitLength, runLengthLimit_);
        }
        runLengthLimit_ = -1;
    }
    sqliteStop_.runDeadlineMs = 0;
    sqliteStop_.stopped = false;
    storedRun_ = false;
}

void TVardelDatabase::StopStoredRun() {
    // Only raises a flag; the run ends when its next statement or row looks at it. It stays raised
    // until EndStoredRun.
    sqliteStop_.stopped = true;
}

void TVardelDatabase::CountStoredRunRow(qint64 rowBytes, qint64 largestValueBytes) {
    if (!storedRun_) {
        return;
    }
    if (sqliteStop_.stopped) {
        throw EDatabaseError(QStringLiteral("The query was cancelled"));
    }
    const qint64 deadline = sqliteStop_.runDeadlineMs.load();
    if (deadline > 0 && sqlite_native::SteadyNowMs() > deadline) {
        throw EDatabaseError(QStringLiteral("The query ran past its time limit"), EDatabaseError::ekTimeout);
    }
    if (runValueBytes_ > 0 && largestValueBytes > runValueBytes_) {
        throw EDatabaseError(
            QStringLiteral("A value of the query is larger than the limit of %1 bytes").arg(runValueBytes_));
    }
    // Counts down what is left of the result: with a limit of 1000 bytes, rows of 600 and 400
    // leave exactly 0 and pass, and one more byte throws. The total is kept over all statements of
    // the run.
    runBytesLeft_ -= rowBytes;
    if (runResultBytes_ > 0 && runBytesLeft_ < 0) {
        throw EDatabaseError(
            QStringLiteral("The query returned more than the limit of %1 bytes").arg(runResultBytes_));
    }
}

// Returns the cached settings of a tag until they expire, then reads them again. If the read
// fails, the reason goes to LastError and the result is the expired entry, or null if there was
// none. Its Expiry is unchanged then, so the next call tries again.
TInsertSpeeder* TVardelDatabase::GetInsertSpeeder(int tagId) {
    TInsertSpeeder* found = InsertSpeeders.Find(tagId);
    if (found && CurrentTime() < found->Expiry) {
        return found;
    }
    TADOQuery* query = nullptr;
    try {
        query = NewQuery(this, true, nullptr);
        query->FailureKeepsTransaction = false;  // the store fails with it
        query->SetSQL(QStringLiteral("SELECT * FROM TAGS WHERE TAGID=") + QString::number(tagId));
        query->Open();
        if (!query->Eof()) {
            TInsertSpeeder read;
            read.TagId = tagId;
            read.FactorMode = query->FieldByName(QStringLiteral("FACTORMODE"))->AsInteger();
            read.Factor = query->FieldByName(QStringLiteral("FACTOR"))->AsFloat();
            read.Offset = query->FieldByName(QStringLiteral("OFFSET"))->AsFloat();
            read.MinRange = query->FieldByName(QStringLiteral("MINRANGE"))->AsFloat();
            read.MaxRange = query->FieldByName(QStringLiteral("MAXRANGE"))->AsFloat();
            read.CnvTableId = query->FieldByName(QStringLiteral("CNVTABLEID"))->AsInteger();
            read.InputRefCount = query->FieldByName(QStringLiteral("INPUTREFCNT"))->AsInteger();
            read.CalcDisabled = query->FieldByName(QStringLiteral("CALCDISABLED"))->AsInteger() > 0;
            // Older tables lack these two columns: 0 then.
            try {
                if (TField* field = query->FindField(QStringLiteral("LOGFLAGS"))) {
                    read.LogFlags = field->AsInteger();
                }
            } catch (const EDatabaseError&) {
            }
            try {
                if (TField* field = query->FindField(QStringLiteral("MAXAGE"))) {
                    read.MaxAge = field->AsFloat();
                }
            } catch (const EDatabaseError&) {
            }
            // Bit 0 of LOGFLAGS: a value of 3 sets RecentOnly, a value of 2 does not.
            read.RecentOnly = (read.LogFlags & 1) != 0;
            if (!found) {
                found = InsertSpeeders.Add(tagId, std::make_unique<TInsertSpeeder>());
            }
            // Updated in place: pointers to the speeder and its inputs stay valid.
            read.Inputs = std::move(found->Inputs);
            *found = std::move(read);
            found->Expiry = CurrentTime() + FlushInterval;
        }
    } catch (const std::exception& error) {
        LastError = NowText() + QStringLiteral(" Failed to get insert speeder! Exception: ") +
                    QString::fromUtf8(error.what());
    }
    FreeQuery(this, query);
    return found;
}

// Pointers from GetTagSpeeder and GetInsertSpeeder should not be kept across this call. The recent
// speeders are left alone here and go only with the object.
void TVardelDatabase::FlushCaches() {
    FreeTagSpeeders();
    FreeInsertSpeeders();
    NextFlushTime = CurrentTime() + FlushInterval;
}

TRecentSpeeder* TVardelDatabase::GetRecentSpeeder(int tagId) {
    // An entry is made at the first request, so callers need no separate step to create one.
    if (TRecentSpeeder* found = RecentSpeeders.Find(tagId)) {
        return found;
    }
    return RecentSpeeders.Add(tagId, std::make_unique<TRecentSpeeder>(tagId));
}

void TVardelDatabase::SetLastPurgeHour(int tagId) {
    // Times count days, so times 24 gives whole hours since day 0: 45000.51 becomes 1080012.
    PurgeHours.insert(tagId, static_cast<int>(std::floor(CurrentTime() * 24)));
}

TTagSpeeder* TVardelDatabase::GetTagSpeeder(const QString& key) {
    // The call that finds the interval over empties the caches for all keys and returns null, as
    // for an unknown key. Callers must be ready to build the entry anew. This also drops the
    // insert speeders.
    if (CurrentTime() > NextFlushTime) {
        FlushCaches();
        return nullptr;
    }
    return TagSpeeders.Find(key);
}

void TVardelDatabase::SetClock(std::function<TDateTime()> clock) {
    clock_ = std::move(clock);
}
