/*
 * Runs one schema statement in its own query and turns an exception into a false result with an
 * optional message.
 */
#include "datastore/schema/schema_execute.h"

#include "datastore/sql/query.h"

bool ExecuteSchemaStatement(TVardelDatabase* connection, const QString& sql, int timeoutSeconds,
                            QString* errorMessage) {
    // Kept outside the try block so that FreeQuery gets it after a failure too.
    TADOQuery* query = nullptr;
    bool done = false;
    try {
        query = NewQuery(connection, false);
        query->CommandTimeout = timeoutSeconds;
        query->ParamCheck = false;  // schema statements carry no parameters
        query->SetSQL(sql);
        query->ExecSQL();
        // Reached only when ExecSQL has returned without an exception.
        done = true;
    } catch (const EDatabaseError& error) {
        if (errorMessage)
            *errorMessage = error.Message();
    } catch (const std::exception& error) {
        if (errorMessage)
            *errorMessage = QString::fromLocal8Bit(error.what());
    }
    FreeQuery(connection, query);
    return done;
}
