/*
 * Runs one statement straight through libpq and hands out its rows one at a time, without holding
 * the whole result. Start binds the values as text, sends the statement and fetches the first row;
 * Step fetches the later ones, and Finish drops what is unread and frees the connection. A libpq
 * connection takes no new statement until the results of the last are read, so a per-thread map
 * records which reader occupies which connection. When another statement needs it,
 * SettleDirectReading has that reader move its remaining rows into kept_, from where Fetch serves
 * them before it reports the outcome in keptEnd_.
 */
#include "datastore/sql/postgres_direct_rows.h"

#include <QByteArray>
#include <QSqlDatabase>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

namespace {

// A rest of at most this many rows is read to its end; a longer one is cancelled.
constexpr int kRowsDrainedBeforeCancel = 1000;

// The error of a failed statement, as the driver words it: libpq's message and the SQLSTATE.
QSqlError DriverStyleError(const postgres_native::TLibpq& libpq, postgres_native::PGconn* connection, const postgres_native::PGresult* result) {
    // Without a result the text comes from the connection and the error counts as a connection
    // error. With one, the SQLSTATE is appended to the message, so a unique conflict ends in
    // "(23505)".
    QString message = QString::fromUtf8(result ? libpq.resultErrorMessage(result) : libpq.errorMessage(connection));
    QString state;
    if (result) {
        const char* field = libpq.resultErrorField(result, postgres_native::kSqlStateField);
        state = field ? QString::fromLatin1(field) : QString();
        message += QStringLiteral("(%1)").arg(state);
    }
    return QSqlError(QStringLiteral("QPSQL: Unable to create query"), message,
                     result ? QSqlError::StatementError : QSqlError::ConnectionError, state);
}

// The reading on each connection of this thread that the connection still carries (a
// connection belongs to one thread).
std::unordered_map<postgres_native::PGconn*, TPostgresDirectRows*>& ReadingsOnConnections() {
    thread_local std::unordered_map<postgres_native::PGconn*, TPostgresDirectRows*> readings;
    return readings;
}

}  // namespace

TPostgresDirectRows::~TPostgresDirectRows() {
    Finish();
}

bool TPostgresDirectRows::Supports(const QVariantList& values) {
    if (!postgres_native::Libpq().sendQueryParams) {
        return false;
    }
    return AllValuesPassable(values, [](const QVariant& value) {
        const int kind = value.metaType().id();
        if (kind == QMetaType::Double) {
            // The driver writes a number into the statement, which the server turns into
            // the parameter's type (rounding a fraction for a whole-number column); a text
            // of a whole number reads the same, one with a fraction would not.
            const double number = value.toDouble();
            // 3.0 passes and 2.5 does not; below 1e15 a whole double survives the cast to qint64
            // in Start exactly. NaN fails the comparison.
            return std::fabs(number) < 1e15 && number == std::trunc(number);
        }
        return IsWholeNumberKind(kind) || kind == QMetaType::QString;
    });
}

bool TPostgresDirectRows::Start(const QSqlDatabase& database, const QString& text, const QVariantList& values,
                                const QByteArray& name, bool prepared, QSqlError& error) {
    Finish();
    error_ = QSqlError();
    connection_ = libpq_.sendQueryParams ? postgres_native::ConnectionOf(database) : nullptr;
    if (!connection_) {
        error = QSqlError(QString(), QStringLiteral("The connection cannot be read directly"),
                          QSqlError::ConnectionError);
        return false;
    }
    // Another reader may still have rows under way here; it takes them into memory so that libpq
    // accepts the new statement.
    postgres_native::SettleDirectReading(connection_);

    // `texts` owns the bytes that `pointers` refers to, so it must outlive the send call; a
    // pointer left null passes SQL NULL.
    std::vector<QByteArray> texts(values.size());
    std::vector<const char*> pointers(values.size(), nullptr);
    for (qsizetype i = 0; i < values.size(); ++i) {
        const QVariant& value = values[i];
        if (value.isNull()) {
            continue;
        }
        texts[i] = value.metaType().id() == QMetaType::Double ? QByteArray::number(static_cast<qint64>(value.toDouble()))
                                                              : value.toString().toUtf8();
        pointers[i] = texts[i].constData();
    }
    const QByteArray sql = text.toUtf8();
    const int count = static_cast<int>(values.size());
    // An empty name sends the text directly. A named statement is prepared first unless the caller
    // says through `prepared` that this was done, and is then run by name.
    if (!name.isEmpty() && !prepared && !Prepare(name, sql, count, error)) {
        connection_ = nullptr;
        return false;
    }
    const bool sent = name.isEmpty() ? libpq_.sendQueryParams(connection_, sql.constData(), count, nullptr,
                                                              pointers.data(), nullptr, nullptr, 0)
                                     : libpq_.sendQueryPrepared(connection_, name.constData(), count,
                                                                pointers.data(), nullptr, nullptr, 0);
    if (!sent) {
        error = DriverStyleError(libpq_, connection_, nullptr);
        connection_ = nullptr;
        return false;
    }
    // Registered before the first fetch, because that fetch may already end the statement, and
    // LeaveConnection must then find the entry to remove.
    onConnection_ = true;
    active_ = true;
    ReadingsOnConnections()[connection_] = this;
    // Without single-row mode the rows would still come, only all at once.
    libpq_.setSingleRowMode(connection_);

    // Fetching at once brings a server error out of Start instead of the first Step. A statement
    // without rows still succeeds, with onRow_ false.
    const TFetch first = Fetch();
    if (first == TFetch::Failed) {
        error = error_;
        Finish();
        return false;
    }
    onRow_ = first == TFetch::Row;
    return true;
}

// Reads results until null, even after a failure, since the connection takes the following send
// only then. The first error is the one reported.
bool TPostgresDirectRows::Prepare(const QByteArray& name, const QByteArray& sql, int count, QSqlError& error) {
    if (!libpq_.sendPrepare(connection_, name.constData(), sql.constData(), count, nullptr)) {
        error = DriverStyleError(libpq_, connection_, nullptr);
        return false;
    }
    bool ok = true;
    while (postgres_native::PGresult* result = libpq_.getResult(connection_)) {
        if (ok && libpq_.resultStatus(result) != postgres_native::kCommandOk) {
            error = DriverStyleError(libpq_, connection_, result);
            ok = false;
        }
        libpq_.clear(result);
    }
    return ok;
}

// False means either the end or a failure, which `failed` tells apart; once onRow_ is false no
// further fetch is made.
bool TPostgresDirectRows::Step(bool& failed) {
    failed = false;
    if (!active_ || !onRow_) {
        return false;
    }
    const TFetch next = Fetch();
    onRow_ = next == TFetch::Row;
    failed = next == TFetch::Failed;
    return onRow_;
}

TPostgresDirectRows::TFetch TPostgresDirectRows::Fetch() {
    ClearRow();
    if (!kept_.empty()) {
        // keptRow_ takes the row before the pointers are set, as they point into its own buffer.
        keptRow_ = std::move(kept_.front());
        kept_.pop_front();
        PointAtKeptRow();
        return TFetch::Row;
    }
    // The connection has been given up, so the outcome that Settle recorded follows the last kept
    // row.
    if (!onConnection_) {
        return keptEnd_;
    }
    return FetchFromConnection();
}

TPostgresDirectRows::TFetch TPostgresDirectRows::FetchFromConnection() {
    postgres_native::PGresult* result = libpq_.getResult(connection_);
    if (!result) {
        // The statement's own end never came: another caller took the rest of the rows.
        error_ = QSqlError(QString(), QStringLiteral("The rows of the statement were lost on the connection"),
                           QSqlError::ConnectionError);
        LeaveConnection();
        return TFetch::Failed;
    }
    const int status = libpq_.resultStatus(result);
    if (status == postgres_native::kSingleTuple) {
        if (columnNames_.empty()) {
            TakeColumns(result);
        }
        // The result stays owned by result_, since the field pointers lead into it; ClearRow frees
        // it.
        result_ = result;
        PointAtResultRow();
        return TFetch::Row;
    }
    if (status == postgres_native::kTuplesOk || status == postgres_native::kCommandOk) {
        // A query without rows still describes its columns in this closing result.
        if (columnNames_.empty()) {
            TakeColumns(result);
        }
        libpq_.clear(result);
        DiscardRest();
        return TFetch::End;
    }
    // The message is copied out before the result that holds it is cleared.
    FailWith(result);
    libpq_.clear(result);
    DiscardRest();
    return TFetch::Failed;
}

// Moves the unread rows into kept_ and frees the connection; the row the caller stands on is not
// touched, so its pointers remain valid. Start has fetched once by the time a caller can get here,
// so the columns are known.
void TPostgresDirectRows::Settle() {
    while (onConnection_) {
        postgres_native::PGresult* result = libpq_.getResult(connection_);
        if (!result) {
            error_ = QSqlError(QString(), QStringLiteral("The rows of the statement were lost on the connection"),
                               QSqlError::ConnectionError);
            keptEnd_ = TFetch::Failed;
            LeaveConnection();
            break;
        }
        const int status = libpq_.resultStatus(result);
        if (status == postgres_native::kSingleTuple) {
            std::string row;
            for (int column = 0; column < ColumnCount(); ++column) {
                const bool null = libpq_.getisnull(result, 0, column) != 0;
                // Layout per field: a four-byte length, -1 for NULL, then the bytes and a zero
                // byte. The fields "42" and NULL take 4 + 3 + 4 = 11 bytes.
                const std::int32_t length = null ? -1 : libpq_.getlength(result, 0, column);
                row.append(reinterpret_cast<const char*>(&length), sizeof length);
                if (!null) {
                    row.append(libpq_.getvalue(result, 0, column), static_cast<std::size_t>(length));
                    row.push_back('\0');
                }
            }
            kept_.push_back(std::move(row));
        } else if (status == postgres_native::kTuplesOk || status == postgres_native::kCommandOk) {
            keptEnd_ = TFetch::End;
        } else {
            FailWith(result);
            keptEnd_ = TFetch::Failed;
        }
        libpq_.clear(result);
        if (status != postgres_native::kSingleTuple) {
            DiscardRest();
        }
    }
}

void TPostgresDirectRows::Finish() {
    if (onConnection_) {
        // A short rest is read to its end; a long one is cancelled on the server first,
        // so only what is already on its way is read. Either way the connection is then
        // free for its next statement.
        int drained = 0;
        postgres_native::PGresult* result = nullptr;
        while (drained < kRowsDrainedBeforeCancel && (result = libpq_.getResult(connection_)) != nullptr) {
            libpq_.clear(result);
            ++drained;
        }
        // Non-null only when the loop stopped at its limit; the result is cleared already and the
        // pointer serves just as a flag.
        if (result) {
            if (postgres_native::PGcancel* cancel = libpq_.getCancel(connection_)) {
                char reason[256] = {};
                libpq_.cancel(cancel, reason, sizeof reason);
                libpq_.freeCancel(cancel);
            }
        }
        DiscardRest();
    }
    ClearRow();
    kept_.clear();
    keptEnd_ = TFetch::End;
    columnNames_.clear();
    columnTypes_.clear();
    // Reset only now, because leaving the connection above still needs it as the key into the map.
    connection_ = nullptr;
    active_ = false;
    onRow_ = false;
}

// libpq accepts a new statement only after getResult has returned null, so this reads up to that
// point, including the error that a cancelled statement ends with.
void TPostgresDirectRows::DiscardRest() {
    if (onConnection_) {
        while (postgres_native::PGresult* result = libpq_.getResult(connection_)) {
            libpq_.clear(result);
        }
    }
    LeaveConnection();
}

// An entry that belongs to another reader is left alone, and a second call changes nothing.
void TPostgresDirectRows::LeaveConnection() {
    if (onConnection_) {
        auto& readings = ReadingsOnConnections();
        const auto found = readings.find(connection_);
        if (found != readings.end() && found->second == this) {
            readings.erase(found);
        }
    }
    onConnection_ = false;
}

void TPostgresDirectRows::FailWith(const postgres_native::PGresult* result) {
    error_ = DriverStyleError(libpq_, connection_, result);
}

void TPostgresDirectRows::TakeColumns(const postgres_native::PGresult* result) {
    const int count = libpq_.nfields(result);
    columnNames_.resize(static_cast<std::size_t>(count));
    columnTypes_.resize(static_cast<std::size_t>(count));
    for (int column = 0; column < count; ++column) {
        columnNames_[column] = QString::fromUtf8(libpq_.fname(result, column));
        columnTypes_[column] = libpq_.ftype(result, column);
    }
    fieldData_.assign(static_cast<std::size_t>(count), nullptr);
    fieldLength_.assign(static_cast<std::size_t>(count), 0);
}

void TPostgresDirectRows::PointAtResultRow() {
    for (int column = 0; column < ColumnCount(); ++column) {
        const bool null = libpq_.getisnull(result_, 0, column) != 0;
        fieldData_[column] = null ? nullptr : libpq_.getvalue(result_, 0, column);
        fieldLength_[column] = null ? 0 : libpq_.getlength(result_, 0, column);
    }
}

void TPostgresDirectRows::PointAtKeptRow() {
    const char* at = keptRow_.data();
    for (int column = 0; column < ColumnCount(); ++column) {
        std::int32_t length = 0;
        // Copied with memcpy, because a length that follows a text of arbitrary size may lie
        // unaligned.
        std::memcpy(&length, at, sizeof length);
        at += sizeof length;
        fieldData_[column] = length < 0 ? nullptr : at;
        fieldLength_[column] = length < 0 ? 0 : length;
        if (length >= 0) {
            // Steps over the zero byte too; a NULL stored no bytes, so the next length follows at
            // once.
            at += length + 1;
        }
    }
}

// Pointers that Text gave out for the row are no longer valid after this.
void TPostgresDirectRows::ClearRow() {
    if (result_) {
        libpq_.clear(result_);
        result_ = nullptr;
    }
    keptRow_.clear();
    std::fill(fieldData_.begin(), fieldData_.end(), nullptr);
}

namespace postgres_native {

void SettleDirectReading(postgres_native::PGconn* connection) {
    auto& readings = ReadingsOnConnections();
    const auto found = connection ? readings.find(connection) : readings.end();
    if (found != readings.end()) {
        // Settle removes the entry from the map, so `found` must not be used afterwards.
        found->second->Settle();
    }
}

void SettleDirectReading(const QSqlDatabase& database) {
    // Spares looking up the native handle when this thread has no reading under way.
    if (!ReadingsOnConnections().empty()) {
        SettleDirectReading(ConnectionOf(database));
    }
}

}  // namespace postgres_native

// A NULL counts as 0 bytes: lengths 2, 0 and 5 give a total of 7 and a largest of 5.
qint64 TPostgresDirectRows::RowBytes(qint64& largest) const {
    qint64 total = 0;
    largest = 0;
    for (std::size_t column = 0; column < fieldLength_.size(); ++column) {
        const qint64 length = fieldLength_[column];
        total += length;
        largest = std::max(largest, length);
    }
    return total;
}
