/*
 * Keeps the value a measurement had before it was edited, and rounds edited values. Saving looks
 * for a row and inserts one only when none is found, both steps inside one write transaction for
 * the tag; deleting is a single statement. Either one turns an exception into a text in LastError
 * and a false result. The rounding is plain arithmetic and touches no database.
 */
#include "datastore/values/original_values.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "datastore/sql/connection.h"
#include "datastore/sql/query.h"
#include "datastore/sql/query_params.h"
#include "datastore/sql/write_transaction.h"

namespace {

// Every failure of a data-store operation (EDatabaseError too) carries its message in what().
void SetFailure(TVardelDatabase* database, const QString& message, const std::exception& error) {
    database->LastError = NowText() + message + QString::fromUtf8(error.what());
}

}  // namespace

bool SaveOriginalValue(TVardelDatabase* database, int tagId, TDateTime timeOfMeasurement, double value,
                       int flag) {
    TADOQuery* query = nullptr;
    bool result = true;
    try {
        // The first value saved stays also when two programs save one at once.
        TWriteTransaction transaction(database, kOriginalValueLocks, tagId);
        query = NewQuery(database, false);
        query->MaxRecords = 2;
        query->SetSQL(
            QStringLiteral("SELECT * FROM ORIGINALVALUES WHERE TAGID=:tagID AND TIMEOFMEASUREMENT=:ts"));
        SetQueryParam(query->Parameters, QStringLiteral("tagID"), tagId, false, 0);
        SetQueryParam(query->Parameters, QStringLiteral("ts"), timeOfMeasurement, true, 0);
        query->Open();
        const bool exists = !query->Eof();
        query->Close();
        // A row already there is left as it is and still counts as success: after edits from 10 to
        // 12 and then to 15, the second call brings 12 but the row keeps 10.
        if (!exists) {
            query->SetSQL(
                QStringLiteral("INSERT INTO ORIGINALVALUES (TAGID, TIMEOFMEASUREMENT, MEASUREDVALUE, FLAG) "
                               "VALUES (:tagID, :ts, :value, :flag)"));
            SetQueryParam(query->Parameters, QStringLiteral("tagID"), tagId, false, 0);
            SetQueryParam(query->Parameters, QStringLiteral("ts"), timeOfMeasurement, true, 0);
            SetQueryParam(query->Parameters, QStringLiteral("value"), value, false, 0);
            // The flag decides whether the row can go again: DeleteOriginalValue removes only rows
            // stored with 1.
            SetQueryParam(query->Parameters, QStringLiteral("flag"), flag, false, 0);
            query->ExecSQL();
        }
        FreeQuery(database, query);
        // Inside the try, so that a commit that throws is also reported as false.
        transaction.Commit();
    } catch (const std::exception& error) {
        SetFailure(database, QStringLiteral(" Failed to insert original value! Exception: "), error);
        result = false;
    }
    FreeQuery(database, query);
    return result;
}

bool DeleteOriginalValue(TVardelDatabase* database, int tagId, TDateTime timeOfMeasurement) {
    TADOQuery* query = nullptr;
    bool result = true;
    try {
        query = NewQuery(database, false);
        // Finding no such row, or one with another FLAG, is no error: the result is still true.
        query->SetSQL(QStringLiteral(
            "DELETE FROM ORIGINALVALUES WHERE TAGID=:tagID AND TIMEOFMEASUREMENT=:ts AND FLAG=1"));
        SetQueryParam(query->Parameters, QStringLiteral("tagID"), tagId, false, 0);
        SetQueryParam(query->Parameters, QStringLiteral("ts"), timeOfMeasurement, true, 0);
        query->ExecSQL();
    } catch (const std::exception& error) {
        SetFailure(database, QStringLiteral(" Failed to delete original value! Exception: "), error);
        result = false;
    }
    FreeQuery(database, query);
    return result;
}

double RoundEditedValue(double value, int decimals) {
    // The clamp keeps the scale between 1 and 10 to the power of 15, so the division below never
    // meets zero.
    const double scale = std::trunc(std::pow(10.0, std::clamp(decimals, 0, 15)));
    // With 2 decimals 2.125 becomes 212.5, then 213 after adding the half, and ends as 2.13.
    return std::floor(scale * value + 0.5) / scale;
}
