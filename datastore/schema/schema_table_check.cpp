/*
 * Brings one table to its current schema, either by creating it whole or by adding what an older
 * one lacks. CheckTable chooses the path: CreateWholeTable takes the full column list and a
 * finishing function, RunUpgradeSteps walks a list of steps that must be ordered newest first.
 * Both do their work inside RunAllOrNothing and report failure by returning false, with the text
 * in the connection's LastError. The follow-up makers return functions that run later, inside that
 * transaction.
 */
#include "datastore/schema/schema_table_check.h"

#include "datastore/sql/connection.h"
#include "datastore/sql/query_error.h"
#include "datastore/schema/schema_blocks.h"
#include "datastore/schema/schema_execute.h"

bool AddColumn(TVardelDatabase* connection, const QString& table, const TColumnDef& column) {
    switch (column.Kind) {
        case TColumnKind::Integer:
            return AddIntegerColumn(connection, table, column.Name);
        case TColumnKind::Float:
            return AddFloatColumn(connection, table, column.Name);
        case TColumnKind::DateTime:
            return AddDateTimeColumn(connection, table, column.Name);
        case TColumnKind::Text:
            return AddTextColumn(connection, table, column.Name, column.Length);
        case TColumnKind::Blob:
            return AddBlobColumn(connection, table, column.Name);
    }
    // Reached only with a value outside the enum. The switch has no default, so a compiler that
    // checks enum switches can point out a kind that was added but not handled.
    return false;
}

bool AddColumns(TVardelDatabase* connection, const QString& table, const std::vector<TColumnDef>& columns) {
    for (const TColumnDef& column : columns) {
        if (!AddColumn(connection, table, column))
            return false;
    }
    return true;
}

bool RecreateIndexes(TVardelDatabase* connection, const QString& table,
                     const std::vector<TIndexDef>& indexes) {
    // No transaction is opened here: indexes re-created before a failure stay, unless the caller
    // runs this under RunAllOrNothing.
    for (const TIndexDef& index : indexes) {
        if (!RecreateIndex(connection, table, index.Name, index.Columns, index.Unique, index.Included))
            return false;
    }
    return true;
}

bool CreateIndexes(TVardelDatabase* connection, const QString& table, const std::vector<TIndexDef>& indexes) {
    for (const TIndexDef& index : indexes) {
        if (!CreateIndex(connection, table, index.Name, index.Columns, index.Unique, index.Included))
            return false;
    }
    return true;
}

bool RunAllOrNothing(TVardelDatabase* connection, const std::function<bool()>& work) {
    try {
        // When the transaction cannot be started, `work` is not run at all and there is nothing to
        // roll back.
        connection->BeginTrans();
    } catch (const EDatabaseError& error) {
        connection->LastError = error.Message();
        return false;
    }
    QString failure;
    if (work()) {
        try {
            return connection->CommitTrans();
        } catch (const EDatabaseError& error) {
            failure = error.Message();
        }
    } else {
        failure = connection->LastError;
    }
    // The failure's text is what the caller shows, not that of the rollback.
    connection->RollbackTrans();
    connection->LastError = failure;
    return false;
}

bool CreateWholeTable(TVardelDatabase* connection, const QString& table, const TTableKey& key,
                      const std::vector<TColumnDef>& columns, const std::function<bool()>& finish) {
    return RunAllOrNothing(connection, [&] {
        if (!CreateTable(connection, table, key.Name, key.TextLength))
            return false;
        if (!AddColumns(connection, table, columns))
            return false;
        // An empty function counts as success; it has to be tested first, since calling an empty
        // std::function throws.
        return finish ? finish() : true;
    });
}

std::function<bool()> CreateIndexFollowUp(TVardelDatabase* connection, const QString& table,
                                          const QString& indexName, const QString& columns) {
    // Captured by value because the function runs after this call has returned, when references to
    // the arguments could dangle. Only the connection's pointer is copied, so the connection must
    // outlive the function.
    return [=] { return CreateIndex(connection, table, indexName, columns, false); };
}

std::function<bool()> ConversionFollowUp(TVardelDatabase* connection, const QString& sql) {
    return [=] {
        TryExecute(connection, sql);
        return true;
    };
}

bool RunUpgradeSteps(TVardelDatabase* connection, const QString& table,
                     const std::vector<TUpgradeStep>& steps) {
    // The empty test must come first, since front() needs an element. Checking the newest marker
    // out here spares a current table the transaction.
    if (steps.empty() || ColumnExists(connection, table, steps.front().Marker))
        return true;
    return RunAllOrNothing(connection, [&] {
        for (size_t i = 0; i < steps.size(); ++i) {
            const TUpgradeStep& step = steps[i];
            // The first marker is skipped because it was just found missing. With steps A, B, C
            // and a table that already has C, A and B are applied, then the true returned at C
            // commits them.
            if (i > 0 && ColumnExists(connection, table, step.Marker))
                return true;
            // A step's columns must include its own marker, otherwise the step would run again at
            // the next check.
            if (!AddColumns(connection, table, step.Columns))
                return false;
            if (step.FollowUp && !step.FollowUp())
                return false;
        }
        return true;
    });
}

bool CheckTable(TVardelDatabase* connection, const QString& table, const TTableKey& key,
                const std::vector<TColumnDef>& columns, const std::function<bool()>& finish,
                const std::vector<TUpgradeStep>& steps) {
    // A new table skips the steps, so `columns` must already contain the newest marker; without it
    // the next check would start the upgrade chain on a table that is complete.
    if (!TableExists(connection, table))
        return CreateWholeTable(connection, table, key, columns, finish);
    return RunUpgradeSteps(connection, table, steps);
}

bool TryExecute(TVardelDatabase* connection, const QString& sql) {
    return ExecuteSchemaStatement(connection, sql, kSchemaStatementTimeout);
}
