#include "datastore/values/measurement_writer.h"

#include <QLocale>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>
#include <algorithm>
#include <bitset>
#include <cmath>

#include "datastore/sql/connection.h"
#include "datastore/sql/dialect.h"
#include "datastore/sql/postgres_result.h"
#include "datastore/sql/query_error.h"
#include "datastore/sql/sqlite_library.h"

namespace {

// Seconds a write may take, as for the statements of the query layer.
constexpr int kStatementTimeout = 60;
// Rows per PostgreSQL statement.
constexpr std::size_t kRowsPerStatement = 1000;
// The advisory locks of history writes: the first key names them, the second is one of
// kLockBuckets.
constexpr int kLockSpace = 0x51560001;
constexpr std::size_t kLockBuckets = 64;

const char* const kSqliteStatements[] = {
    "UPDATE MEASUREMENTS SET MEASUREDVALUE=? WHERE TAGID=? AND TIMEOFMEASUREMENT=?",
    "INSERT INTO MEASUREMENTS (TAGID, TIMEOFMEASUREMENT, MEASUREDVALUE) VALUES(?,?,?)",
    "UPDATE RECENTVALUES SET TIMEOFMEASUREMENT=?, MEASUREDVALUE=? WHERE TAGID=? AND "
    "(TIMEOFMEASUREMENT<=? OR TIMEOFMEASUREMENT>?)",
    "INSERT INTO RECENTVALUES (TAGID, TIMEOFMEASUREMENT, MEASUREDVALUE) SELECT ?,?,? "
    "WHERE NOT EXISTS (SELECT 1 FROM RECENTVALUES WHERE TAGID=?)",
};

qint64 WholeMilliseconds(TDateTime time) {
    return std::llround(time * kSecondsPerDay * 1000.0);
}

// PostgreSQL array literals of the row fields. Only numbers and date-times made here go
// into the text.
QString FloatText(double value) {
    // Not a number is no value, as on SQLite.
    if (std::isnan(value)) {
        return QStringLiteral("NULL");
    }
    if (std::isinf(value)) {
        return value > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    }
    // The shortest text that reads back as the same double: 17 digits would take the
    // slow exact conversion for most values.
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

// The lock keys of the rows' tags, ascending and each once: every tag is folded into
// one of kLockBuckets keys, so a write takes at most that many locks whatever it holds
// (the server's shared lock table is small: a lock per row or per tag would exhaust
// it); writers of tags that share a key only wait for each other. All keys of a write
// are taken by one statement in ascending order, so two writers cannot deadlock on them.
template <class Row>
QString LockKeys(const std::vector<Row>& rows) {
    std::bitset<kLockBuckets> used;
    for (const Row& row : rows) {
        used.set(static_cast<quint32>(row.TagId) % kLockBuckets);
    }
    QStringList keys;
    for (std::size_t key = 0; key < kLockBuckets; ++key) {
        if (used.test(key)) {
            keys.append(QString::number(key));
        }
    }
    return keys.join(QLatin1Char(','));
}

template <class Row, class Field>
QString ArrayLiteral(const Row* first, const Row* last, const char* type, Field field) {
    QStringList items;
    items.reserve(static_cast<int>(last - first));
    for (const Row* row = first; row != last; ++row) {
        items.append(field(*row));
    }
    return QStringLiteral("'{%1}'::%2[]").arg(items.join(QLatin1Char(',')), QLatin1String(type));
}

}  // namespace

TMeasurementWriter* TMeasurementWriter::Of(TVardelDatabase* database) {
    // The writer found last on this thread: a connection serves one thread, and every
    // stored value asks. The guarded pointer is null once its connection is gone, so a
    // new connection at the same address never gets the old one's writer.
    thread_local TVardelDatabase* lastDatabase = nullptr;
    thread_local QPointer<TMeasurementWriter> lastWriter;
    TMeasurementWriter* writer = lastDatabase == database ? lastWriter.data() : nullptr;
    if (!writer) {
        for (QObject* child : database->children()) {
            if ((writer = dynamic_cast<TMeasurementWriter*>(child))) {
                break;
            }
        }
        if (!writer) {
            writer = new TMeasurementWriter(database);
        }
        lastDatabase = database;
        lastWriter = writer;
    }
    writer->Validate();
    return writer;
}

TMeasurementWriter::TMeasurementWriter(TVardelDatabase* database) : QObject(database), database_(database) {}

TMeasurementWriter::~TMeasurementWriter() = default;

bool TMeasurementWriter::Postgres() const {
    return database_->Dialect == kDialectPostgreSQL;
}

void TMeasurementWriter::Validate() {
    QSqlDriver* driver = database_->Database().driver();
    // Each open and close counts a generation: within one the statements stay.
    const int generation = database_->OpenGeneration();
    if (driver && driver_ == driver && validatedOn_ == generation) {
        return;
    }
    validatedOn_ = generation;
    bool current = driver && driver_ == driver;
    for (const auto& statement : statements_) {
        if (current && statement && !SqliteStatement(*statement)) {
            current = false;
        }
    }
    if (!current) {
        Reset();
        driver_ = driver;
    }
}

void TMeasurementWriter::Reset() {
    for (auto& statement : statements_) {
        statement.reset();
    }
    prepared_.clear();
    newestTimes_.Forget();
    MathFunctionsChecked = false;
    MathFunctionsReady = false;
    if (HasPending()) {
        batchFailure_ = QStringLiteral("The database connection was closed before the batch was written");
        DiscardPending();
    }
}

void TMeasurementWriter::EndDeferring() {
    if (deferDepth_ > 0 && --deferDepth_ == 0) {
        batchFailure_.clear();
    }
}

void TMeasurementWriter::DiscardPending() {
    history_.clear();
    historyIndex_.clear();
    recent_.clear();
}

bool TMeasurementWriter::PendingRecentTime(int tagId, TDateTime& time) const {
    const auto found = recent_.constFind(tagId);
    if (found == recent_.constEnd()) {
        return false;
    }
    time = found->Time;
    return true;
}

void TMeasurementWriter::WriteHistory(int tagId, TDateTime time, double value) {
    const TRow row{tagId, time, value};
    if (!Postgres()) {
        WriteSqliteHistory(row);
        return;
    }
    if (!Deferring()) {
        WritePostgres({row}, {});
        return;
    }
    if (!batchFailure_.isEmpty()) {
        throw EDatabaseError(batchFailure_);
    }
    const QPair<int, qint64> key(tagId, WholeMilliseconds(time));
    const auto found = historyIndex_.constFind(key);
    if (found != historyIndex_.constEnd()) {
        history_[*found].Value = value;
        return;
    }
    historyIndex_.insert(key, static_cast<int>(history_.size()));
    history_.push_back(row);
}

bool TMeasurementWriter::WriteRecent(int tagId, TDateTime time, double value, TDateTime now) {
    const TRow row{tagId, time, value, now};
    if (!Deferring()) {
        return (Postgres() ? WritePostgres({}, {row}) : WriteSqliteRecent({row})) > 0;
    }
    if (!batchFailure_.isEmpty()) {
        throw EDatabaseError(batchFailure_);
    }
    recent_.insert(tagId, row);
    return true;
}

void TMeasurementWriter::TakePending(std::vector<TRow>& history, std::vector<TRow>& recent, bool withRecent) {
    history.swap(history_);
    historyIndex_.clear();
    if (!withRecent) {
        return;
    }
    recent.reserve(recent_.size());
    for (const TRow& row : std::as_const(recent_)) {
        recent.push_back(row);
    }
    recent_.clear();
}

void TMeasurementWriter::Flush() {
    FlushPending(true);
}

void TMeasurementWriter::FlushHistory() {
    FlushPending(false);
}

void TMeasurementWriter::FlushPending(bool withRecent) {
    if (!batchFailure_.isEmpty()) {
        throw EDatabaseError(batchFailure_);
    }
    if (history_.empty() && (!withRecent || recent_.empty())) {
        return;
    }
    std::vector<TRow> history;
    std::vector<TRow> recent;
    TakePending(history, recent, withRecent);
    try {
        if (Postgres()) {
            WritePostgres(history, recent);
        } else {
            WriteSqliteRecent(recent);
        }
    } catch (const EDatabaseError& error) {
        batchFailure_ = error.Message();
        throw;
    }
}

// --- SQLite ---

TMeasurementWriter::TBound::TBound(double value) : Kind(std::isnan(value) ? bkNull : bkFloat), Float(value) {}

int TMeasurementWriter::RunSqlite(TStatement statement, std::initializer_list<TBound> values) {
    std::unique_ptr<QSqlQuery>& query = statements_[statement];
    if (!query) {
        auto prepared = std::make_unique<QSqlQuery>(database_->Database());
        if (!prepared->prepare(QString::fromLatin1(kSqliteStatements[statement]))) {
            throw EDatabaseError::FromSqlError(prepared->lastError(), QStringLiteral("The statement failed"));
        }
        query = std::move(prepared);
    }
    const TSqliteLibrary& library = TSqliteLibrary::Get();
    sqlite3_stmt* native = SqliteStatement(*query);
    if (!native || !library.CanRunStatements()) {
        return RunSqliteThroughDriver(*query, values);
    }
    library.reset(native);
    int position = 0;
    // Texts bound here are date-times and stay short; a longer one is bound as a copy.
    char texts[8][32];
    for (const TBound& value : values) {
        ++position;
        switch (value.Kind) {
            case TBound::bkInteger:
                library.bindInt64(native, position, value.Integer);
                break;
            case TBound::bkFloat:
                library.bindDouble(native, position, value.Float);
                break;
            case TBound::bkNull:
                library.bindNull(native, position);
                break;
            case TBound::bkText: {
                const QString& text = *value.Text;
                char* buffer = position <= 8 ? texts[position - 1] : nullptr;
                bool ascii = buffer && text.size() <= 32;
                for (qsizetype i = 0; ascii && i < text.size(); ++i) {
                    const char16_t unit = text[i].unicode();
                    ascii = unit < 0x80;
                    buffer[i] = static_cast<char>(unit);
                }
                if (ascii) {
                    library.bindText(native, position, buffer, static_cast<int>(text.size()), SQLITE_STATIC);
                } else {
                    const QByteArray utf8 = text.toUtf8();
                    library.bindText(native, position, utf8.constData(), static_cast<int>(utf8.size()),
                                     SQLITE_TRANSIENT);
                }
                break;
            }
        }
    }
    sqlite3* handle = library.dbHandle(native);
    database_->PrepareStatementTimeout(kStatementTimeout);
    const int code = library.step(native);
    database_->FinishStatementTimeout();
    if (code != SQLITE_DONE && code != SQLITE_ROW) {
        // As the driver reports a failed step.
        const QSqlError error(QStringLiteral("Unable to fetch row"), QString::fromUtf8(library.errmsg(handle)),
                              QSqlError::ConnectionError, QString::number(code));
        library.reset(native);
        throw EDatabaseError::FromSqlError(error, QStringLiteral("The statement failed"));
    }
    const int rows = library.changes(handle);
    library.reset(native);
    return rows;
}

int TMeasurementWriter::RunSqliteThroughDriver(QSqlQuery& query, std::initializer_list<TBound> values) {
    int position = 0;
    for (const TBound& value : values) {
        query.bindValue(position++, value.Kind == TBound::bkInteger ? QVariant(value.Integer)
                                    : value.Kind == TBound::bkFloat ? QVariant(value.Float)
                                    : value.Kind == TBound::bkText  ? QVariant(*value.Text)
                                                                    : QVariant());
    }
    database_->PrepareStatementTimeout(kStatementTimeout);
    const bool ok = query.exec();
    database_->FinishStatementTimeout();
    if (!ok) {
        const QSqlError error = query.lastError();
        query.finish();
        throw EDatabaseError::FromSqlError(error, QStringLiteral("The statement failed"));
    }
    const int rows = query.numRowsAffected();
    query.finish();
    return rows;
}

void TMeasurementWriter::WriteSqliteHistory(const TRow& row) {
    const QString text = SqlDateTimeText(row.Time);
    const QString& time = text;
    // Outside a transaction the pair gets its own: the write lock then keeps a second
    // writer out between the update and the insert.
    const bool ownTransaction = !database_->InTransaction();
    if (ownTransaction) {
        database_->BeginTrans();
    }
    try {
        // Inside a batch the connection holds the write lock, and a value newer than
        // every row of its tag needs no look-up.
        sqlite3* handle = nullptr;
        bool known = false;
        if (!ownTransaction && Deferring()) {
            handle = SqliteHandle(database_->Database());
            known = newestTimes_.Current(handle) || newestTimes_.Load(database_->Database(), handle);
        }
        if (known && newestTimes_.NewerThanAll(row.TagId, text)) {
            RunSqlite(stHistoryInsert, {row.TagId, time, row.Value});
        } else if (RunSqlite(stHistoryUpdate, {row.Value, row.TagId, time}) == 0) {
            RunSqlite(stHistoryInsert, {row.TagId, time, row.Value});
        }
        if (known) {
            newestTimes_.Note(row.TagId, text);
            newestTimes_.Absorb(handle);
        }
        if (ownTransaction) {
            database_->CommitTrans();
        }
    } catch (...) {
        newestTimes_.Forget();
        if (ownTransaction) {
            database_->RollbackTrans();
        }
        throw;
    }
}

bool TMeasurementWriter::NewestTimesCurrent() {
    return !Postgres() && newestTimes_.Current(SqliteHandle(database_->Database()));
}

void TMeasurementWriter::TakeInCommit() {
    newestTimes_.Absorb(SqliteHandle(database_->Database()));
}

int TMeasurementWriter::WriteSqliteRecent(const std::vector<TRow>& rows) {
    sqlite3* handle = SqliteHandle(database_->Database());
    const bool known = newestTimes_.Current(handle);
    int written = 0;
    for (const TRow& row : rows) {
        const QString time = SqlDateTimeText(row.Time);
        const QString now = SqlDateTimeText(row.Now);
        // Two statements, each whole: the update leaves a newer row alone, the insert
        // adds none when a row exists (another program's, written meanwhile).
        int changed = RunSqlite(stRecentUpdate, {time, row.Value, row.TagId, time, now});
        if (changed == 0) {
            changed = RunSqlite(stRecentInsert, {row.TagId, time, row.Value, row.TagId});
        }
        written += changed;
    }
    // Recent rows leave the history alone.
    if (known) {
        newestTimes_.Absorb(handle);
    }
    return written;
}

// --- PostgreSQL ---

int TMeasurementWriter::RunPostgres(const QString& sql) {
    QSqlQuery query(database_->Database());
    database_->PrepareStatementTimeout(kStatementTimeout);
    const bool ok = query.exec(sql);
    database_->FinishStatementTimeout();
    if (!ok) {
        throw EDatabaseError::FromSqlError(query.lastError(), QStringLiteral("The statement failed"));
    }
    return query.isSelect() && query.next() ? query.value(0).toInt() : 0;
}

namespace {

// The three statements of a PostgreSQL write, over the rows as arrays ($1 tag ids, $2
// times, $3 values; $4 the recent rows' "now").
const char kPostgresLock[] = "SELECT pg_advisory_xact_lock(%1, k) FROM unnest($1::integer[]) AS v(k)";
const char kPostgresHistory[] =
    "WITH v(tagid, ts, val) AS (SELECT * FROM unnest($1::integer[], $2::timestamp[], $3::float8[])), "
    "u AS (UPDATE MEASUREMENTS AS m SET MEASUREDVALUE=v.val FROM v "
    "WHERE m.TAGID=v.tagid AND m.TIMEOFMEASUREMENT=v.ts "
    "RETURNING m.TAGID AS tagid, m.TIMEOFMEASUREMENT AS ts) "
    "INSERT INTO MEASUREMENTS (TAGID, TIMEOFMEASUREMENT, MEASUREDVALUE) "
    "SELECT v.tagid, v.ts, v.val FROM v "
    "WHERE NOT EXISTS (SELECT 1 FROM u WHERE u.tagid=v.tagid AND u.ts=v.ts)";
// A recent row that another program made newer (and not in the future) stays.
const char kPostgresRecent[] =
    "WITH v(tagid, ts, val, nowts) AS (SELECT * FROM unnest($1::integer[], $2::timestamp[], $3::float8[], "
    "$4::timestamp[])), "
    "u AS (UPDATE RECENTVALUES AS r SET TIMEOFMEASUREMENT=v.ts, MEASUREDVALUE=v.val "
    "FROM v WHERE r.TAGID=v.tagid AND (r.TIMEOFMEASUREMENT<=v.ts OR "
    "r.TIMEOFMEASUREMENT>v.nowts) RETURNING r.TAGID), "
    "i AS (INSERT INTO RECENTVALUES (TAGID, TIMEOFMEASUREMENT, MEASUREDVALUE) "
    "SELECT v.tagid, v.ts, v.val FROM v WHERE NOT EXISTS "
    "(SELECT 1 FROM RECENTVALUES AS r WHERE r.TAGID=v.tagid) RETURNING TAGID) "
    "SELECT (SELECT COUNT(*) FROM u) + (SELECT COUNT(*) FROM i)";

QString StatementText(const char* statement) {
    const QString text = QString::fromLatin1(statement);
    return statement == kPostgresLock ? text.arg(kLockSpace) : text;
}

// The statement with its parameters as the given literals, to run it as it is.
QString Inline(const char* statement, const QStringList& arguments) {
    QString text = StatementText(statement);
    for (qsizetype index = arguments.size(); index > 0; --index) {
        text.replace(QStringLiteral("$%1").arg(index), arguments[index - 1]);
    }
    return text;
}

}  // namespace

std::vector<TMeasurementWriter::TPostgresStatement> TMeasurementWriter::PostgresWrites(
    const std::vector<TRow>& history, const std::vector<TRow>& recent) {
    const auto tagIds = [](const TRow& row) { return QString::number(row.TagId); };
    const auto times = [](const TRow& row) {
        return QLatin1Char('"') + SqlDateTimeText(row.Time) + QLatin1Char('"');
    };
    const auto values = [](const TRow& row) { return FloatText(row.Value); };
    const auto nows = [](const TRow& row) {
        return QLatin1Char('"') + SqlDateTimeText(row.Now) + QLatin1Char('"');
    };
    std::vector<TPostgresStatement> statements;
    // The locks must be taken before the statement that looks for a row starts, or it
    // would not see a row committed while it waited; they last to the end of the
    // transaction, which is therefore always there.
    std::vector<TRow> locked = history;
    locked.insert(locked.end(), recent.begin(), recent.end());
    statements.push_back({kPostgresLock, {QStringLiteral("'{%1}'").arg(LockKeys(locked))}, false});
    for (std::size_t first = 0; first < history.size(); first += kRowsPerStatement) {
        const TRow* begin = history.data() + first;
        const TRow* end = history.data() + std::min(history.size(), first + kRowsPerStatement);
        statements.push_back({kPostgresHistory,
                              {ArrayLiteral(begin, end, "integer", tagIds), ArrayLiteral(begin, end, "timestamp", times),
                               ArrayLiteral(begin, end, "float8", values)},
                              false});
    }
    for (std::size_t first = 0; first < recent.size(); first += kRowsPerStatement) {
        const TRow* begin = recent.data() + first;
        const TRow* end = recent.data() + std::min(recent.size(), first + kRowsPerStatement);
        statements.push_back({kPostgresRecent,
                              {ArrayLiteral(begin, end, "integer", tagIds), ArrayLiteral(begin, end, "timestamp", times),
                               ArrayLiteral(begin, end, "float8", values), ArrayLiteral(begin, end, "timestamp", nows)},
                              true});
    }
    return statements;
}

QString TMeasurementWriter::PreparedName(const QString& name) const {
    return QStringLiteral("qorv_%1_%2").arg(postgresNames_).arg(name);
}

QStringList TMeasurementWriter::PostgresMessage(const std::vector<TPostgresStatement>& writes,
                                                const TPostgresRead* read, int& readIndex) {
    const auto nameOf = [](const char* statement) {
        return QLatin1String(statement == kPostgresLock      ? "lock"
                             : statement == kPostgresHistory ? "history"
                                                             : "recent");
    };
    const int generation = database_->OpenGeneration();
    if (preparedOn_ != generation) {
        prepared_.clear();
        preparedOn_ = generation;
    }
    QStringList message;
    const auto prepare = [&](const QString& name, const QString& text) {
        if (!prepared_.contains(name)) {
            message << QStringLiteral("PREPARE %1 AS ").arg(PreparedName(name)) + text;
            preparing_.insert(name);
        }
    };
    preparing_.clear();
    if (!writes.empty()) {
        for (const char* statement : {kPostgresLock, kPostgresHistory, kPostgresRecent}) {
            prepare(nameOf(statement), StatementText(statement));
        }
    }
    if (read) {
        prepare(read->Name, read->Text);
    }
    // The plan made once serves every run: the server would otherwise plan each run
    // anew for its arguments, which takes longer than the run. A failure rolls the
    // setting back with the transaction.
    message << QStringLiteral("SET plan_cache_mode = force_generic_plan");
    for (const TPostgresStatement& statement : writes) {
        message << QStringLiteral("EXECUTE %1(%2)")
                       .arg(PreparedName(nameOf(statement.Text)), statement.Arguments.join(QLatin1Char(',')));
    }
    if (read) {
        readIndex = static_cast<int>(message.size());
        message << QStringLiteral("EXECUTE %1(%2)").arg(PreparedName(read->Name), read->Arguments);
    }
    message << QStringLiteral("RESET plan_cache_mode");
    return message;
}

void TMeasurementWriter::PostgresMessageRan(bool ok) {
    if (ok) {
        prepared_.unite(preparing_);
    } else if (!preparing_.isEmpty()) {
        // Some may exist now (they outlive a rolled-back transaction): new names from
        // now on.
        ++postgresNames_;
        prepared_.clear();
    }
    preparing_.clear();
}

int TMeasurementWriter::WritePostgres(const std::vector<TRow>& history, const std::vector<TRow>& recent) {
    if (!database_->Connected()) {
        throw EDatabaseError(QStringLiteral("The database connection is not open"),
                             EDatabaseError::ekConnection);
    }
    const std::vector<TPostgresStatement> statements = PostgresWrites(history, recent);

    // In a batch the statements go to the server in one message: a failure fails the
    // batch as a whole (Flush), so they need no savepoint, and the round trips of a
    // flush, which come before every read of a calculated tag's inputs, shrink to one.
    // They are prepared once per connection. What was written is not counted there;
    // Flush does not ask.
    if (Deferring() && database_->InTransaction()) {
        int unused = -1;
        const QStringList message = PostgresMessage(statements, nullptr, unused);
        QSqlError error;
        database_->PrepareStatementTimeout(kStatementTimeout);
        const postgres_native::TExecution outcome =
            postgres_native::ExecuteAll(database_->Database(), message.join(QStringLiteral(";\n")).toUtf8(), error);
        database_->FinishStatementTimeout();
        if (outcome != postgres_native::TExecution::Unreachable) {
            PostgresMessageRan(outcome == postgres_native::TExecution::Done);
        }
        if (outcome == postgres_native::TExecution::Failed) {
            throw EDatabaseError::FromSqlError(error, QStringLiteral("The statement failed"));
        }
        if (outcome == postgres_native::TExecution::Done) {
            return 0;
        }
    }
    // Elsewhere as a savepoint inside a transaction, so a failure leaves the caller's
    // transaction usable.
    database_->BeginTrans();
    int recentWritten = 0;
    try {
        for (const TPostgresStatement& statement : statements) {
            const int written = RunPostgres(Inline(statement.Text, statement.Arguments));
            if (statement.Recent) {
                recentWritten += written;
            }
        }
        database_->CommitTrans();
    } catch (...) {
        database_->RollbackTrans();
        throw;
    }
    return recentWritten;
}

bool TMeasurementWriter::FlushAndRead(const TPostgresRead& read, std::vector<std::vector<QVariant>>& rows) {
    if (!Postgres() || !Deferring() || !database_->InTransaction() || !database_->Connected()) {
        return false;
    }
    if (!batchFailure_.isEmpty()) {
        throw EDatabaseError(batchFailure_);
    }
    // The read looks at the history only: the recent rows wait for the batch's end.
    std::vector<TRow> history;
    std::vector<TRow> recent;
    TakePending(history, recent, false);
    const bool writing = !history.empty();
    std::vector<TPostgresStatement> writes;
    if (writing) {
        writes = PostgresWrites(history, recent);
    }
    int readIndex = -1;
    const QStringList message = PostgresMessage(writes, &read, readIndex);
    QSqlError error;
    database_->PrepareStatementTimeout(kStatementTimeout);
    const postgres_native::TExecution outcome = postgres_native::ExecuteAllReading(
        database_->Database(), message.join(QStringLiteral(";\n")).toUtf8(), readIndex, rows, error);
    database_->FinishStatementTimeout();
    if (outcome == postgres_native::TExecution::Unreachable) {
        // Nothing ran: the rows are written as a flush writes them, the read is the caller's.
        preparing_.clear();
        try {
            if (writing) {
                WritePostgres(history, recent);
            }
        } catch (const EDatabaseError& failure) {
            batchFailure_ = failure.Message();
            throw;
        }
        return false;
    }
    PostgresMessageRan(outcome == postgres_native::TExecution::Done);
    if (outcome == postgres_native::TExecution::Failed) {
        const EDatabaseError failure = EDatabaseError::FromSqlError(error, QStringLiteral("The statement failed"));
        if (writing) {
            batchFailure_ = failure.Message();
        }
        throw failure;
    }
    return true;
}

QString SqlDateTimeText(TDateTime time) {
    // A time outside years 1..9999 (NaN and infinities included) has no text that reads
    // back: refused as the query layer refuses it, before any integer conversion.
    RequireStorableDateTime(time);
    // As DateTimeToSqlText: rounded to the millisecond first.
    const double ms = std::round(time * kSecondsPerDay * 1000.0);
    const double day = std::floor(ms / (kSecondsPerDay * 1000.0));
    const qint64 msOfDay = static_cast<qint64>(ms - day * kSecondsPerDay * 1000.0);
    // Civil date of a day count (days from 1970-01-01), proleptic Gregorian.
    const qint64 z = static_cast<qint64>(day) - 25569 + 719468;
    const qint64 era = (z >= 0 ? z : z - 146096) / 146097;
    const qint64 dayOfEra = z - era * 146097;
    const qint64 yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const qint64 dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const qint64 monthIndex = (5 * dayOfYear + 2) / 153;
    const int dayOfMonth = static_cast<int>(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
    const int month = static_cast<int>(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
    const qint64 year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    if (year < 1 || year > 9999) {
        return DateTimeToSqlText(time);
    }
    char text[23];
    const auto put = [&text](int at, qint64 value, int digits) {
        for (int i = digits - 1; i >= 0; --i, value /= 10) {
            text[at + i] = static_cast<char>('0' + value % 10);
        }
    };
    put(0, year, 4);
    text[4] = '-';
    put(5, month, 2);
    text[7] = '-';
    put(8, dayOfMonth, 2);
    text[10] = ' ';
    put(11, msOfDay / 3600000, 2);
    text[13] = ':';
    put(14, msOfDay / 60000 % 60, 2);
    text[16] = ':';
    put(17, msOfDay / 1000 % 60, 2);
    text[19] = '.';
    put(20, msOfDay % 1000, 3);
    return QString::fromLatin1(text, sizeof text);
}
