/*
 * Runs SQL for a dataset-like query object, either through QtSql or through direct row readers
 * that go around the driver. Setting the text parses its named parameters; Run() turns them into
 * markers and values, chooses direct reading, a reused prepared statement or a new one, builds the
 * fields and stands on the first row. Moving on and reading values then follow whichever source is
 * active. Closing a query can hand its statement to the connection, where a later query with the
 * same text takes it up, so queries on one connection share that store.
 */
#include "datastore/sql/query.h"

#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>
#include <algorithm>
#include <cmath>

#include "datastore/sql/connection.h"
#include "datastore/sql/dialect.h"
#include "datastore/sql/postgres_result.h"
#include "datastore/sql/query_sqlite.h"
#include "datastore/sql/postgres_direct_rows.h"
#include "datastore/sql/sqlite_direct_rows.h"

namespace {

const QString kStatementSavepoint = QStringLiteral("qorv_statement");

// Looks for parts of the declared name, so the order of the tests matters: BIGINT and SMALLINT
// contain INT and must come before it. "varchar(20)" matches nothing and becomes ftString, while
// an empty declaration gives ftUnknown, which tells the callers to find the type another way.
TFieldType TypeOfDeclaration(const QString& declared) {
    const QString type = declared.toUpper();
    if (type.isEmpty()) {
        return ftUnknown;
    }
    if (type.contains(QLatin1String("DATE")) || type.contains(QLatin1String("TIME"))) {
        return ftDateTime;
    }
    if (type.contains(QLatin1String("BIGINT"))) {
        return ftLargeint;
    }
    if (type.contains(QLatin1String("SMALLINT"))) {
        return ftSmallint;
    }
    if (type.contains(QLatin1String("INT"))) {
        return ftInteger;
    }
    if (type.contains(QLatin1String("BIT")) || type.contains(QLatin1String("BOOL"))) {
        return ftBoolean;
    }
    if (type.contains(QLatin1String("CURRENCY")) || type.contains(QLatin1String("MONEY"))) {
        return ftCurrency;
    }
    if (type.contains(QLatin1String("FLOA")) || type.contains(QLatin1String("DOUB")) ||
        type.contains(QLatin1String("REAL")) || type.contains(QLatin1String("NUMERIC")) ||
        type.contains(QLatin1String("DECIMAL"))) {
        return ftFloat;
    }
    if (type.contains(QLatin1String("BLOB")) || type.contains(QLatin1String("IMAGE")) ||
        type.contains(QLatin1String("BYTEA")) || type.contains(QLatin1String("BINARY"))) {
        return ftBlob;
    }
    if (type.contains(QLatin1String("MEMO")) || type == QLatin1String("TEXT") ||
        type.contains(QLatin1String("LONGTEXT")) || type.contains(QLatin1String("CLOB"))) {
        return ftMemo;
    }
    return ftString;
}

TFieldType TypeOfMetaType(QMetaType type) {
    switch (type.id()) {
        case QMetaType::Short:
        case QMetaType::UShort:
            return ftSmallint;
        case QMetaType::Int:
        case QMetaType::UInt:
            return ftInteger;
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
            return ftLargeint;
        case QMetaType::Bool:
            return ftBoolean;
        case QMetaType::Double:
        case QMetaType::Float:
            return ftFloat;
        case QMetaType::QDate:
            return ftDate;
        case QMetaType::QTime:
            return ftTime;
        case QMetaType::QDateTime:
            return ftDateTime;
        case QMetaType::QByteArray:
            return ftBlob;
        default:
            return ftString;
    }
}

// The value to bind for a parameter and, for PostgreSQL, the type to cast it to (its
// type cannot always be inferred from where the marker stands).
struct TBinding {
    QVariant value;
    // Points at a string literal, so nothing has to free it; null leaves the marker without a
    // cast.
    const char* cast = nullptr;
};

// The type declared on the parameter decides; the type of the value is asked only when none is
// declared.
TBinding BindingOf(const TParameter& parameter) {
    const QVariant& value = parameter.Value;
    const int metaType = value.metaType().id();
    TFieldType type = parameter.DataType;
    // Only dates, bytes and booleans need a type of their own here. Other values keep ftUnknown
    // and are bound unchanged by the default case, apart from a NaN.
    if (type == ftUnknown) {
        if (metaType == QMetaType::QDateTime || metaType == QMetaType::QDate) {
            type = ftDateTime;
        } else if (metaType == QMetaType::QByteArray) {
            type = ftBlob;
        } else if (metaType == QMetaType::Bool) {
            type = ftBoolean;
        }
    }
    switch (type) {
        case ftDate:
        case ftTime:
        case ftDateTime: {
            TDateTime dateTime = 0;
            if (value.isNull() || !DateTimeFromDatabase(value, dateTime)) {
                // A value that cannot be read as a date is bound as NULL, like a null one. The
                // cast stays, so PostgreSQL still knows the type of the marker.
                return {QVariant(), "TIMESTAMP"};
            }
            // The same dialect is passed for every connection, so the text of a date does not
            // depend on the database.
            return {DateTimeToDatabase(kDialectOther, dateTime), "TIMESTAMP"};
        }
        case ftBlob:
            return {value.isNull() ? QVariant() : QVariant(value.toByteArray()), "BYTEA"};
        case ftBoolean:
            return {value.isNull() ? QVariant() : QVariant(value.toBool() ? 1 : 0), nullptr};
        case ftSmallint:
        case ftInteger:
        case ftWord:
        case ftLargeint:
            return {value.isNull() ? QVariant() : QVariant(value.toLongLong()), nullptr};
        case ftFloat:
        case ftCurrency:
            // Not a number is no value (NULL) on every database.
            return {value.isNull() || std::isnan(value.toDouble()) ? QVariant() : QVariant(value.toDouble()),
                    nullptr};
        case ftString:
        case ftMemo:
            return {value.isNull() ? QVariant() : QVariant(value.toString()), nullptr};
        default:
            if (metaType == QMetaType::Double && std::isnan(value.toDouble())) {
                return {QVariant(), nullptr};
            }
            return {value, nullptr};
    }
}

}  // namespace

TADOQuery::TADOQuery(TVardelDatabase* connection, QObject* owner) : QObject(owner), connection_(connection) {}

// Close() leaves a prepared statement with the query; DropStatement() is what gives it back to the
// connection.
TADOQuery::~TADOQuery() {
    Close();
    DropStatement();
}

// Both calls need the old connection, which lists this query and takes its statement back, so the
// pointer changes last.
void TADOQuery::SetConnection(TVardelDatabase* connection) {
    Close();
    DropStatement();
    connection_ = connection;
}

// Parameters is reset to the names found in the new text, so the SQL has to be set before the
// parameter values.
void TADOQuery::SetSQL(const QString& text) {
    Close();
    DropStatement();
    sql_ = text;
    parsed_ = ParseNamedParameters(text);
    Parameters.Reset(parsed_.names);
}

// Goes through SetSQL(), so each added line closes the query and parses the whole text again.
void TADOQuery::AddSQL(const QString& line) {
    SetSQL(sql_.isEmpty() ? line : sql_ + QLatin1Char('\n') + line);
}

void TADOQuery::Open() {
    Run(true);
}

int TADOQuery::ExecSQL() {
    Run(false);
    // Read before Close(), which destroys a query that was not prepared.
    const int rows = query_ ? query_->numRowsAffected() : 0;
    Close();
    return rows;
}

// Closes what was open, sends the text and, with `withResult`, ends on the first row. `mayReuse`
// is false only for the second attempt after a reused statement failed, which keeps that retry
// from repeating.
void TADOQuery::Run(bool withResult, bool mayReuse) {
    Close();
    if (!connection_ || !connection_->Connected()) {
        throw EDatabaseError(QStringLiteral("The database connection is not open"),
                             EDatabaseError::ekConnection);
    }
    const bool postgres = connection_->Dialect == kDialectPostgreSQL;

    // Markers become "?" (one value per occurrence) on SQLite and "$n" (one value per
    // name) on PostgreSQL.
    QString text;
    QVariantList values;
    // The text goes out as it stands, with no values, even if it contains something like a marker.
    if (!ParamCheck) {
        text = sql_;
    } else {
        QList<TBinding> bindings;
        bindings.reserve(parsed_.names.size());
        for (int i = 0; i < parsed_.names.size(); ++i) {
            // A name without an entry in Parameters is bound as NULL.
            const TParameter* parameter = i < Parameters.Count() ? &Parameters[i] : nullptr;
            bindings.append(parameter ? BindingOf(*parameter) : TBinding{});
        }
        for (const TSqlPiece& piece : parsed_.pieces) {
            // A negative index marks plain SQL between two markers.
            if (piece.parameter < 0) {
                text += piece.text;
                continue;
            }
            const TBinding& binding = bindings[piece.parameter];
            // "a = :x OR b = :x" becomes "a = ? OR b = ?" with two values here, and "a = $1 OR b =
            // $1" with one value on PostgreSQL. If x is a date, each $1 there reads CAST($1 AS
            // TIMESTAMP).
            if (!postgres) {
                text += QLatin1Char('?');
                values.append(binding.value);
                continue;
            }
            const QString marker = QLatin1Char('$') + QString::number(piece.parameter + 1);
            text += binding.cast ? QStringLiteral("CAST(%1 AS %2)").arg(marker, QLatin1String(binding.cast))
                                 : marker;
        }
        if (postgres) {
            // In the order of the names, so that $n finds its value at index n - 1.
            for (const TBinding& binding : bindings) {
                values.append(binding.value);
            }
        }
    }

    // The driver reads a forward-only PostgreSQL result row by row and then cannot run
    // another statement meanwhile; it fetches the whole result there instead.
    const bool forwardOnly = ReadOnlyForwardOnly && !postgres;
    // Another query of this connection may be in the middle of a direct reading, and its rows have
    // to be off the connection before anything below is sent.
    if (postgres) {
        postgres_native::SettleDirectReading(connection_->Database());
    }
    // False sends the statement on to the driver's way below.
    if (withResult && DirectRows && ReadOnlyForwardOnly && RunDirect(text, values)) {
        return;
    }
    // A statement without parameters is executed straight from its text and never prepared, so it
    // is not kept for reuse either.
    const bool withParameters = ParamCheck && !parsed_.names.isEmpty();
    // The generation tells whether the connection is still the one the statement was prepared on.
    // The direction has to match too, since it is set before a query is prepared.
    bool reuse = mayReuse && withParameters && query_ && preparedText_ == text &&
                 preparedGeneration_ == connection_->openGeneration_ && query_->isForwardOnly() == forwardOnly;
    if (!reuse) {
        // The statement held so far may go to the connection's store here, before the store is
        // asked for the new text.
        DropStatement();
        // Another query of the connection may have prepared this text before.
        if (mayReuse && withParameters) {
            query_ = connection_->TakePreparedStatement(text, forwardOnly);
            reuse = query_ != nullptr;
        }
        if (reuse) {
            preparedText_ = text;
            preparedGeneration_ = connection_->openGeneration_;
        } else {
            query_ = std::make_unique<QSqlQuery>(connection_->Database());
            query_->setForwardOnly(forwardOnly);
        }
        // DropStatement() took the query off this list, so it is entered again for the new
        // statement.
        connection_->statements_.insert(this);
    }

    const bool savepoint = FailureKeepsTransaction && connection_->NeedsStatementSavepoint();
    // Both ways out from here, a failing savepoint and the normal course, call
    // FinishStatementTimeout().
    connection_->PrepareStatementTimeout(CommandTimeout);
    // In PostgreSQL an error inside a transaction makes the server refuse further statements until
    // a rollback. Going back to a savepoint set just before undoes this statement alone.
    if (savepoint) {
        QSqlError error;
        if (!connection_->RawExec(QLatin1String("SAVEPOINT ") + kStatementSavepoint, &error)) {
            connection_->FinishStatementTimeout();
            DropStatement();
            throw EDatabaseError::FromSqlError(error);
        }
    }
    bool ok = true;
    if (!withParameters) {
        ok = query_->exec(text);
    } else {
        if (!reuse) {
            ok = query_->prepare(text);
            // Set only once preparing has worked: Close() and DropStatement() take a non-empty
            // text to mean that query_ holds a prepared statement.
            if (ok) {
                preparedText_ = text;
                preparedGeneration_ = connection_->openGeneration_;
            }
        }
        if (ok) {
            for (int i = 0; i < values.size(); ++i) {
                query_->bindValue(i, values[i]);
            }
            ok = query_->exec();
        }
    }
    connection_->FinishStatementTimeout();
    if (!ok) {
        // Copied now, because DropStatement() destroys the query that holds it.
        const QSqlError error = query_->lastError();
        if (savepoint) {
            // Undo first: freeing the prepared statement needs a usable transaction.
            connection_->RawExec(QLatin1String("ROLLBACK TO SAVEPOINT ") + kStatementSavepoint);
            // Rolling back to a savepoint leaves the savepoint itself in place, so it is released
            // as well.
            connection_->RawExec(QLatin1String("RELEASE SAVEPOINT ") + kStatementSavepoint);
        }
        // Not kept: a statement that has just failed must not go to the next query with the same
        // text.
        DropStatement(false);
        // A statement prepared earlier may no longer fit the table (another program
        // changed it since): prepared afresh once, where the transaction allows.
        if (reuse && (savepoint || !connection_->InTransaction())) {
            Run(withResult, false);
            return;
        }
        throw EDatabaseError::FromSqlError(error, QStringLiteral("The statement failed"));
    }
    if (savepoint) {
        // Without this every successful statement would leave one more savepoint in the
        // transaction.
        connection_->RawExec(QLatin1String("RELEASE SAVEPOINT ") + kStatementSavepoint);
    }
    // query_ stays for ExecSQL(), which still reads the affected rows from it.
    if (!withResult) {
        return;
    }
    active_ = true;
    // The fields come first, since Move() calls CountRow(), which goes by FieldCount().
    BuildFields();
    Move(true);
}

// On SQLite, false is returned before anything has changed, so the caller can go on with the
// driver; a statement that fails throws instead.
bool TADOQuery::RunDirect(const QString& text, const QVariantList& values) {
    if (connection_->Dialect == kDialectPostgreSQL) {
        return RunDirectPostgres(text, values);
    }
    if (connection_->Dialect != kDialectSQLite || !TSqliteDirectRows::Supports(values)) {
        return false;
    }
    sqlite3* handle = SqliteHandle(connection_->Database());
    if (!handle) {
        return false;
    }
    DropStatement();
    // A statement kept for the same text is taken over from the connection, otherwise a new one is
    // made. Prepare() is called on either.
    direct_ = connection_->TakeDirectStatement(text);
    if (!direct_) {
        direct_ = std::make_unique<TSqliteDirectRows>();
    }
    // Listed with the connection, which closes it before the connection closes.
    connection_->statements_.insert(this);
    connection_->PrepareStatementTimeout(CommandTimeout);
    QString error;
    bool failed = !direct_->Prepare(handle, text, values, error);
    // The first step runs the statement up to its first row, still before
    // FinishStatementTimeout(). Later rows are read by Move(), outside that pair of calls.
    const bool onRow = !failed && direct_->Step(failed);
    connection_->FinishStatementTimeout();
    if (failed) {
        // Code and text are fetched before DropStatement() destroys the reader.
        const int code = direct_->LastErrorCode();
        error = direct_->LastErrorText();
        DropStatement(false);
        // The primary code tells a statement stopped by its time-out, as the driver reports it.
        const QString native = QString::number((code & 0xff) == SQLITE_INTERRUPT ? SQLITE_INTERRUPT : code);
        throw EDatabaseError::FromSqlError(QSqlError(QString(), error, QSqlError::StatementError, native),
                                           QStringLiteral("The statement failed"));
    }
    active_ = true;
    BuildDirectFields(onRow);
    // The first row has been read already, so the state that Move(true) sets for the driver is set
    // here by hand.
    rowsRead_ = onRow ? 1 : 0;
    eof_ = !onRow;
    empty_ = !onRow;
    CountRow();
    return true;
}

// A column's declaration decides its field type. Without one the first row is asked, which is why
// the reader has to stand on a row, or be known to have none, before this runs.
void TADOQuery::BuildDirectFields(bool onRow) {
    fields_.clear();
    wallClockColumns_.clear();
    const int count = direct_->ColumnCount();
    fields_.reserve(count);
    wallClockColumns_.resize(count, false);
    for (int i = 0; i < count; ++i) {
        TFieldType type = TypeOfDeclaration(direct_->DeclaredType(i));
        if (type == ftUnknown && onRow) {
            // An expression: the kind of its first value, as the driver takes it.
            switch (direct_->ColumnType(i)) {
                case SQLITE_INTEGER:
                    type = ftInteger;
                    break;
                case SQLITE_FLOAT:
                    type = ftFloat;
                    break;
                case SQLITE_BLOB:
                    type = ftBlob;
                    break;
                default:
                    break;
            }
        }
        // Still unknown when there is no row, or when the first value is text or NULL: such a
        // field is a string.
        fields_.push_back(std::make_unique<TField>(this, i, direct_->ColumnName(i), type == ftUnknown ? ftString : type));
    }
}

// The types belong to the result's columns, so no row is needed to find them. wallClockColumns_
// stays empty, because FieldValue() reads a direct row before it looks there.
void TADOQuery::BuildPostgresDirectFields() {
    fields_.clear();
    wallClockColumns_.clear();
    const int count = postgresDirect_->ColumnCount();
    fields_.reserve(count);
    for (int i = 0; i < count; ++i) {
        fields_.push_back(std::make_unique<TField>(this, i, postgresDirect_->ColumnName(i),
                                                   TypeOfMetaType(postgresDirect_->ColumnMetaType(i))));
    }
}

// Closes the query only while it holds a direct reader; one that reads through the driver stays
// open.
void TADOQuery::EndDirectRows() {
    if (direct_ || postgresDirect_) {
        Close();
    }
}

// With `keep` a SQLite reader goes back to the connection for its next use. A PostgreSQL reader is
// destroyed either way.
void TADOQuery::ReleaseDirect(bool keep) {
    if (postgresDirect_) {
        postgresDirect_.reset();
        // The connection has one entry per query, whichever kind of statement it holds, so the
        // entry stays as long as query_ needs it.
        if (connection_ && !query_) {
            connection_->statements_.remove(this);
        }
    }
    if (!direct_) {
        return;
    }
    if (connection_ && !query_) {
        connection_->statements_.remove(this);
    }
    if (keep && connection_) {
        connection_->KeepDirectStatement(std::move(direct_));
    }
    direct_.reset();
}

// Null both when the query stands on no row and when it reads through the driver, so callers have
// to check for the driver's query next.
const TDirectRow* TADOQuery::DirectRow() const {
    if (!active_ || eof_) {
        return nullptr;
    }
    if (postgresDirect_) {
        return postgresDirect_->OnRow() ? postgresDirect_.get() : nullptr;
    }
    return direct_ && direct_->Active() ? direct_.get() : nullptr;
}

void TADOQuery::BuildFields() {
    fields_.clear();
    wallClockColumns_.clear();
    const QSqlRecord record = query_->record();
    const bool sqlite = connection_->Dialect == kDialectSQLite;
    const bool postgres = connection_->Dialect == kDialectPostgreSQL;
    fields_.reserve(record.count());
    wallClockColumns_.resize(record.count(), false);
    for (int i = 0; i < record.count(); ++i) {
        TFieldType type = ftUnknown;
        if (sqlite) {
            // The declaration comes before the driver's type; a column without one, such as an
            // expression, falls through to that type below.
            type = TypeOfDeclaration(sqlite_native::DeclaredColumnType(*query_, i));
        } else if (postgres) {
            // Found out once per result, so that FieldValue() need not ask for the column's type
            // on each row.
            wallClockColumns_[i] = postgres_native::IsWallClockTimestamp(*query_, i);
        }
        if (type == ftUnknown) {
            type = TypeOfMetaType(record.field(i).metaType());
        }
        fields_.push_back(std::make_unique<TField>(this, i, record.fieldName(i), type));
    }
}

// Steps the active source by one row, or to the first one, and keeps eof_, empty_ and rowsRead_ in
// line with it.
void TADOQuery::Move(bool first) {
    if ((direct_ && direct_->Active()) || postgresDirect_) {
        if (first) {
            throw EDatabaseError(QStringLiteral("Operation not allowed on a unidirectional dataset"));
        }
        // As with the driver, a failure while reading on ends the rows.
        bool failed = false;
        // The limit is tested before stepping. With MaxRecords 2, rowsRead_ is 2 after the second
        // row, so no third row is requested and the rows end without a failure.
        const bool valid = (MaxRecords <= 0 || rowsRead_ < MaxRecords) &&
                           (direct_ ? direct_->Step(failed) : postgresDirect_->Step(failed));
        if (valid) {
            ++rowsRead_;
        }
        // Set before the throws below, so a query whose reading failed stands at its end, and
        // Next() does nothing more.
        eof_ = !valid;
        // The driver's way reports a PostgreSQL statement failing on a later row when it
        // runs: never a shortened result.
        if (failed && postgresDirect_) {
            throw EDatabaseError::FromSqlError(postgresDirect_->LastError(), QStringLiteral("The statement failed"));
        }
        // Nor does a stored run that was stopped (time, bytes, cancel) end as a short result.
        if (failed && direct_ && connection_->InStoredRun()) {
            const int code = direct_->LastErrorCode();
            throw EDatabaseError::FromSqlError(
                QSqlError(QString(), direct_->LastErrorText(), QSqlError::StatementError,
                          QString::number((code & 0xff) == SQLITE_INTERRUPT ? SQLITE_INTERRUPT : code)),
                QStringLiteral("The statement failed"));
        }
        CountRow();
        return;
    }
    if (!query_) {
        eof_ = true;
        return;
    }
    bool valid;
    if (first) {
        rowsRead_ = 0;
        // A forward-only query cannot jump to its first row, but next() on a result just opened
        // leads there.
        valid = query_->isForwardOnly() ? query_->next() : query_->first();
    } else {
        valid = query_->next();
    }
    // Here the row has already been fetched and is only hidden: the rows end at the limit.
    if (valid && MaxRecords > 0 && rowsRead_ >= MaxRecords) {
        valid = false;
    }
    if (valid) {
        ++rowsRead_;
    }
    eof_ = !valid;
    // Decided on the first row alone, so that reading to the end does not make a result with rows
    // look empty.
    if (first) {
        empty_ = !valid;
    }
    // next() is false at the end and on an error alike; lastError() tells them apart. Outside a
    // stored run the rows simply end.
    if (!valid && connection_->InStoredRun() && query_->lastError().isValid()) {
        throw EDatabaseError::FromSqlError(query_->lastError(), QStringLiteral("The statement failed"));
    }
    CountRow();
}

// Reports the size of the row just reached to the connection, and only during a stored run, since
// fetching each value merely to measure it costs time.
void TADOQuery::CountRow() {
    if (eof_ || !connection_ || !connection_->InStoredRun()) {
        return;
    }
    qint64 largest = 0;
    qint64 bytes = 0;
    if (direct_ && direct_->Active()) {
        bytes = direct_->RowBytes(largest);
    } else if (postgresDirect_) {
        bytes = postgresDirect_->RowBytes(largest);
    } else if (query_) {
        for (int i = 0; i < FieldCount(); ++i) {
            const QVariant value = query_->value(i);
            const int type = value.typeId();
            // Text counts 2 bytes per UTF-16 unit, other kinds a flat 8. A row of "abcd", a blob
            // of 10 bytes and a whole number counts 8 + 10 + 8 = 26, with 10 as the largest.
            const qint64 length = type == QMetaType::QByteArray ? value.toByteArray().size()
                                  : type == QMetaType::QString  ? value.toString().size() * 2
                                                                : 8;
            bytes += length;
            largest = std::max(largest, length);
        }
    }
    connection_->CountStoredRunRow(bytes, largest);
}

void TADOQuery::Next() {
    if (!active_ || eof_) {
        return;
    }
    Move(false);
}

void TADOQuery::First() {
    if (!active_) {
        return;
    }
    // Refused even while the first row is still the current one.
    if (!query_ || query_->isForwardOnly()) {
        throw EDatabaseError(QStringLiteral("Operation not allowed on a unidirectional dataset"));
    }
    Move(true);
}

// Gives -1 when rows can only be read forward, because counting them would use them up. A closed
// query has 0.
int TADOQuery::RecordCount() {
    if (!active_) {
        return 0;
    }
    if (!query_ || query_->isForwardOnly()) {
        return -1;
    }
    int count = query_->size();
    // A negative size means the driver cannot tell, as with SQLite. The count then comes from the
    // last row, whose position 41 stands for 42 rows, and the old position is restored afterwards.
    if (count < 0) {
        const int position = query_->at();
        count = query_->last() ? query_->at() + 1 : 0;
        if (position >= 0) {
            query_->seek(position);
        } else if (position == QSql::AfterLastRow) {
            // The query now stands on its last row, so one step puts it past the end again.
            query_->next();
        } else {
            // A negative index puts the query back before its first row.
            query_->seek(-1);
        }
    }
    // Capped to the number of rows that Next() will reach.
    return MaxRecords > 0 ? std::min(count, MaxRecords) : count;
}

void TADOQuery::Close() {
    // Destroys the TField objects, so pointers from FindField() or FieldByName() do not outlive a
    // Close(), nor the next run, which begins with one.
    fields_.clear();
    wallClockColumns_.clear();
    ReleaseDirect(true);
    if (query_) {
        if (preparedText_.isEmpty()) {
            DropStatement();
        } else {
            // Frees the result but keeps the statement prepared, ready for another run with new
            // values.
            query_->finish();
        }
    }
    active_ = false;
    eof_ = true;
    empty_ = true;
    rowsRead_ = 0;
}

// Gives up the direct reader and the driver's query. With `keep`, a statement that is still usable
// goes to the connection's store; otherwise it is destroyed.
void TADOQuery::DropStatement(bool keep) {
    ReleaseDirect(keep);
    if (query_ && connection_) {
        // Releasing a prepared statement is a statement on the connection too.
        if (connection_->Dialect == kDialectPostgreSQL) {
            postgres_native::SettleDirectReading(connection_->Database());
        }
        connection_->statements_.remove(this);
        // A statement prepared on the open connection waits there for its next use.
        if (keep && !preparedText_.isEmpty() && preparedGeneration_ == connection_->openGeneration_) {
            query_->finish();
            // Read beforehand, because the order in which arguments are evaluated is not fixed and
            // query_ could already be empty.
            const bool forwardOnly = query_->isForwardOnly();
            connection_->KeepPreparedStatement(preparedText_, forwardOnly, std::move(query_));
        }
    }
    query_.reset();
    // An empty text and generation -1 stand for no prepared statement, so the next Run() cannot
    // take this one for reusable.
    preparedText_.clear();
    preparedGeneration_ = -1;
}

// Ignores case. Of several columns with the same name the first one wins. The query keeps
// ownership of the field.
TField* TADOQuery::FindField(const QString& name) const {
    for (const auto& field : fields_) {
        if (field->FieldName().compare(name, Qt::CaseInsensitive) == 0) {
            return field.get();
        }
    }
    return nullptr;
}

// For names that must exist: throws where FindField() returns null.
TField* TADOQuery::FieldByName(const QString& name) const {
    TField* field = FindField(name);
    if (!field) {
        throw EDatabaseError(QStringLiteral("Field '%1' not found").arg(name));
    }
    return field;
}

// Gives a null value when there is no current row.
QVariant TADOQuery::FieldValue(int index) const {
    if (const TDirectRow* row = DirectRow()) {
        return index >= 0 && index < FieldCount() ? row->Value(index) : QVariant();
    }
    if (!active_ || eof_ || !query_) {
        return QVariant();
    }
    QVariant text;
    // A timestamp column is read as its stored text; if that cannot be reached, the driver's value
    // below is used.
    if (index >= 0 && index < static_cast<int>(wallClockColumns_.size()) && wallClockColumns_[index] &&
        postgres_native::FieldText(*query_, index, text)) {
        return text;
    }
    return query_->value(index);
}

// Starts without a connection; SetConnection() has to be called before the query can run.
TVardelQuery::TVardelQuery(QObject* owner, int baseTimeout, int perDayTimeout) : TADOQuery(nullptr, owner) {
    SetTimeouts(baseTimeout, perDayTimeout);
}

// A base of 0 or less becomes 60, whereas 0 per day is accepted and only a negative number becomes
// 60: (0, 0) gives 60 and 0.
void TVardelQuery::SetTimeouts(int base, int perDay) {
    BaseTimeout = base > 0 ? base : 60;
    DayTimeout = perDay >= 0 ? perDay : 60;
}

// The caller frees the query with FreeQuery(). If `owner` is given, it deletes the query with
// itself unless that has happened before.
TADOQuery* NewQuery(TVardelDatabase* connection, bool readOnlyForwardOnly, QObject* owner) {
    auto* query = new TADOQuery(connection, owner);
    query->MaxRecords = 0;
    query->CommandTimeout = 60;
    query->ReadOnlyForwardOnly = readOnlyForwardOnly;
    return query;
}

namespace {

// A template because a TVardelQuery* cannot bind to a TADOQuery*&, and the caller's own pointer
// has to be set to null.
template <class Query>
void ReleaseQuery(Query*& query) {
    if (!query) {
        return;
    }
    // Each step has its own try, so an exception from closing does not keep the query from being
    // deleted.
    try {
        query->Close();
    } catch (...) {
    }
    try {
        query->ClearSQL();
    } catch (...) {
    }
    try {
        delete query;
    } catch (...) {
    }
    query = nullptr;
}

}  // namespace

void FreeQuery(TVardelDatabase* connection, TADOQuery*& query) {
    (void)connection;
    ReleaseQuery(query);
}

// CommandTimeout is left as the constructors set it, unlike in NewQuery(); the two time-outs given
// go to SetTimeouts(). FreeVardelQuery() is the counterpart.
TVardelQuery* NewVardelQuery(TVardelDatabase* connection, int baseTimeout, int perDayTimeout,
                             bool readOnlyForwardOnly, QObject* owner) {
    auto* query = new TVardelQuery(owner, baseTimeout, perDayTimeout);
    query->SetConnection(connection);
    query->MaxRecords = 0;
    query->ReadOnlyForwardOnly = readOnlyForwardOnly;
    return query;
}

void FreeVardelQuery(TVardelDatabase* connection, TVardelQuery*& query) {
    (void)connection;
    ReleaseQuery(query);
}
