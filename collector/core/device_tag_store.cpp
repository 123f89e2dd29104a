/*
 * Writes logger values to the tags that carry a device tag, creating the station's location and
 * the tag on first use. SaveRecordValue passes a point record on to StoreDeviceTagValue, which
 * looks for the tag ids in the connection's cache, then in the database, and only then creates
 * what is missing. The cache is filled only with ids that a query has returned, so a failed
 * creation leaves no trace there. Failures come back as false or 0, and exceptions derived from
 * std::exception leave their text in LastError.
 */
#include "collector/core/device_tag_store.h"

#include <exception>
#include <memory>

#include "collector/core/scoped_query.h"
#include "collector/core/station_locations.h"
#include "datastore/sql/connection.h"
#include "datastore/values/imported_tags.h"
#include "datastore/sql/query_params.h"
#include "datastore/values/tag_value_store.h"

namespace {

constexpr int kDirectionTagType = 6;

// TAGIDs of the station's tags that carry the device tag, ascending.
QList<int> LookupDeviceTags(TVardelDatabase* database, int daqId, const QString& stationCode,
                            const QString& deviceTag) {
    TScopedQuery query(database);
    // For a DAQ unit the id alone selects the locations and the station code is ignored. Otherwise
    // the code selects them, and DAQID=0 keeps out a DAQ unit's location that has the same code.
    if (daqId > 0) {
        query->SetSQL(
            QStringLiteral("SELECT TAGID FROM TAGS, LOCATIONS WHERE TAGS.LOCID=LOCATIONS.LOCID AND DAQID=") +
            QString::number(daqId) + QStringLiteral(" AND DAQTAG=:daqTag ORDER BY TAGID"));
    } else {
        query->SetSQL(
            QStringLiteral("SELECT TAGID FROM TAGS, LOCATIONS WHERE TAGS.LOCID=LOCATIONS.LOCID AND "
                           "DAQCODE=:DAQCode AND DAQTAG=:daqTag AND DAQID=0 ORDER BY TAGID"));
        SetQueryParam(query->Parameters, QStringLiteral("DAQCode"), stationCode.left(32), false, 0);
    }
    SetQueryParam(query->Parameters, QStringLiteral("daqTag"), deviceTag.left(254), false, 0);
    return query.ReadIntegers(QStringLiteral("TAGID"));
}

}  // namespace

// Unit 7 with tag "T1" gives "7:-:T1", and unit 0 at station "A12" gives "0:A12:T1". The "-"
// matches LookupDeviceTags, which ignores the code for a DAQ unit: with the code in the key, the
// same tag ids would be cached once per code.
QString DeviceTagKey(int daqId, const QString& stationCode, const QString& deviceTag) {
    return QString::number(daqId) + QLatin1Char(':') + (daqId > 0 ? QStringLiteral("-") : stationCode) +
           QLatin1Char(':') + deviceTag;
}

bool IsDirectionChannel(const QString& unit, const QString& parameterCode) {
    return unit.compare(QStringLiteral("°"), Qt::CaseInsensitive) == 0 ||
           parameterCode.toUpper().startsWith(QLatin1String("DIR"));
}

bool SaveRecordValue(TVardelDatabase* database, const QString& stationCode, const QString& stationName,
                     const QString& deviceTag, const QString& name, TDateTime time, double value,
                     const QString& parameterCode, const QString& parameterName, const QString& unit,
                     int decimals, double rangeMinimum, double lowLimit, double highLimit,
                     double rangeMaximum, bool recentOnly, double factor, double offset, int logFlags,
                     int rootLocation) {
    // Nothing identifies a tag here, so a retry could not succeed either; true lets the caller
    // finish with the record.
    if (stationCode.isEmpty() && deviceTag.isEmpty()) {
        return true;
    }
    return StoreDeviceTagValue(database, 0, stationCode, stationName, deviceTag, deviceTag, name, time, value,
                               parameterCode, parameterName, unit, decimals, rangeMinimum, lowLimit,
                               highLimit, rangeMaximum, recentOnly, factor, offset, logFlags, rootLocation);
}

bool StoreDeviceTagValue(TVardelDatabase* database, int daqId, const QString& stationCode,
                         const QString& stationName, const QString& deviceTag, const QString& tagCode,
                         const QString& name, TDateTime time, double value, const QString& parameterCode,
                         const QString& parameterName, const QString& unit, int decimals, double rangeMinimum,
                         double lowLimit, double highLimit, double rangeMaximum, bool recentOnly,
                         double factor, double offset, int logFlags, int rootLocation) {
    try {
        const QString key = DeviceTagKey(daqId, stationCode, deviceTag);
        // A hit skips every lookup and creation below, so after the first value of a channel only
        // the StoreTagValue calls remain.
        TTagSpeeder* speeder = database->GetTagSpeeder(key);
        if (!speeder) {
            QList<int> tagIds = LookupDeviceTags(database, daqId, stationCode, deviceTag);
            if (tagIds.isEmpty()) {
                // A failed creation caches nothing: the record stays queued and the
                // creation is tried again with it.
                const int locationId =
                    FindLocationId(database, daqId, stationCode, stationName, rootLocation);
                if (locationId <= 0) {
                    return false;
                }
                // The location may just have been copied from a template that has the tag.
                tagIds = LookupDeviceTags(database, daqId, stationCode, deviceTag);
                if (tagIds.isEmpty()) {
                    const bool direction = IsDirectionChannel(unit, parameterCode);
                    const int parameterId = GetParameterId(database, parameterCode, parameterName, unit);
                    // A direction channel gets fixed limits in place of the caller's: 0 for range
                    // minimum and low limit, 360 for high limit and range maximum. Other channels
                    // get type 0 and the limits passed in.
                    const int tagId = InsertImportedTag(
                        database, locationId, deviceTag, tagCode, name, parameterId,
                        direction ? kDirectionTagType : 0, decimals, value, direction ? 0 : rangeMinimum,
                        direction ? 0 : lowLimit, direction ? 360 : highLimit, direction ? 360 : rangeMaximum,
                        factor, offset, logFlags);
                    if (tagId <= 0) {
                        return false;
                    }
                    // The ids are read back instead of using tagId directly, which proves that the
                    // lookup for this key finds the new tag. Otherwise the next uncached value
                    // would find no tag and create another one.
                    tagIds = LookupDeviceTags(database, daqId, stationCode, deviceTag);
                    if (tagIds.isEmpty()) {
                        database->LastError =
                            NowText() + QStringLiteral(" Failed to save record! Exception: ") +
                            QStringLiteral("the new tag of %1 is not at its station").arg(key);
                        return false;
                    }
                }
            }
            // Reached only with at least one id, so an empty list is not cached; a cached empty
            // list would make the loop below report success without storing anything.
            auto entry = std::make_unique<TTagSpeeder>();
            entry->TagIds = tagIds;
            speeder = database->TagSpeeders.Add(key, std::move(entry));
        }
        // Copied: a recalculation inside StoreTagValue may flush the caches.
        const QList<int> tagIds = speeder->TagIds;
        // Stops at the first tag that refuses. With tags 11, 12 and 13 and a refusal by 12, tag 11
        // already has the value, 13 has not been tried, and a retry starts again at 11.
        for (const int tagId : tagIds) {
            if (!StoreTagValue(database, tagId, time, value, recentOnly, 1)) {
                return false;
            }
        }
        return true;
    } catch (const std::exception& error) {
        database->LastError = NowText() + QStringLiteral(" Failed to save record! Exception: ") +
                              QString::fromUtf8(error.what());
        return false;
    }
}

int FindLocationId(TVardelDatabase* database, int daqId, const QString& stationCode,
                   const QString& stationName, int rootLocation) {
    if (stationCode.isEmpty() && daqId <= 0) {
        return 2;
    }
    int result = 0;
    try {
        QList<int> found;
        {
            // The inner block ends this query before InsertStationLocation works on the same
            // connection.
            TScopedQuery query(database);
            QString sql = QStringLiteral("SELECT LOCID FROM LOCATIONS WHERE DAQID=") + QString::number(daqId);
            // The code can be empty here only for a DAQ unit, since the test at the top has dealt
            // with the other case; the unit's id then selects the location alone.
            if (!stationCode.isEmpty()) {
                sql += QStringLiteral(" AND DAQCODE=:DAQCode");
            }
            query->SetSQL(sql + QStringLiteral(" ORDER BY LOCID"));
            // Together with the ascending order, this returns the lowest LOCID when several
            // locations match.
            query->MaxRecords = 1;
            SetQueryParam(query->Parameters, QStringLiteral("DAQCode"), stationCode.left(32), false, 0);
            found = query.ReadIntegers(QStringLiteral("LOCID"));
        }
        result = found.isEmpty()
                     ? InsertStationLocation(database, daqId, stationCode, stationName, rootLocation)
                     : found.first();
    } catch (const std::exception& error) {
        // The result is still 0 when an exception arrives here, which StoreDeviceTagValue treats
        // as a failure because it accepts only ids above 0.
        database->LastError = NowText() + QStringLiteral(" Failed to get location ID! Exception: ") +
                              QString::fromUtf8(error.what());
    }
    return result;
}
