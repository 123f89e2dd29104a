// TADOQuery's rows read straight from libpq (see TPostgresDirectRows).

#include <QSqlError>

#include "datastore/sql/connection.h"
#include "datastore/sql/postgres_direct_rows.h"
#include "datastore/sql/query.h"

bool TADOQuery::RunDirectPostgres(const QString& text, const QVariantList& values) {
    // Inside a transaction a failure must leave the transaction usable: the driver's way
    // wraps the statement in a savepoint for that.
    if ((FailureKeepsTransaction && connection_->NeedsStatementSavepoint()) || !TPostgresDirectRows::Supports(values) ||
        !postgres_native::ConnectionOf(connection_->Database())) {
        return false;
    }
    DropStatement();
    postgresDirect_ = std::make_unique<TPostgresDirectRows>();
    // Listed with the connection, which closes it before the connection closes.
    connection_->statements_.insert(this);
    connection_->PrepareStatementTimeout(CommandTimeout);
    QSqlError error;
    bool prepared = false;
    const QByteArray name = connection_->PostgresStatementName(text, prepared);
    const bool started = postgresDirect_->Start(connection_->Database(), text, values, name, prepared, error);
    connection_->FinishStatementTimeout();
    if (!started) {
        DropStatement(false);
        connection_->ForgetPostgresStatement(text);
        // A statement prepared earlier may no longer fit the table (another program
        // changed it since): prepared afresh once, outside a transaction.
        if (prepared && !connection_->InTransaction()) {
            return RunDirectPostgres(text, values);
        }
        throw EDatabaseError::FromSqlError(error, QStringLiteral("The statement failed"));
    }
    const bool onRow = postgresDirect_->OnRow();
    BuildPostgresDirectFields();
    active_ = true;
    rowsRead_ = onRow ? 1 : 0;
    eof_ = !onRow;
    empty_ = !onRow;
    CountRow();
    return true;
}
