/*
 * Gives SQL on an SQLite connection SIN and COS when the library lacks them.
 * EnsureSqlMathFunctions probes with a small SELECT, registers the functions if that fails, and
 * keeps the outcome in the connection's TMeasurementWriter, so a failure is remembered as well and
 * not tried again there.
 */
#include "datastore/sql/sqlite_functions.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariant>
#include <cmath>

#include "datastore/sql/connection.h"
#include "datastore/sql/dialect.h"
#include "datastore/values/measurement_writer.h"
#include "datastore/sql/sqlite_library.h"

namespace {

template <double (*Function)(double)>
void ApplyToArgument(sqlite3_context* context, int, sqlite3_value** arguments) {
    const TSqliteLibrary& api = TSqliteLibrary::Get();
    // Without this check NULL would read as 0.0, and COS(NULL) would give 1 instead of NULL.
    if (api.valueType(arguments[0]) == SQLITE_NULL) {
        api.resultNull(context);
        return;
    }
    api.resultDouble(context, Function(api.valueDouble(arguments[0])));
}

double Sine(double x) {
    return std::sin(x);
}
double Cosine(double x) {
    return std::cos(x);
}

bool HasMathFunctions(QSqlDatabase& database) {
    QSqlQuery probe(database);
    return probe.exec(QStringLiteral("SELECT SIN(0.5), COS(0.5)")) && probe.next();
}

}  // namespace

bool RegisterSqliteMathFunctions(QSqlDatabase& database) {
    sqlite3* connection = SqliteHandle(database);
    const TSqliteLibrary& api = TSqliteLibrary::Get();
    if (!connection || !api.createFunction || !api.valueType || !api.valueDouble || !api.resultDouble ||
        !api.resultNull) {
        return false;
    }
    // SQLITE_DETERMINISTIC promises the same result for the same argument, which lets SQLite
    // compute a call with constant arguments once.
    const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
    // COS is registered after SIN succeeds, so false can mean that SIN alone is in place.
    return api.createFunction(connection, "SIN", 1, flags, nullptr, &ApplyToArgument<Sine>, nullptr, nullptr,
                              nullptr) == SQLITE_OK &&
           api.createFunction(connection, "COS", 1, flags, nullptr, &ApplyToArgument<Cosine>, nullptr,
                              nullptr, nullptr) == SQLITE_OK;
}

bool EnsureSqlMathFunctions(TVardelDatabase* database) {
    if (database->Dialect != kDialectSQLite) {
        return true;
    }
    TMeasurementWriter* session = TMeasurementWriter::Of(database);
    if (!session->MathFunctionsChecked) {
        session->MathFunctionsReady =
            HasMathFunctions(database->Database()) || RegisterSqliteMathFunctions(database->Database());
        session->MathFunctionsChecked = true;
    }
    return session->MathFunctionsReady;
}
