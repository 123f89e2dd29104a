#include "datastore/values/measurement_writer.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>
#include <algorithm>
#include <cmath>

#include "datastore/sql/connection.h"
#include "datastore/sql/dialect.h"
#include "datastore/sql/query_error.h"
#include "datastore/sql/sqlite_library.h"

namespace {

// Seconds a write may take, as for the statements of the query layer.
constexpr int kStatementTimeout = 60;
// Rows per PostgreSQL statement.
constexpr std::size_t kRowsPerStatement = 1000;

const char* const kSqliteStatements[] = {
    "UPDATE MEASUREMENTS SET MEASUREDVALUE=? WHERE TAGID=? AND TIMEOFMEASUREMENT=?",
    "INSERT INTO MEASUREMENTS (TAGID, TIMEOFMEASUREMENT, MEASUREDVALUE) VALUES(?,?,?)",
    "UPDATE RECENTVALUES SET TIMEOFMEASUREMENT=?, MEASUREDVALUE=? WHERE TAGID=?",
    "INSERT INTO RECENTVALUES (TAGID, TIMEOFMEASUREMENT, MEASUREDVALUE) VALUES(?,?,?)",
};

qint64 WholeMilliseconds(TDateTime time) {
    return std::llround(time * kSecondsPerDay * 1000.0);
}

// PostgreSQL array literals of the row fields. Only numbers and date-times made here go
// into the text.
QString FloatText(double value) {
    if (std::isnan(value)) {
        return QStringLiteral("NaN");
    }
    if (std::isinf(value)) {
        return value > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    }
    return QString::number(value, 'g', 17);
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
    TMeasurementWriter* writer = nullptr;
    for (QObject* child : database->children()) {
        if ((writer = dynamic_cast<TMeasurementWriter*>(child))) {
            break;
        }
    }
    if (!writer) {
        writer = new TMeasurementWriter(database);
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

void TMeasurementWriter::WriteRecent(int tagId, TDateTime time, double value) {
    const TRow row{tagId, time, value};
    if (!Deferring()) {
        if (Postgres()) {
            WritePostgres({}, {row});
        } else {
            WriteSqliteRecent({row});
        }
        return;
    }
    if (!batchFailure_.isEmpty()) {
        throw EDatabaseError(batchFailure_);
    }
    recent_.insert(tagId, row);
}

void TMeasurementWriter::Flush() {
    if (!batchFailure_.isEmpty()) {
        throw EDatabaseError(batchFailure_);
    }
    if (!HasPending()) {
        return;
    }
    std::vector<TRow> history;
    history.swap(history_);
    historyIndex_.clear();
    std::vector<TRow> recent;
    recent.reserve(recent_.size());
    for (const TRow& row : std::as_const(recent_)) {
        recent.push_back(row);
    }
    recent_.clear();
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

int TMeasurementWriter::RunSqlite(TStatement statement, const QVariant& a, const QVariant& b,
                                  const QVariant& c) {
    std::unique_ptr<QSqlQuery>& query = statements_[statement];
    if (!query) {
        auto prepared = std::make_unique<QSqlQuery>(database_->Database());
        if (!prepared->prepare(QString::fromLatin1(kSqliteStatements[statement]))) {
            throw EDatabaseError::FromSqlError(prepared->lastError(), QStringLiteral("The statement failed"));
        }
        query = std::move(prepared);
    }
    query->bindValue(0, a);
    query->bindValue(1, b);
    query->bindValue(2, c);
    database_->PrepareStatementTimeout(kStatementTimeout);
    const bool ok = query->exec();
    database_->FinishStatementTimeout();
    if (!ok) {
        const QSqlError error = query->lastError();
        query->finish();
        throw EDatabaseError::FromSqlError(error, QStringLiteral("The statement failed"));
    }
    const int rows = query->numRowsAffected();
    query->finish();
    return rows;
}

void TMeasurementWriter::WriteSqliteHistory(const TRow& row) {
    const QString text = SqlDateTimeText(row.Time);
    const QVariant time(text);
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
            RunSqlite(stHistoryInsert, row.TagId, time, row.Value);
        } else if (RunSqlite(stHistoryUpdate, row.Value, row.TagId, time) == 0) {
            RunSqlite(stHistoryInsert, row.TagId, time, row.Value);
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

void TMeasurementWriter::WriteSqliteRecent(const std::vector<TRow>& rows) {
    sqlite3* handle = SqliteHandle(database_->Database());
    const bool known = newestTimes_.Current(handle);
    for (const TRow& row : rows) {
        const QVariant time(SqlDateTimeText(row.Time));
        if (RunSqlite(stRecentUpdate, time, row.Value, row.TagId) == 0) {
            RunSqlite(stRecentInsert, row.TagId, time, row.Value);
        }
    }
    // Recent rows leave the history alone.
    if (known) {
        newestTimes_.Absorb(handle);
    }
}

// --- PostgreSQL ---

void TMeasurementWriter::RunPostgres(const QString& sql) {
    QSqlQuery query(database_->Database());
    database_->PrepareStatementTimeout(kStatementTimeout);
    const bool ok = query.exec(sql);
    database_->FinishStatementTimeout();
    if (!ok) {
        throw EDatabaseError::FromSqlError(query.lastError(), QStringLiteral("The statement failed"));
    }
}

void TMeasurementWriter::WritePostgres(const std::vector<TRow>& history, const std::vector<TRow>& recent) {
    if (!database_->Connected()) {
        throw EDatabaseError(QStringLiteral("The database connection is not open"),
                             EDatabaseError::ekConnection);
    }
    const auto tagIds = [](const TRow& row) { return QString::number(row.TagId); };
    const auto times = [](const TRow& row) {
        return QLatin1Char('"') + SqlDateTimeText(row.Time) + QLatin1Char('"');
    };
    const auto values = [](const TRow& row) { return FloatText(row.Value); };
    // The rows as the relation v(tagid, ts, val) that both upserts start from.
    const auto rowsOf = [&](const TRow* begin, const TRow* end) {
        return QStringLiteral("WITH v(tagid, ts, val) AS (SELECT * FROM unnest(%1, %2, %3)), ")
            .arg(ArrayLiteral(begin, end, "integer", tagIds), ArrayLiteral(begin, end, "timestamp", times),
                 ArrayLiteral(begin, end, "float8", values));
    };
    // The second lock key: the time's milliseconds folded into 32 bits (two times that
    // share a key only wait for each other).
    const auto lockKeys = [](const TRow& row) {
        const qint64 ms = WholeMilliseconds(row.Time);
        return QString::number(static_cast<qint32>(static_cast<quint32>(ms ^ (ms >> 32))));
    };

    // The lock must be taken before the statement that looks for the row starts, or it
    // would not see a row committed while it waited. Inside a transaction this runs as
    // a savepoint, so a failure leaves the caller's transaction usable.
    const bool ownTransaction = !history.empty() || database_->InTransaction();
    if (ownTransaction) {
        database_->BeginTrans();
    }
    try {
        for (std::size_t first = 0; first < history.size(); first += kRowsPerStatement) {
            const TRow* begin = history.data() + first;
            const TRow* end = history.data() + std::min(history.size(), first + kRowsPerStatement);
            // Locks in one order, so two writers of the same rows in one statement each
            // cannot deadlock.
            RunPostgres(QStringLiteral("SELECT pg_advisory_xact_lock(t, k) FROM (SELECT DISTINCT t, k FROM "
                                       "unnest(%1, %2) AS v(t, k) ORDER BY t, k) AS keys")
                            .arg(ArrayLiteral(begin, end, "integer", tagIds),
                                 ArrayLiteral(begin, end, "integer", lockKeys)));
            RunPostgres(
                rowsOf(begin, end) +
                QStringLiteral("u AS (UPDATE MEASUREMENTS AS m SET MEASUREDVALUE=v.val FROM v "
                               "WHERE m.TAGID=v.tagid AND m.TIMEOFMEASUREMENT=v.ts "
                               "RETURNING m.TAGID AS tagid, m.TIMEOFMEASUREMENT AS ts) "
                               "INSERT INTO MEASUREMENTS (TAGID, TIMEOFMEASUREMENT, MEASUREDVALUE) "
                               "SELECT v.tagid, v.ts, v.val FROM v "
                               "WHERE NOT EXISTS (SELECT 1 FROM u WHERE u.tagid=v.tagid AND u.ts=v.ts)"));
        }
        for (std::size_t first = 0; first < recent.size(); first += kRowsPerStatement) {
            const TRow* begin = recent.data() + first;
            const TRow* end = recent.data() + std::min(recent.size(), first + kRowsPerStatement);
            RunPostgres(
                rowsOf(begin, end) +
                QStringLiteral("u AS (UPDATE RECENTVALUES AS r SET TIMEOFMEASUREMENT=v.ts, "
                               "MEASUREDVALUE=v.val FROM v WHERE r.TAGID=v.tagid RETURNING r.TAGID AS tagid) "
                               "INSERT INTO RECENTVALUES (TAGID, TIMEOFMEASUREMENT, MEASUREDVALUE) "
                               "SELECT v.tagid, v.ts, v.val FROM v "
                               "WHERE NOT EXISTS (SELECT 1 FROM u WHERE u.tagid=v.tagid)"));
        }
        if (ownTransaction) {
            database_->CommitTrans();
        }
    } catch (...) {
        if (ownTransaction) {
            database_->RollbackTrans();
        }
        throw;
    }
}

QString SqlDateTimeText(TDateTime time) {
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
