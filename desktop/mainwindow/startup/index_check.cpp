/*
 * Reads the index lists of two tables from the database's own catalogue and decides which indexes
 * have to be re-created. ReadTableIndexes hides the difference between the dialects and gives both
 * the same upper-cased column lists. CheckIndexes compares these with the expected keys, and its
 * result selects the text of IndexRepairQuestion. Nothing here changes the database.
 */
#include "desktop/mainwindow/startup/index_check.h"

#include "datastore/schema/schema_values.h"
#include "datastore/sql/connection.h"
#include "datastore/sql/dialect.h"
#include "datastore/sql/query.h"
#include "datastore/sql/query_params.h"

namespace {

// Reads a result into rows of texts.
QList<QStringList> ReadRows(TVardelDatabase* database, const QString& sql, const QString& table) {
    QList<QStringList> rows;
    // Declared outside the try block and set to null so that the handler has a defined pointer to
    // pass on, even when NewQuery itself throws. FreeQuery is called on both ways out, before the
    // error travels on.
    TADOQuery* query = nullptr;
    try {
        query = NewQuery(database, true);
        query->SetSQL(sql);
        // The value is bound only when the statement has a :table parameter. That is the one name
        // this helper binds, so a statement needing any other value cannot use it.
        if (query->Parameters.FindParam(QStringLiteral("table"))) {
            SetQueryParam(query->Parameters, QStringLiteral("table"), table, false, 0);
        }
        query->Open();
        for (; !query->Eof(); query->Next()) {
            QStringList row;
            for (int i = 0; i < query->FieldCount(); ++i) {
                row << query->Fields(i)->AsString();
            }
            rows << row;
        }
    } catch (...) {
        FreeQuery(database, query);
        throw;
    }
    FreeQuery(database, query);
    return rows;
}

bool SameText(const QString& a, const char* b) {
    return a.compare(QLatin1String(b), Qt::CaseInsensitive) == 0;
}

}  // namespace

QList<TTableIndexInfo> ReadTableIndexes(TVardelDatabase* database, const QString& table) {
    QList<TTableIndexInfo> indexes;
    // One statement gives a row per index: name, 1 or 0 for unique, and the key columns joined by
    // ";". Comparing k.ord with indnkeyatts leaves out columns that are only included in the index
    // and not part of its key. Primary key indexes are skipped. The table name is lowered because
    // PostgreSQL folds unquoted names to lower case.
    if (database->Dialect == kDialectPostgreSQL) {
        const auto rows = ReadRows(
            database,
            QStringLiteral("SELECT i.relname, CASE WHEN ix.indisunique THEN 1 ELSE 0 END, "
                           "array_to_string(array(SELECT a.attname FROM unnest(ix.indkey) WITH ORDINALITY "
                           "k(attnum, ord) JOIN pg_attribute a ON a.attrelid=t.oid AND a.attnum=k.attnum "
                           "WHERE k.ord <= ix.indnkeyatts ORDER BY k.ord), ';') FROM pg_class t JOIN pg_index ix ON t.oid=ix.indrelid "
                           "JOIN pg_class i ON i.oid=ix.indexrelid JOIN pg_namespace n ON n.oid=t.relnamespace "
                           "WHERE t.relname=:table AND n.nspname=current_schema() AND NOT ix.indisprimary"),
            table.toLower());
        for (const QStringList& row : rows) {
            // Column text "a;b" becomes the list A, B. The order is that of the key, which
            // CheckIndexes relies on.
            indexes.append({row.value(0), row.value(2).toUpper().split(QLatin1Char(';'), Qt::SkipEmptyParts),
                            row.value(1) == QLatin1String("1")});
        }
        return indexes;
    }
    // SQLite: the names of the table's own indexes (not those it makes for keys).
    const auto list = ReadRows(database,
                               QStringLiteral("SELECT name, \"unique\" FROM pragma_index_list(:table) "
                                              "WHERE origin='c'"),
                               table);
    // The list was read in full and its query released before these inner queries start. Here
    // :table carries the index name, not the table's.
    for (const QStringList& row : list) {
        const auto columns = ReadRows(
            database, QStringLiteral("SELECT name FROM pragma_index_info(:table) ORDER BY seqno"), row.value(0));
        TTableIndexInfo info{row.value(0), {}, row.value(1) == QLatin1String("1")};
        for (const QStringList& column : columns) {
            info.fields << column.value(0).toUpper();
        }
        indexes.append(info);
    }
    return indexes;
}

// Measurements are judged first and tags second, and a wrong measurements key outranks a wrong tag
// key because All is the wider repair.
TIndexRepair CheckIndexes(TVardelDatabase* database) {
    const bool fileOrServer = database->Dialect == kDialectSQLite || database->Dialect == kDialectPostgreSQL;
    bool measurementsWrong = false;
    bool tagKeyUnique = false;
    try {
        const QList<TTableIndexInfo> measurements = ReadTableIndexes(database, QStringLiteral("measurements"));
        // Every database keys measurements on tag and time (on SQLite with the value as a
        // third column, see MeasurementsKeyColumns). An SQLite file of the older layout,
        // whose two-column key has a covering index beside it, is asked to re-index too:
        // the re-index converts it.
        const QString expected = MeasurementsKeyColumns(database->Dialect).join(QLatin1Char(';'));
        bool keyFound = false;
        // With fewer than two indexes the table is judged wrong without looking at names or
        // columns.
        measurementsWrong = measurements.size() < 2 && fileOrServer;
        for (const TTableIndexInfo& index : measurements) {
            // The assignment below overwrites the flag for each index, so the loop has to stop at
            // the first wrong one; otherwise a later index in order would clear the finding.
            if (measurementsWrong) {
                break;
            }
            keyFound = keyFound || SameText(index.name, "MEAKEY1");
            const QString fields = index.fields.join(QLatin1Char(';'));
            // Comparing the joined text makes column order count: "A;B" does not match "B;A".
            // Indexes with other names are not checked.
            measurementsWrong = SameText(index.name, "MEAKEY1") &&
                                fields.compare(expected, Qt::CaseInsensitive) != 0;
        }
        measurementsWrong = measurementsWrong || (!keyFound && fileOrServer);
        for (const TTableIndexInfo& index : ReadTableIndexes(database, QStringLiteral("tags"))) {
            // The flag needs an index of this name that is also unique; a missing one and a
            // non-unique one both leave it false.
            if (SameText(index.name, "TAGKEY1") && index.unique) {
                tagKeyUnique = true;
                break;
            }
        }
    } catch (const EDatabaseError&) {
        // What was found so far counts.
    }
    if (measurementsWrong) {
        return TIndexRepair::All;
    }
    if (!tagKeyUnique && fileOrServer) {
        return TIndexRepair::ConfigurationOnly;
    }
    return TIndexRepair::None;
}

QString IndexRepairQuestion(TIndexRepair repair) {
    if (repair == TIndexRepair::All) {
        return QStringLiteral(
            "To increase the performance of your database, some indices need to be re-created!\nRe-creating "
            "indices can take 10 minutes or more, do you want to re-create them now?");
    }
    // Any value but All gets this text, None included, so a caller should ask only when there is
    // something to repair.
    return QStringLiteral(
        "Some indices need to be re-created!\nRe-creating indices can take a few minutes, do you want to "
        "re-create them now?");
}
