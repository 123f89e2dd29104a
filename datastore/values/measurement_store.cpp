#include "datastore/values/measurement_store.h"

#include <cmath>
#include <exception>

#include "datastore/sql/connection.h"
#include "datastore/values/device_value_conversion.h"
#include "datastore/values/measurement_writer.h"
#include "datastore/sql/query.h"
#include "datastore/sql/query_params.h"
#include "datastore/values/tag_limits.h"

namespace {

// History is purged only for ages of 0.04 day (57.6 minutes) and more.
constexpr double kShortestPurgedAge = 0.04;

// Deletes the tag's rows older than maxAge, at most once per clock hour. A failing purge
// is not recorded, so the tag's next value tries again.
void PurgeHistory(TVardelDatabase* database, TMeasurementWriter* writer, int tagId, double maxAge) {
    if (maxAge < kShortestPurgedAge) {
        return;
    }
    const TDateTime now = database->CurrentTime();
    const int hour = static_cast<int>(std::floor(now * 24));
    if (hour <= database->GetLastPurgeHour(tagId)) {
        return;
    }
    // Rows waiting in a batch must be in the table before old ones are deleted.
    writer->Flush();
    TADOQuery* query = nullptr;
    try {
        query = NewQuery(database, false);
        query->SetSQL(QStringLiteral("DELETE FROM MEASUREMENTS WHERE TAGID=") + QString::number(tagId) +
                      QStringLiteral(" AND TIMEOFMEASUREMENT<=:ts"));
        SetQueryParam(query->Parameters, QStringLiteral("ts"), now - maxAge, true, 0);
        query->ExecSQL();
        database->SetLastPurgeHour(tagId);
    } catch (const std::exception&) {
    }
    FreeQuery(database, query);
}

// Reads the time of the tag's recent value and its setpoint tags, once per connection.
void LoadRecentState(TVardelDatabase* database, TMeasurementWriter* writer, TRecentSpeeder* recent) {
    const QString tag = QString::number(recent->TagId);
    TADOQuery* query = nullptr;
    try {
        TDateTime pending = 0;
        if (writer->PendingRecentTime(recent->TagId, pending)) {
            recent->RecentTime = pending;
        } else {
            query = NewQuery(database, true);
            query->FailureKeepsTransaction = false;  // the store fails with it
            query->MaxRecords = 2;
            query->SetSQL(QStringLiteral("SELECT * FROM RECENTVALUES WHERE TAGID=") + tag);
            query->Open();
            if (!query->Eof()) {
                recent->RecentTime = query->FieldByName(QStringLiteral("TIMEOFMEASUREMENT"))->AsDateTime();
            }
            FreeQuery(database, query);
        }
    } catch (...) {
        FreeQuery(database, query);
        throw;
    }

    // Loaded afresh each time the recent time is unknown, so a retry adds nothing twice.
    recent->SetpointTags.clear();
    try {
        query = NewQuery(database, true);
        query->SetSQL(QStringLiteral("SELECT SETPOINTTAGID, SETPOINTTYPE FROM SETPOINTTAGS WHERE TAGID=") +
                      tag + QStringLiteral(" ORDER BY SETPOINTTYPE"));
        query->Open();
        for (; !query->Eof(); query->Next()) {
            recent->SetpointTags.append({query->FieldByName(QStringLiteral("SETPOINTTAGID"))->AsInteger(),
                                         query->FieldByName(QStringLiteral("SETPOINTTYPE"))->AsInteger()});
        }
    } catch (const std::exception&) {
    }
    FreeQuery(database, query);
}

// The limit of a setpoint tag that a value of its type sets, 0 for none; lower-side
// limits in the first pass, upper-side limits and the target in the second.
int LimitOfSetpointType(int setpointType, bool firstPass) {
    switch (setpointType) {
        case 4:
            return firstPass ? tlMinRange : 0;
        case 8:
            return firstPass ? tlLoLoLim : 0;
        case 16:
            return firstPass ? tlLoLim : 0;
        case 128:
            return firstPass ? 0 : tlMaxRange;
        case 64:
            return firstPass ? 0 : tlHiHiLim;
        case 32:
            return firstPass ? 0 : tlHiLim;
        case 2:
            return firstPass ? 0 : tlTarget;
        default:
            return 0;
    }
}

// Lower limits from the bottom up, then upper limits from the top down and the target
// last, so that the order of the limits pushes them outward before the target is set.
void ForwardToSetpointTags(TVardelDatabase* database, const QList<TSetpointTagRef>& setpointTags,
                           double value) {
    for (const TSetpointTagRef& setpoint : setpointTags) {
        if (const int code = LimitOfSetpointType(setpoint.SetpointType, true)) {
            WriteTagLimit(database, setpoint.SetpointTagId, code, value);
        }
    }
    for (auto it = setpointTags.crbegin(); it != setpointTags.crend(); ++it) {
        if (const int code = LimitOfSetpointType(it->SetpointType, false)) {
            WriteTagLimit(database, it->SetpointTagId, code, value);
        }
    }
}

}  // namespace

bool SaveMeasurement(TVardelDatabase* database, int tagId, TDateTime time, double value, int factorMode,
                     double factor, double offset, int conversionTableId, bool recentOnly, double maxAge) {
    if (tagId < 1) {
        return false;
    }
    try {
        if (!ConvertDeviceValue(database, conversionTableId, value, factorMode, factor, offset)) {
            return false;
        }
        TMeasurementWriter* writer = TMeasurementWriter::Of(database);
        if (!recentOnly) {
            writer->WriteHistory(tagId, time, value);
            PurgeHistory(database, writer, tagId, maxAge);
        }

        TRecentSpeeder* recent = database->GetRecentSpeeder(tagId);
        if (recent->RecentTime == 0) {
            LoadRecentState(database, writer, recent);
        }
        // An older value leaves the recent value alone, unless that lies in the future.
        const TDateTime now = database->CurrentTime();
        if (time < recent->RecentTime && recent->RecentTime <= now) {
            return true;
        }
        if (!writer->WriteRecent(tagId, time, value, now)) {
            // Another program stored a newer recent value since it was read here: it
            // stays, and so do the limits it set. Read afresh next time.
            recent->RecentTime = 0;
            return true;
        }
        recent->RecentTime = time;
        const QList<TSetpointTagRef> setpointTags = recent->SetpointTags;
        ForwardToSetpointTags(database, setpointTags, value);
        return true;
    } catch (const std::exception& error) {
        database->LastError = NowText() + QStringLiteral(" Failed to save record! Exception: ") +
                              QString::fromUtf8(error.what());
        return false;
    }
}

bool RecentValueFromHistory(TVardelDatabase* database, int tagId) {
    TADOQuery* query = nullptr;
    bool result = true;
    try {
        // Rows waiting in a batch count as history and as the recent value.
        TMeasurementWriter::Of(database)->Flush();
        query = NewQuery(database, false);
        query->MaxRecords = 1;
        query->SetSQL(QStringLiteral("SELECT TIMEOFMEASUREMENT, MEASUREDVALUE FROM MEASUREMENTS WHERE "
                                     "TAGID=:tagID ORDER BY TIMEOFMEASUREMENT DESC"));
        SetQueryParam(query->Parameters, QStringLiteral("tagID"), tagId, false, 0);
        query->Open();
        const bool hasHistory = !query->Eof();
        const TDateTime time = hasHistory ? query->Fields(0)->AsDateTime() : 0;
        const double value = hasHistory ? query->Fields(1)->AsFloat() : 0;
        query->Close();
        if (!hasHistory) {
            query->SetSQL(QStringLiteral("DELETE FROM RECENTVALUES WHERE TAGID=:tagID"));
            SetQueryParam(query->Parameters, QStringLiteral("tagID"), tagId, false, 0);
            query->ExecSQL();
        } else {
            query->SetSQL(QStringLiteral("UPDATE RECENTVALUES SET TIMEOFMEASUREMENT=:ts, MEASUREDVALUE=:val "
                                         "WHERE TAGID=:tagID"));
            SetQueryParam(query->Parameters, QStringLiteral("ts"), time, true, 0);
            SetQueryParam(query->Parameters, QStringLiteral("val"), value, false, 0);
            SetQueryParam(query->Parameters, QStringLiteral("tagID"), tagId, false, 0);
            if (query->ExecSQL() == 0) {
                query->SetSQL(QStringLiteral("INSERT INTO RECENTVALUES (TAGID, TIMEOFMEASUREMENT, MEASUREDVALUE) "
                                             "VALUES (:tagID, :ts, :val)"));
                SetQueryParam(query->Parameters, QStringLiteral("tagID"), tagId, false, 0);
                SetQueryParam(query->Parameters, QStringLiteral("ts"), time, true, 0);
                SetQueryParam(query->Parameters, QStringLiteral("val"), value, false, 0);
                query->ExecSQL();
            }
        }
        database->RecentSpeeders.Remove(QString::number(tagId));
    } catch (const std::exception& error) {
        database->LastError = NowText() + QStringLiteral(" Failed to update recent value! Exception: ") +
                              QString::fromUtf8(error.what());
        result = false;
    }
    FreeQuery(database, query);
    return result;
}
