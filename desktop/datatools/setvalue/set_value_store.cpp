/*
 * Writes a checked entry to the database in one transaction. StoreSetValue opens it and StoreSteps
 * does the work: for a product state the density tag is set up first, then the tag's own value is
 * stored and its dependants recalculated. A step fails by returning false or by throwing, and both
 * ways end in the same roll-back and cache reset.
 */
#include "desktop/datatools/setvalue/set_value_store.h"

#include <exception>

#include "datastore/sql/connection.h"
#include "datastore/sql/dialect.h"
#include "datastore/sql/query.h"
#include "datastore/sql/query_params.h"
#include "datastore/values/calculated_tags.h"
#include "datastore/values/measurement_store.h"
#include "datastore/values/tag_comments.h"

namespace {

// The data store's scaling takes a factor of 0 as 1: a vanishing factor stands in.
constexpr double kVanishingFactor = -1e-100;

// A value typed for the tag, with its dependants recalculated.
bool StoreTypedValue(TVardelDatabase* database, int tagId, TDateTime time, double value, double maxAge,
                     bool recalculate) {
    // The recalculation runs only after the value was saved; a failed save ends the chain with
    // false.
    return SaveMeasurement(database, tagId, time, value, 0, 1.0, 0.0, 0, false, maxAge) &&
           (!recalculate || RecalculateDependants(database, tagId, time, false, 1));
}

void RewriteDensityConversion(TVardelDatabase* database, int densityTagId, const TSetValueEntry& entry) {
    TADOQuery query(database);
    query.SetSQL(QStringLiteral("UPDATE tags SET cnvtableID=:cnvTableID, CALCDISABLED=:CALCDISABLED, FACTORMODE=0, "
                                "FACTOR=:FACTOR, %1=:OFFSET WHERE tagID=:tagID")
                     .arg(SqlName(database->Dialect, QStringLiteral("OFFSET"))));
    // A correction factor of 0 makes Factor -0.0, which also compares equal to 0. The density then
    // no longer depends on the temperature, so the tag's calculation is switched off and
    // StoreDensity stores the density as a plain value.
    const bool vanishing = entry.Factor == 0;
    SetQueryParam(query.Parameters, QStringLiteral("cnvTableID"), entry.State.CnvTableId, false, 0);
    SetQueryParam(query.Parameters, QStringLiteral("CALCDISABLED"), vanishing ? 1 : 0, false, 0);
    SetQueryParam(query.Parameters, QStringLiteral("FACTOR"), vanishing ? kVanishingFactor : entry.Factor, false, 0);
    SetQueryParam(query.Parameters, QStringLiteral("OFFSET"), entry.Offset, false, 0);
    SetQueryParam(query.Parameters, QStringLiteral("tagID"), densityTagId, false, 0);
    query.ExecSQL();
    // The connection's cached settings of the tag must show the new conversion.
    database->FlushCaches();
}

// Sets up the density tag D for the chosen product state.
bool StoreDensity(TVardelDatabase* database, const TSetValueTag& tag, const TSetValueEntry& entry) {
    const int densityTagId = tag.DensityTagId;
    bool ok = false;
    // A density typed by hand has neither a script nor a collected source, so its conversion is
    // left alone and the value itself is stored.
    if (tag.DensityByHand) {
        ok = StoreTypedValue(database, densityTagId, entry.Time, entry.Density, 0, true);
    } else {
        RewriteDensityConversion(database, densityTagId, entry);
        if (entry.Factor == 0) {
            ok = StoreTypedValue(database, densityTagId, entry.Time, entry.Density, 0, true);
        } else if (HasCalculationScript(tag.DensityScript)) {
            // The script must run after the conversion was rewritten and the caches flushed, so
            // that it works with the new factor and offset.
            ok = CalculateTag(database, densityTagId, entry.Time, entry.Time, entry.Time, 0, 0, tag.DensityScript,
                              false, 0) &&
                 RecalculateDependants(database, densityTagId, entry.Time, false, 1);
        } else {
            // What remains is a collected tag without a script: the new conversion is all it
            // needs, and no value is stored for it here.
            ok = true;
        }
    }
    // The comment goes to the product tag, not to the density tag, and whether it was saved does
    // not change the result.
    if (ok && (entry.State.CnvTableId == 0 || entry.State.CnvMode == 1)) {
        SaveTagComment(database, tag.TagId, entry.Time, ProductComment(entry), false);
    }
    return ok;
}

bool StoreSteps(TVardelDatabase* database, const TSetValueTag& tag, const TSetValueEntry& entry) {
    if (entry.DensityStep && !StoreDensity(database, tag, entry)) {
        return false;
    }
    if (!StoreTypedValue(database, tag.TagId, entry.Time, entry.Value, tag.MaxAge, tag.HasDependants)) {
        return false;
    }
    // CheckSetValueInput fills Comment only for a typed number, so this does not compete with the
    // product comment of a state.
    if (!entry.Comment.isEmpty()) {
        SaveTagComment(database, tag.TagId, entry.Time, entry.Comment, false);
    }
    return true;
}

}  // namespace

bool StoreSetValue(TVardelDatabase* database, const TSetValueTag& tag, const TSetValueEntry& entry) {
    bool ok = false;
    try {
        database->BeginTrans();
        ok = StoreSteps(database, tag, entry);
        if (ok) {
            database->CommitTrans();
        }
    } catch (const std::exception& failure) {
        database->LastError = QString::fromUtf8(failure.what());
        ok = false;
    }
    if (!ok) {
        // BeginTrans itself may have thrown, so there is not always a transaction to undo.
        if (database->InTransaction()) {
            database->RollbackTrans();
        }
        // The connection may hold recent values and settings that the roll-back undid.
        database->FreeRecentSpeeders();
        database->FlushCaches();
    }
    return ok;
}
