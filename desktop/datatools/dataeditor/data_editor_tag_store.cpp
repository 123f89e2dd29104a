// Reading a tag's points for the editor and writing its edits back.
#include <exception>

#include "datastore/sql/connection.h"
#include "datastore/sql/query.h"
#include "datastore/sql/query_params.h"
#include "datastore/values/calculated_tags.h"
#include "datastore/values/measurement_store.h"
#include "datastore/values/original_values.h"
#include "desktop/datatools/dataeditor/data_editor_tag.h"
#include "desktop/datatools/tagdata/measurement_rows.h"

namespace {

// The names match the placeholders in both of Load's queries, so the same binding serves each of
// them after its SetSQL.
void BindDataEditorPeriod(TADOQuery* query, int tagId, double start, double end) {
    SetQueryParam(query->Parameters, QStringLiteral("tagID"), tagId, false, 0);
    SetQueryParam(query->Parameters, QStringLiteral("startofperiod"), start, true, 0);
    SetQueryParam(query->Parameters, QStringLiteral("endofperiod"), end, true, 0);
}

// Runs one statement with its own query, freed on both paths. A null value is for SQL without a
// :value placeholder. Exceptions are passed on to Save, which rolls the transaction back.
void ExecDataEditorWrite(TVardelDatabase* connection, const QString& sql, int tagId, double time,
                         const double* value) {
    TADOQuery* query = NewQuery(connection, false);
    try {
        query->SetSQL(sql);
        SetQueryParam(query->Parameters, QStringLiteral("tagid"), tagId, false, 0);
        SetQueryParam(query->Parameters, QStringLiteral("ts"), time, true, 0);
        if (value) {
            SetQueryParam(query->Parameters, QStringLiteral("value"), *value, false, 0);
        }
        query->ExecSQL();
    } catch (...) {
        FreeQuery(connection, query);
        throw;
    }
    FreeQuery(connection, query);
}

// The time of the tag's recent value, 0 when it has none.
double DataEditorRecentTime(TVardelDatabase* connection, int tagId) {
    TADOQuery* query = NewQuery(connection, true);
    double time = 0;
    try {
        query->SetSQL(QStringLiteral("SELECT TIMEOFMEASUREMENT FROM RECENTVALUES WHERE TAGID=:tagid"));
        SetQueryParam(query->Parameters, QStringLiteral("tagid"), tagId, false, 0);
        query->Open();
        // Without a row the time stays 0, which WritePoints takes as no recent value to compare
        // with.
        if (!query->Eof()) {
            time = query->Fields(0)->AsDateTime();
        }
    } catch (...) {
        FreeQuery(connection, query);
        throw;
    }
    FreeQuery(connection, query);
    return time;
}

// True for a point both added and deleted since the last save, for example State 1 | 2 | 4 = 7. A
// successful save drops psInserted from the points it wrote, so deleting one of those later gives
// State 4 and is written.
bool DataEditorPointNeverStored(const TDataEditorPoint& point) { return point.IsInserted() && point.IsDeleted(); }

}  // namespace

// Reads the measurements before the originals, because AddOriginal takes a time without a
// measurement as a deleted point. An exception while reading ends here as an empty list with
// Loaded false, so callers must check Loaded.
void TDataEditorTag::Load(double periodStart, double periodEnd) {
    TADOQuery* query = NewQuery(Connection, true);
    try {
        query->SetSQL(QStringLiteral("SELECT * FROM MEASUREMENTS WHERE TAGID=:tagID AND "
                                     "TIMEOFMEASUREMENT>:startofperiod AND TIMEOFMEASUREMENT<=:endofperiod "
                                     "ORDER BY TIMEOFMEASUREMENT"));
        BindDataEditorPeriod(query, TagId, periodStart, periodEnd);
        query->Open();
        for (; !query->Eof(); query->Next()) {
            AddMeasurement(query->FieldByName(QStringLiteral("TIMEOFMEASUREMENT"))->AsDateTime(),
                           query->FieldByName(QStringLiteral("MEASUREDVALUE"))->AsFloat());
        }
        query->Close();
        query->SetSQL(QStringLiteral("SELECT * FROM ORIGINALVALUES WHERE TAGID=:tagID AND "
                                     "TIMEOFMEASUREMENT>:startofperiod AND TIMEOFMEASUREMENT<=:endofperiod "
                                     "ORDER BY TIMEOFMEASUREMENT"));
        BindDataEditorPeriod(query, TagId, periodStart, periodEnd);
        query->Open();
        for (; !query->Eof(); query->Next()) {
            AddOriginal(query->FieldByName(QStringLiteral("TIMEOFMEASUREMENT"))->AsDateTime(),
                        query->FieldByName(QStringLiteral("MEASUREDVALUE"))->AsFloat(),
                        query->FieldByName(QStringLiteral("FLAG"))->AsInteger() > 0);
        }
        Loaded = true;
    } catch (...) {
        Clear();
        Loaded = false;
    }
    FreeQuery(Connection, query);
}

// The writes of one save, in list order; false at the first failure.
bool TDataEditorTag::WritePoints(double recentTime, bool& recentTouched) {
    for (const auto& entry : Points) {
        TDataEditorPoint& point = *entry;
        if (point.State == 0 || DataEditorPointNeverStored(point)) {
            continue;  // unchanged, or never reached the database
        }
        // A change is only saved with its original kept: a failing keep fails the save.
        if (!point.HasOriginalRow) {
            // Flag 1 marks a time that had no value before the edit, flag 0 keeps the first stored
            // value. A reading of 7.2 changed to 8 keeps 7.2 with flag 0; a point added at 8 keeps
            // 8 with flag 1. AddOriginal gets the flag back on the next load.
            const bool kept = point.OriginalFlag ? SaveOriginalValue(Connection, TagId, point.Time, point.Value, 1)
                                                 : SaveOriginalValue(Connection, TagId, point.Time,
                                                                     point.OriginalValue, 0);
            if (!kept) {
                return false;
            }
        }
        // A point that was edited in and is now deleted loses its original row too, since there is
        // no earlier value to restore.
        if (point.IsDeleted() && point.HasOriginalRow && point.OriginalFlag &&
            !DeleteOriginalValue(Connection, TagId, point.Time)) {
            return false;
        }
        // Deleting before inserting works whether or not the time has a row, as when a deleted
        // point is restored, and also clears further rows of the same time, of which loading kept
        // just the first.
        ExecDataEditorWrite(Connection,
                            QStringLiteral("DELETE FROM MEASUREMENTS WHERE TAGID=:tagid AND TIMEOFMEASUREMENT=:ts"),
                            TagId, point.Time, nullptr);
        if (!point.IsDeleted()) {
            ExecDataEditorWrite(Connection,
                                QStringLiteral("INSERT INTO MEASUREMENTS (TAGID, TIMEOFMEASUREMENT, MEASUREDVALUE) "
                                               "VALUES(:tagid, :ts, :value)"),
                                TagId, point.Time, &point.Value);
        }
        if (recentTime > 0 && SameMeasurementTime(point.Time, recentTime)) {
            recentTouched = true;
        }
        // Comes after the measurement is written, within the same transaction, so a failed
        // recalculation undoes the point's change as well.
        if (HasDependants && !RecalculateDependants(Connection, TagId, point.Time, false, 1)) {
            return false;
        }
    }
    return true;
}

// Commits all changed points or none. Points and Modified are updated only after the commit, so a
// failed save leaves the edits in place for another try.
bool TDataEditorTag::Save() {
    bool result = false;
    try {
        Connection->BeginTrans();
        bool recentTouched = false;
        result = WritePoints(DataEditorRecentTime(Connection, TagId), recentTouched);
        // The recent value must not keep a newest value that was changed or deleted.
        if (result && recentTouched) {
            result = RecentValueFromHistory(Connection, TagId);
        }
        if (result) {
            Connection->CommitTrans();
        }
    } catch (...) {
        result = false;
    }
    if (!result) {
        // BeginTrans itself may have thrown, leaving nothing to roll back. An exception from the
        // roll-back is swallowed so that the caller still gets false.
        if (Connection->InTransaction()) {
            try {
                Connection->RollbackTrans();
            } catch (...) {
            }
        }
        // The connection may hold a recent state that the roll-back undid.
        Connection->FreeRecentSpeeders();
        return false;
    }
    Modified = false;
    for (const auto& entry : Points) {
        TDataEditorPoint& point = *entry;
        if (point.State == 0 || DataEditorPointNeverStored(point)) {
            continue;
        }
        point.HasOriginalRow = true;
        // A deleted point keeps psDeleted, so range walks and the data line go on skipping it
        // while a restore can still find it. Dropping psInserted makes a later restore treat the
        // point as stored instead of erasing it.
        point.State = point.IsDeleted() ? std::uint32_t{TDataEditorPoint::psDeleted} : std::uint32_t{0};
    }
    return true;
}
