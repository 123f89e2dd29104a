/*
 * Runs one SQLite statement through the library's C functions and reads its rows forward, field by
 * field. A caller asks Supports first; Prepare then compiles the text, or takes up the statement
 * kept from the last run, and binds the values. Step moves along the rows, and the column readers
 * work on the row it stands on. Stop keeps the statement for another run, while Finish releases
 * it. Apart from ColumnCount and RowBytes, the column readers need a prepared statement and do not
 * check for one.
 */
#include "datastore/sql/sqlite_direct_rows.h"

#include <QByteArray>
#include <algorithm>

#include "datastore/sql/dialect.h"

TSqliteDirectRows::~TSqliteDirectRows() {
    Finish();
}

bool TSqliteDirectRows::Supports(const QVariantList& values) {
    if (!TSqliteLibrary::Get().ReadsDirectly()) {
        return false;
    }
    // The kinds admitted here have to match the switch in Prepare, whose default case binds
    // whatever is left through toLongLong().
    return AllValuesPassable(values, [](const QVariant& value) {
        const int kind = value.metaType().id();
        return IsWholeNumberKind(kind) || kind == QMetaType::Bool || kind == QMetaType::Double ||
               kind == QMetaType::Float || kind == QMetaType::QString || kind == QMetaType::QByteArray;
    });
}

bool TSqliteDirectRows::Prepare(sqlite3* handle, const QString& text, const QVariantList& values, QString& error) {
    if (statement_ && handle == handle_ && text == text_) {
        // SQLite refuses to bind to a statement that is part-way through its rows, so the reset
        // comes first. Clearing the bindings sets the parameters to NULL, leaving no value from
        // the last run.
        library_.reset(statement_);
        library_.clearBindings(statement_);
    } else {
        Finish();
        // Stored before compiling, because LastErrorText() reads the message from this connection.
        handle_ = handle;
        const QByteArray sql = text.toUtf8();
        if (library_.prepareV2(handle, sql.constData(), static_cast<int>(sql.size()), &statement_, nullptr) !=
            SQLITE_OK) {
            error = LastErrorText();
            Finish();
            return false;
        }
        // Set on success alone, so a text that failed to compile is not taken for a kept
        // statement.
        text_ = text;
    }
    reading_ = true;
    int result = SQLITE_OK;
    for (int i = 0; i < values.size() && result == SQLITE_OK; ++i) {
        const QVariant& value = values[i];
        const int at = i + 1;
        if (value.isNull()) {
            result = library_.bindNull(statement_, at);
            continue;
        }
        switch (value.metaType().id()) {
            case QMetaType::Double:
            case QMetaType::Float:
                result = library_.bindDouble(statement_, at, value.toDouble());
                break;
            case QMetaType::QString: {
                const QByteArray bytes = value.toString().toUtf8();
                // SQLITE_TRANSIENT makes SQLite copy the bytes at once; `bytes` is gone at the end
                // of this case, before the first step.
                result = library_.bindText(statement_, at, bytes.constData(), static_cast<int>(bytes.size()),
                                           SQLITE_TRANSIENT);
                break;
            }
            case QMetaType::QByteArray: {
                const QByteArray bytes = value.toByteArray();
                result = library_.bindBlob(statement_, at, bytes.constData(), static_cast<int>(bytes.size()),
                                           SQLITE_TRANSIENT);
                break;
            }
            default:
                result = library_.bindInt64(statement_, at, value.toLongLong());
                break;
        }
    }
    if (result != SQLITE_OK) {
        // The message is fetched before Finish(), as a further library call may replace it.
        error = LastErrorText();
        Finish();
        return false;
    }
    return true;
}

bool TSqliteDirectRows::Step(bool& failed) {
    failed = false;
    if (!statement_ || !reading_) {
        return false;
    }
    const int result = library_.step(statement_);
    if (result == SQLITE_ROW) {
        return true;
    }
    // The end of the rows is SQLITE_DONE; any other code, such as SQLITE_BUSY, counts as a
    // failure.
    failed = result != SQLITE_DONE;
    return false;
}

void TSqliteDirectRows::Stop() {
    if (statement_ && reading_) {
        // A statement left in the middle of its rows would hold its read transaction open.
        library_.reset(statement_);
    }
    reading_ = false;
}

void TSqliteDirectRows::Finish() {
    if (statement_) {
        library_.finalize(statement_);
        statement_ = nullptr;
    }
    // Without the text, Prepare compiles afresh next time. handle_ is kept, so the last error can
    // still be read after this.
    text_.clear();
    reading_ = false;
}

int TSqliteDirectRows::ColumnCount() const {
    return statement_ ? library_.columnCount(statement_) : 0;
}

QString TSqliteDirectRows::ColumnName(int column) const {
    return QString::fromUtf8(library_.columnName(statement_, column));
}

QString TSqliteDirectRows::DeclaredType(int column) const {
    // An expression column has no declared type; SQLite then gives a null pointer, which becomes a
    // null string.
    return QString::fromUtf8(library_.columnDecltype(statement_, column));
}

int TSqliteDirectRows::ColumnType(int column) const {
    return library_.columnType(statement_, column);
}

QVariant TSqliteDirectRows::Value(int column) const {
    // The type is asked before the value, since the column functions may convert the value, after
    // which its type is undefined.
    switch (ColumnType(column)) {
        case SQLITE_INTEGER:
            return QVariant(static_cast<qlonglong>(library_.columnInt64(statement_, column)));
        case SQLITE_FLOAT:
            return QVariant(library_.columnDouble(statement_, column));
        case SQLITE_TEXT: {
            const auto* text = reinterpret_cast<const char*>(library_.columnText(statement_, column));
            return QVariant(QString::fromUtf8(text, library_.columnBytes(statement_, column)));
        }
        case SQLITE_BLOB: {
            const auto* data = static_cast<const char*>(library_.columnBlob(statement_, column));
            return QVariant(QByteArray(data, library_.columnBytes(statement_, column)));
        }
        default:
            // As the driver gives NULL: a null text.
            return QVariant(QMetaType::fromType<QString>());
    }
}

bool TSqliteDirectRows::Number(int column, double& value, bool& isInteger, qint64& whole) const {
    switch (ColumnType(column)) {
        case SQLITE_INTEGER:
            isInteger = true;
            // `whole` is exact where `value` may not be: 9007199254740993 becomes 9007199254740992
            // as a double.
            whole = library_.columnInt64(statement_, column);
            value = static_cast<double>(whole);
            return true;
        case SQLITE_FLOAT:
            isInteger = false;
            value = library_.columnDouble(statement_, column);
            return true;
        default:
            return false;
    }
}

bool TSqliteDirectRows::Text(int column, const char*& text, qsizetype& length) const {
    if (ColumnType(column) != SQLITE_TEXT) {
        return false;
    }
    text = reinterpret_cast<const char*>(library_.columnText(statement_, column));
    length = library_.columnBytes(statement_, column);
    return text != nullptr;
}

bool TSqliteDirectRows::StoredDateTime(int column, TDateTime& value) const {
    const char* text = nullptr;
    qsizetype length = 0;
    return Text(column, text, length) && DateTimeFromStoredText(text, length, value);
}

QString TSqliteDirectRows::LastErrorText() const {
    return handle_ ? QString::fromUtf8(library_.errmsg(handle_)) : QString();
}

int TSqliteDirectRows::LastErrorCode() const {
    return handle_ ? library_.extendedErrcode(handle_) : 0;
}

qint64 TSqliteDirectRows::RowBytes(qint64& largest) const {
    qint64 total = 0;
    largest = 0;
    const int count = ColumnCount();
    for (int column = 0; column < count; ++column) {
        const int type = library_.columnType(statement_, column);
        // A NULL counts 8 too: a row of an integer, the text "abcde" and a NULL comes to 8 + 5 + 8
        // = 21, with 8 as the largest.
        const qint64 length =
            type == SQLITE_TEXT || type == SQLITE_BLOB ? library_.columnBytes(statement_, column) : 8;
        total += length;
        largest = std::max(largest, length);
    }
    return total;
}
