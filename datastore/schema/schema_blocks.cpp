/*
 * Runs the single schema statements and turns their failures into a result and a LastError text.
 * The existence checks go through OpenTable, which reads the field definitions of an empty result.
 * Creating and adding go through RunReported, with AddColumnOfForms on top of it for columns.
 * Dropping calls ExecuteSchemaStatement directly and discards its result. Nothing here clears
 * LastError on success, so its text may stem from an earlier call.
 */
#include "datastore/schema/schema_blocks.h"

#include <QStringList>

#include "datastore/sql/connection.h"
#include "datastore/sql/query.h"
#include "datastore/schema/schema_execute.h"
#include "datastore/schema/schema_statements.h"

namespace {

// "name message", or "table.name message" for a column or an index.
QString ErrorText(const QString& table, const QString& name, const QString& message) {
    return name.isEmpty() ? table + QLatin1Char(' ') + message
                          : table + QLatin1Char('.') + name + QLatin1Char(' ') + message;
}

// Opens the table with all its columns but no rows (only the field definitions are
// needed, and a large table must not be read), collecting the field names when asked.
// On failure the message goes to `errorMessage`.
bool OpenTable(TVardelDatabase* connection, const QString& table, QStringList* fieldNames,
               QString* errorMessage) {
    // Declared outside the try block so that the FreeQuery after the handlers is reached with it
    // on success and on failure. It is still null there when NewQuery itself throws.
    TADOQuery* query = nullptr;
    bool opened = false;
    try {
        query = NewQuery(connection, true);
        query->CommandTimeout = kSchemaExistenceTimeout;
        query->MaxRecords = 1;
        query->SetSQL(QStringLiteral("SELECT * FROM %1 WHERE 1=0").arg(SqlName(connection->Dialect, table)));
        query->Open();
        // The names must be copied while the query is open, before FreeQuery. They are appended to
        // the list, so a caller that reuses a list has to empty it first.
        if (fieldNames) {
            for (int i = 0; i < query->FieldCount(); ++i)
                fieldNames->append(query->Fields(i)->FieldName());
        }
        // Set as the last step, so an exception from opening or from reading the names leaves the
        // result false.
        opened = true;
    } catch (const EDatabaseError& error) {
        *errorMessage = error.Message();
    } catch (const std::exception& error) {
        *errorMessage = QString::fromLocal8Bit(error.what());
    }
    FreeQuery(connection, query);
    return opened;
}

// Runs a creating or adding statement; a failure goes to LastError as "table message"
// or "table.name message".
bool RunReported(TVardelDatabase* connection, const QString& sql, int timeout, const QString& table,
                 const QString& name) {
    QString message;
    if (ExecuteSchemaStatement(connection, sql, timeout, &message))
        return true;
    connection->LastError = ErrorText(table, name, message);
    return false;
}

// Tries the type forms in order until one is accepted.
bool AddColumnOfForms(TVardelDatabase* connection, const QString& table, const QString& column,
                      const QStringList& types) {
    // Stops at the first accepted form: when the first of three text forms is refused and the
    // second accepted, the third is never tried. Each refusal overwrites LastError, so after a
    // complete failure it holds the message of the last form.
    for (const QString& type : types) {
        if (RunReported(connection, AddColumnStatement(connection->Dialect, table, column, type),
                        kSchemaStatementTimeout, table, column))
            return true;
    }
    return false;
}

}  // namespace

bool TableExists(TVardelDatabase* connection, const QString& table) {
    QString message;
    if (OpenTable(connection, table, nullptr, &message))
        return true;
    // An empty name selects the "table message" form of the text. False stands for every failure
    // to open, a time-out as well as a missing table.
    connection->LastError = ErrorText(table, QString(), message);
    return false;
}

bool ColumnExists(TVardelDatabase* connection, const QString& table, const QString& column) {
    QStringList fieldNames;
    QString message;
    if (!OpenTable(connection, table, &fieldNames, &message)) {
        connection->LastError = ErrorText(table, column, message);
        return false;
    }
    // A missing column returns false without touching LastError, whereas a failed open has written
    // its message above. Only the text tells these two results apart.
    return fieldNames.contains(column, Qt::CaseInsensitive);
}

bool TableColumns(TVardelDatabase* connection, const QString& table, QStringList& names) {
    // Emptied first because OpenTable appends; otherwise names from an earlier call would stay in
    // front.
    names.clear();
    QString message;
    if (OpenTable(connection, table, &names, &message))
        return true;
    connection->LastError = ErrorText(table, QString(), message);
    return false;
}

bool CreateTable(TVardelDatabase* connection, const QString& table, const QString& keyColumn,
                 int textLength) {
    return RunReported(connection, CreateTableStatement(connection->Dialect, table, keyColumn, textLength),
                       kSchemaStatementTimeout, table, QString());
}

bool CreateIndex(TVardelDatabase* connection, const QString& table, const QString& indexName,
                 const QString& columns, bool unique, const QString& included) {
    // Uses the 900-second limit instead of the 60 seconds of plain statements, since the index is
    // built over all rows already in the table.
    return RunReported(connection,
                       CreateIndexStatement(connection->Dialect, table, indexName, columns, unique, included),
                       kSchemaRebuildTimeout, table, indexName);
}

bool DropIndex(TVardelDatabase* connection, const QString& table, const QString& indexName) {
    // No message pointer is passed, so the failure text of a drop is discarded and not written to
    // LastError here. RecreateIndex depends on this: the text it reports comes from the creation.
    ExecuteSchemaStatement(connection, DropIndexStatement(connection->Dialect, table, indexName),
                           kSchemaRebuildTimeout);
    return true;
}

bool RecreateIndex(TVardelDatabase* connection, const QString& table, const QString& indexName,
                   const QString& columns, bool unique, const QString& included) {
    // The drop must come first, because creating an index under a name still in use fails. If the
    // creation then fails, the table stays without this index until a later call succeeds.
    DropIndex(connection, table, indexName);
    return CreateIndex(connection, table, indexName, columns, unique, included);
}

bool DropColumn(TVardelDatabase* connection, const QString& table, const QString& column) {
    ExecuteSchemaStatement(connection, DropColumnStatement(connection->Dialect, table, column),
                           kSchemaRebuildTimeout);
    return true;
}

bool AddIntegerColumn(TVardelDatabase* connection, const QString& table, const QString& column) {
    return AddColumnOfForms(connection, table, column, {IntegerColumnType(connection->Dialect)});
}

bool AddFloatColumn(TVardelDatabase* connection, const QString& table, const QString& column) {
    return AddColumnOfForms(connection, table, column, {FloatColumnType(connection->Dialect)});
}

bool AddDateTimeColumn(TVardelDatabase* connection, const QString& table, const QString& column) {
    // Passes the whole list of forms in order of preference; integer, float and blob columns have
    // a single form and so a single attempt.
    return AddColumnOfForms(connection, table, column, DateTimeColumnTypes(connection->Dialect));
}

bool AddTextColumn(TVardelDatabase* connection, const QString& table, const QString& column, int length) {
    return AddColumnOfForms(connection, table, column, TextColumnTypes(connection->Dialect, length));
}

bool AddBlobColumn(TVardelDatabase* connection, const QString& table, const QString& column) {
    return AddColumnOfForms(connection, table, column, {BlobColumnType(connection->Dialect)});
}

bool DropTable(TVardelDatabase* connection, const QString& table) {
    // When the table is missing, TableExists leaves its message in LastError although the result
    // here is true.
    if (TableExists(connection, table))
        ExecuteSchemaStatement(connection, DropTableStatement(connection->Dialect, table),
                               kSchemaStatementTimeout);
    return true;
}
