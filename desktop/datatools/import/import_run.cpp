#include "desktop/datatools/import/import_run.h"

#include <stdexcept>

#include "datastore/sql/connection.h"
#include "datastore/sql/query.h"
#include "datastore/sql/query_params.h"
#include "datastore/values/calculated_tags.h"
#include "datastore/values/device_value_conversion.h"
#include "datastore/values/imported_tags.h"
#include "datastore/values/measurement_store.h"
#include "datastore/values/value_batch.h"
#include "desktop/datatools/import/file_properties.h"
#include "desktop/datatools/import/import_reader.h"
#include "desktop/datatools/import/stored_import_properties.h"

namespace {

// Values stored before the rows waiting for their bulk write are written out: the
// batch's pending rows stay few however large the file.
constexpr int kImportFlushValues = 1000;

// A failed step of the run; its text is the message the user sees.
struct TImportFailure {
    QString Text;
};

void MarkImportDependants(TVardelDatabase* database, FileProperties& properties) {
    TADOQuery query(database);
    query.ReadOnlyForwardOnly = true;
    query.SetSQL(QStringLiteral("SELECT INPUTREFCNT FROM TAGS WHERE TAGID=:tagId"));
    for (const auto& tag : properties.TagColumns) {
        tag->HasDependants = false;
        if (tag->TagId <= 0)
            continue;
        SetQueryParam(query.Parameters, QStringLiteral("tagId"), tag->TagId, false, 0);
        query.Open();
        tag->HasDependants = !query.Eof() && query.Fields(0)->AsInteger() > 0;
        query.Close();
    }
}

// A new tag for the column, made at its first value: a direction for the units "°" and
// "Dir...", a plain number otherwise.
void CreateColumnTag(TVardelDatabase* database, int locationId, TagProperties& tag, double firstValue) {
    const QString unit = tag.TagUnit;
    const bool direction = unit.compare(QStringLiteral("°"), Qt::CaseInsensitive) == 0 ||
                           unit.toUpper().startsWith(QStringLiteral("DIR"));
    const int tagType = direction ? 6 : 0;
    const double high = direction ? 360 : 100;
    const int parameterId = GetParameterId(database, unit.toUpper(), unit, unit);
    if (parameterId <= 0)
        throw TImportFailure{database->LastError};
    const int tagId = InsertImportedTag(database, locationId, QString(), tag.TagCode, tag.TagName, parameterId,
                                        tagType, 2, firstValue, 0, 0, high, high, 1, 0, 0);
    if (tagId <= 0)
        throw TImportFailure{database->LastError};
    tag.TagId = tagId;
    tag.TagText = tag.TagName;
}

void StoreImportRecords(TVardelDatabase* database, TValueBatch& batch, int locationId, FileProperties& properties,
                  TImportReader& reader, const TImportProgress& progress) {
    int waiting = 0;
    for (QString record = reader.FirstRecord(); !record.isEmpty(); record = reader.NextRecord()) {
        const int row = reader.CurrentRow;
        if (progress)
            progress(row);
        TDateTime time = 0;
        if (!reader.RecordTimestamp(record, time))
            throw TImportFailure{InvalidTimestampText(row)};
        for (const auto& column : properties.TagColumns) {
            TagProperties& tag = *column;
            bool present = false;
            double value = 0;
            if (!reader.RecordValue(tag, record, present, value))
                throw TImportFailure{InvalidValueText(tag.TagName, row)};
            if (!present)
                continue;
            if (!ConvertDeviceValue(database, tag.ConversionTableId, value, tag.FactorMode, tag.ValueFactor,
                                    tag.ValueOffset))
                throw TImportFailure{ConversionFailedText(tag.TagName, row)};
            if (tag.TagId <= 0)
                CreateColumnTag(database, locationId, tag, value);
            // The value is converted already; no age limit.
            if (!SaveMeasurement(database, tag.TagId, time, value, 0, 1, 0, 0, false, 0))
                throw TImportFailure{database->LastError};
            if (tag.HasDependants && !RecalculateDependants(database, tag.TagId, time, false, 1))
                throw TImportFailure{database->LastError};
            ++waiting;
        }
        // The transaction stays open; only the rows waiting for their bulk write go.
        if (waiting >= kImportFlushValues) {
            if (!batch.Flush())
                throw TImportFailure{database->LastError};
            waiting = 0;
        }
    }
}

void StoreImportSettings(TVardelDatabase* database, int locationId, const FileProperties& properties,
                     const QString& script) {
    TADOQuery query(database);
    query.SetSQL(QStringLiteral("UPDATE LOCATIONS SET IMPORTPROPERTIES=:IMPORTPROPERTIES WHERE LOCID=:locId"));
    SetBlobParam(query.Parameters, QStringLiteral("IMPORTPROPERTIES"),
                 StoredImportPropertiesValue(properties, script));
    SetQueryParam(query.Parameters, QStringLiteral("locId"), locationId, false, 0);
    query.ExecSQL();
}

// The connection's caches may hold rows of the rolled-back tags and values.
void ForgetRolledBackRows(TVardelDatabase* database) {
    database->FlushCaches();
    database->FreeRecentSpeeders();
}

}  // namespace

bool RunImport(TVardelDatabase* database, int locationId, FileProperties& properties, TImportReader& reader,
               const QString& script, TImportMode mode, QString& errorText, const TImportProgress& progress) {
    errorText.clear();
    // The data store's batch: one transaction, the values written in bulk where the
    // database has a bulk path.
    TValueBatch batch(database);
    if (!batch.Active()) {
        errorText = database->LastError;
        return false;
    }
    try {
        if (mode == TImportMode::Import) {
            MarkImportDependants(database, properties);
            StoreImportRecords(database, batch, locationId, properties, reader, progress);
        }
        StoreImportSettings(database, locationId, properties, script);
        // A commit that fails loses the import: it is a failure like any other.
        if (batch.Commit())
            return true;
        // The batch rolled itself back.
        errorText = database->LastError;
        ForgetRolledBackRows(database);
        return false;
    } catch (const TImportFailure& failure) {
        errorText = failure.Text;
    } catch (const EDatabaseError& error) {
        errorText = error.Message();
    } catch (const std::exception& error) {
        errorText = QString::fromUtf8(error.what());
    }
    batch.Rollback();
    ForgetRolledBackRows(database);
    return false;
}
