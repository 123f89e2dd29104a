#include "datastore/sql/postgres_direct_rows.h"

#include <QByteArray>
#include <QDate>
#include <QSqlDatabase>
#include <QTime>
#include <charconv>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "datastore/sql/dialect.h"

namespace {

using postgres_native::Oid;
using postgres_native::PGconn;
using postgres_native::PGresult;

// Type oids the driver reads as something else than text.
constexpr Oid kPgBoolOid = 16;
constexpr Oid kPgByteaOid = 17;
constexpr Oid kPgInt8Oid = 20;
constexpr Oid kPgInt2Oid = 21;
constexpr Oid kPgInt4Oid = 23;
constexpr Oid kPgRegprocOid = 24;
constexpr Oid kPgOidOid = 26;
constexpr Oid kPgXidOid = 28;
constexpr Oid kPgCidOid = 29;
constexpr Oid kPgFloat4Oid = 700;
constexpr Oid kPgFloat8Oid = 701;
constexpr Oid kPgAbstimeOid = 702;
constexpr Oid kPgReltimeOid = 703;
constexpr Oid kPgDateOid = 1082;
constexpr Oid kPgTimeOid = 1083;
constexpr Oid kPgTimestampOid = 1114;
constexpr Oid kPgTimestampTzOid = 1184;
constexpr Oid kPgTimeTzOid = 1266;
constexpr Oid kPgNumericOid = 1700;

// A rest of at most this many rows is read to its end; a longer one is cancelled.
constexpr int kRowsDrainedBeforeCancel = 1000;

// The kind of value QtSql's driver makes of a column type.
QMetaType::Type DriverTypeOf(Oid type) {
    switch (type) {
        case kPgBoolOid:
            return QMetaType::Bool;
        case kPgInt8Oid:
            return QMetaType::LongLong;
        case kPgInt2Oid:
        case kPgInt4Oid:
        case kPgRegprocOid:
        case kPgOidOid:
        case kPgXidOid:
        case kPgCidOid:
            return QMetaType::Int;
        case kPgFloat4Oid:
        case kPgFloat8Oid:
        case kPgNumericOid:
            return QMetaType::Double;
        case kPgAbstimeOid:
        case kPgReltimeOid:
        case kPgDateOid:
            return QMetaType::QDate;
        case kPgTimeOid:
        case kPgTimeTzOid:
            return QMetaType::QTime;
        case kPgTimestampOid:
        case kPgTimestampTzOid:
            return QMetaType::QDateTime;
        case kPgByteaOid:
            return QMetaType::QByteArray;
        default:
            return QMetaType::QString;
    }
}

// The number of a field as the driver reads it; false when it is none.
bool PgFieldDouble(const char* text, int length, double& value) {
    // As the driver's strtod: "NaN", "Infinity" and "-Infinity" included.
    const char* end = text + length;
    const auto [stop, error] = std::from_chars(text, end, value);
    return error == std::errc() && stop == end;
}

bool PgFieldWhole(const char* text, int length, qint64& value) {
    const char* end = text + length;
    const auto [stop, error] = std::from_chars(text, end, value);
    return error == std::errc() && stop == end;
}

// The error of a failed statement, as the driver words it: libpq's message and the SQLSTATE.
QSqlError DriverStyleError(const postgres_native::TLibpq& libpq, PGconn* connection, const PGresult* result) {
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
std::unordered_map<PGconn*, TPostgresDirectRows*>& ReadingsOnConnections() {
    thread_local std::unordered_map<PGconn*, TPostgresDirectRows*> readings;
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
            return std::fabs(number) < 1e15 && number == std::trunc(number);
        }
        return IsWholeNumberKind(kind) || kind == QMetaType::QString;
    });
}

bool TPostgresDirectRows::Start(const QSqlDatabase& database, const QString& text, const QVariantList& values,
                                QSqlError& error) {
    Finish();
    error_ = QSqlError();
    connection_ = libpq_.sendQueryParams ? postgres_native::ConnectionOf(database) : nullptr;
    if (!connection_) {
        error = QSqlError(QString(), QStringLiteral("The connection cannot be read directly"),
                          QSqlError::ConnectionError);
        return false;
    }
    postgres_native::SettleDirectReading(connection_);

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
    if (!libpq_.sendQueryParams(connection_, sql.constData(), static_cast<int>(values.size()), nullptr,
                                pointers.data(), nullptr, nullptr, 0)) {
        error = DriverStyleError(libpq_, connection_, nullptr);
        connection_ = nullptr;
        return false;
    }
    onConnection_ = true;
    active_ = true;
    ReadingsOnConnections()[connection_] = this;
    // Without single-row mode the rows would still come, only all at once.
    libpq_.setSingleRowMode(connection_);

    const TFetch first = Fetch();
    if (first == TFetch::Failed) {
        error = error_;
        Finish();
        return false;
    }
    onRow_ = first == TFetch::Row;
    return true;
}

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
        keptRow_ = std::move(kept_.front());
        kept_.pop_front();
        PointAtKeptRow();
        return TFetch::Row;
    }
    if (!onConnection_) {
        return keptEnd_;
    }
    return FetchFromConnection();
}

TPostgresDirectRows::TFetch TPostgresDirectRows::FetchFromConnection() {
    PGresult* result = libpq_.getResult(connection_);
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
        result_ = result;
        PointAtResultRow();
        return TFetch::Row;
    }
    if (status == postgres_native::kTuplesOk || status == postgres_native::kCommandOk) {
        if (columnNames_.empty()) {
            TakeColumns(result);
        }
        libpq_.clear(result);
        DiscardRest();
        return TFetch::End;
    }
    FailWith(result);
    libpq_.clear(result);
    DiscardRest();
    return TFetch::Failed;
}

void TPostgresDirectRows::Settle() {
    while (onConnection_) {
        PGresult* result = libpq_.getResult(connection_);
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
        PGresult* result = nullptr;
        while (drained < kRowsDrainedBeforeCancel && (result = libpq_.getResult(connection_)) != nullptr) {
            libpq_.clear(result);
            ++drained;
        }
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
    connection_ = nullptr;
    active_ = false;
    onRow_ = false;
}

void TPostgresDirectRows::DiscardRest() {
    if (onConnection_) {
        while (PGresult* result = libpq_.getResult(connection_)) {
            libpq_.clear(result);
        }
    }
    LeaveConnection();
}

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

void TPostgresDirectRows::FailWith(const PGresult* result) {
    error_ = DriverStyleError(libpq_, connection_, result);
}

void TPostgresDirectRows::TakeColumns(const PGresult* result) {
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
        std::memcpy(&length, at, sizeof length);
        at += sizeof length;
        fieldData_[column] = length < 0 ? nullptr : at;
        fieldLength_[column] = length < 0 ? 0 : length;
        if (length >= 0) {
            at += length + 1;
        }
    }
}

void TPostgresDirectRows::ClearRow() {
    if (result_) {
        libpq_.clear(result_);
        result_ = nullptr;
    }
    keptRow_.clear();
    std::fill(fieldData_.begin(), fieldData_.end(), nullptr);
}

QMetaType TPostgresDirectRows::ColumnMetaType(int column) const {
    return QMetaType(DriverTypeOf(columnTypes_[column]));
}

bool TPostgresDirectRows::IsNull(int column) const {
    return fieldData_[column] == nullptr;
}

QVariant TPostgresDirectRows::Value(int column) const {
    const Oid type = columnTypes_[column];
    const char* text = fieldData_[column];
    const int length = fieldLength_[column];
    if (type == kPgTimestampOid) {
        // Read as its text (see postgres_result.h); NULL as no value at all.
        return text ? QVariant(QString::fromLatin1(text, length)) : QVariant();
    }
    if (!text) {
        return QVariant(ColumnMetaType(column), nullptr);
    }
    switch (DriverTypeOf(type)) {
        case QMetaType::Bool:
            return QVariant(text[0] == 't');
        case QMetaType::Int:
            return QVariant(std::atoi(text));
        case QMetaType::LongLong:
            if (text[0] == '-') {
                return QVariant(QByteArray::fromRawData(text, length).toLongLong());
            }
            return QVariant(QByteArray::fromRawData(text, length).toULongLong());
        case QMetaType::Double: {
            double number = 0;
            return PgFieldDouble(text, length, number) ? QVariant(number) : QVariant();
        }
        case QMetaType::QDate:
            return QVariant(QDate::fromString(QString::fromLatin1(text, length), Qt::ISODate));
        case QMetaType::QTime:
            return QVariant(QTime::fromString(QString::fromLatin1(text, length), Qt::ISODate));
        case QMetaType::QDateTime: {
            QString zoned = QString::fromLatin1(text, length);
            zoned.replace(QLatin1Char(' '), QLatin1Char('T'));
            return QVariant(QDateTime::fromString(zoned, Qt::ISODate).toLocalTime());
        }
        case QMetaType::QByteArray: {
            std::size_t size = 0;
            unsigned char* bytes = libpq_.unescapeBytea(reinterpret_cast<const unsigned char*>(text), &size);
            QByteArray data(reinterpret_cast<const char*>(bytes), static_cast<qsizetype>(size));
            libpq_.freemem(bytes);
            return QVariant(data);
        }
        default:
            return QVariant(QString::fromUtf8(text, length));
    }
}

bool TPostgresDirectRows::Number(int column, double& value, bool& isInteger, qint64& whole) const {
    const char* text = fieldData_[column];
    if (!text) {
        return false;
    }
    switch (DriverTypeOf(columnTypes_[column])) {
        case QMetaType::Int:
        case QMetaType::LongLong:
            if (!PgFieldWhole(text, fieldLength_[column], whole)) {
                return false;
            }
            isInteger = true;
            value = static_cast<double>(whole);
            return true;
        case QMetaType::Double:
            isInteger = false;
            return PgFieldDouble(text, fieldLength_[column], value);
        default:
            return false;
    }
}

bool TPostgresDirectRows::Text(int column, const char*& text, qsizetype& length) const {
    if (!fieldData_[column] ||
        (columnTypes_[column] != kPgTimestampOid && DriverTypeOf(columnTypes_[column]) != QMetaType::QString)) {
        return false;
    }
    text = fieldData_[column];
    length = fieldLength_[column];
    return true;
}

bool TPostgresDirectRows::StoredDateTime(int column, TDateTime& value) const {
    const char* text = nullptr;
    qsizetype length = 0;
    return Text(column, text, length) && DateTimeFromStoredText(text, length, value);
}

namespace postgres_native {

void SettleDirectReading(PGconn* connection) {
    auto& readings = ReadingsOnConnections();
    const auto found = connection ? readings.find(connection) : readings.end();
    if (found != readings.end()) {
        found->second->Settle();
    }
}

void SettleDirectReading(const QSqlDatabase& database) {
    if (!ReadingsOnConnections().empty()) {
        SettleDirectReading(ConnectionOf(database));
    }
}

}  // namespace postgres_native
