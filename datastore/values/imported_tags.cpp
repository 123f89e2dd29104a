/*
 * Adds tags and parameters for imported data. InsertImportedTag and InsertParameter both let
 * InsertWithNewId choose the id and give it a callback that fills in and runs the INSERT for that
 * id. GetParameterId looks a code up first and calls InsertParameter when no row is found.
 * Exceptions caught in these functions become a message in LastError and a result of 0, so a
 * caller has to test the id before using it.
 */
#include "datastore/values/imported_tags.h"

#include <exception>

#include "datastore/sql/connection.h"
#include "datastore/sql/dialect.h"
#include "datastore/sql/new_id.h"
#include "datastore/sql/query.h"
#include "datastore/sql/query_params.h"

namespace {

// Codes, names and units are cut to this length before they are bound; the DAQ tag has its own,
// longer limit.
constexpr int kCodeLength = 32;
constexpr int kDaqTagLength = 254;
constexpr int kLatitudeTagType = 7;
constexpr int kLongitudeTagType = 8;
// A bit of logFlags; when it is set, the new tag gets the narrower display right below.
constexpr int kRecentOnlyLogFlag = 0x01;
constexpr int kAllPagesDisplayRight = 0xFF0;
constexpr int kRecentValuesDisplayRight = 0x0F0;

// The latitude and longitude rule: the tag type and, for the default range 0..100,
// the range of the angle.
void ApplyCoordinateRule(const QString& tagCode, int& tagType, double& lowerBound, double& lowLimit,
                         double& highLimit, double& upperBound) {
    // Only the long words are matched without regard to case. "MyLatitude" makes a latitude tag,
    // while "lat" does not, because the short forms are compared with the code as given. Latitude
    // is tested first and wins when a code contains both words.
    const QString upperCode = tagCode.toUpper();
    double limit = 0;
    if (upperCode.contains(QLatin1String("LATITUDE")) || tagCode == QLatin1String("LAT")) {
        tagType = kLatitudeTagType;
        limit = 90;
    } else if (upperCode.contains(QLatin1String("LONGITUDE")) || tagCode == QLatin1String("LON")) {
        tagType = kLongitudeTagType;
        limit = 180;
    } else {
        return;
    }
    // The lower and upper pairs are judged separately, and a pair changes only when both its
    // numbers are the default. A latitude tag given 0..50 therefore ends up with -90..50.
    if (lowerBound == 0 && lowLimit == 0)
        lowerBound = lowLimit = -limit;
    if (highLimit == 100 && upperBound == 100)
        highLimit = upperBound = limit;
}

}  // namespace

int InsertImportedTag(TVardelDatabase* database, int locationId, const QString& daqTag,
                      const QString& tagCode, const QString& tagName, int parameterId, int tagType,
                      int decimals, double target, double lowerBound, double lowLimit, double highLimit,
                      double upperBound, double factor, double offset, int logFlags) {
    // One positive id is enough to go on. This early return leaves LastError untouched, so a 0
    // from here comes without a reason.
    if (locationId <= 0 && parameterId <= 0)
        return 0;
    // Has to run before the target is checked, because it can change the limits. A latitude target
    // of 95 fits the default 0..100 but not -90..90, so it becomes the middle, 0.
    ApplyCoordinateRule(tagCode, tagType, lowerBound, lowLimit, highLimit, upperBound);
    // Also when the target does not compare (NaN).
    if (!(target >= lowLimit && target <= highLimit))
        target = (lowLimit + highLimit) / 2;
    const int displayRight =
        (logFlags & kRecentOnlyLogFlag) ? kRecentValuesDisplayRight : kAllPagesDisplayRight;
    // Decides both the column and its value in the statement below, which have to appear or vanish
    // together. Without a DAQ tag the column is left out and takes the database's default.
    const bool withDaqTag = !daqTag.isEmpty();

    TADOQuery* query = nullptr;
    int result = 0;
    try {
        query = NewQuery(database, false);
        result = InsertWithNewId(database, QStringLiteral("TAGS"), QStringLiteral("tagID"), [&](int id) {
            // The callback sets the statement and its parameters afresh, since it can run again
            // with the next id when another writer took the first. The new id also serves as the
            // order number. The outer bounds each fill two columns: lowerBound goes to MinRange
            // and LoLoLim, upperBound to HiHiLim and MaxRange. CnvTableID 0 means
            // ConvertDeviceValue applies only the factor step. OFFSET is a keyword in several SQL
            // dialects, so that column's name comes from SqlName.
            query->SetSQL(
                QStringLiteral(
                    "INSERT INTO TAGS (tagID, locID, orderNr, tagCode, tagName, parID, tagType, "
                    "DISPLAYRIGHT, "
                    "decimals, TimeLim, TimeAlarm, LoLoAlarm, LoAlarm, HiAlarm, HiHiAlarm, MinRange, "
                    "LoLoLim, LoLim, target, HiLim, HiHiLim, MaxRange, Hys, LogFlags, MedianSpan, %1Factor, "
                    "%2, CnvTableID) VALUES (%3, %4, %3, :tagCode, :tagName, %5, :tagType, %6, %7, 0, -1, "
                    "-1, -1, -1, -1, :lowerBound, :lowerBound, :lowLimit, :target, :highLimit, "
                    ":upperBound, :upperBound, 0, :logFlags, 100, %8:factor, :offset, 0)")
                    .arg(withDaqTag ? QStringLiteral("DAQTAG, ") : QString(),
                         SqlName(database->Dialect, QStringLiteral("Offset")))
                    .arg(id)
                    .arg(locationId)
                    .arg(parameterId)
                    .arg(displayRight)
                    .arg(decimals)
                    .arg(withDaqTag ? QStringLiteral(":daqTag, ") : QString()));
            TParameters& parameters = query->Parameters;
            // The cut happens only here, so the coordinate rule above has already seen the full
            // code.
            SetQueryParam(parameters, QStringLiteral("tagCode"), tagCode.left(kCodeLength), false, 0);
            SetQueryParam(parameters, QStringLiteral("tagName"), tagName.left(kCodeLength), false, 0);
            SetQueryParam(parameters, QStringLiteral("tagType"), tagType, false, 0);
            SetQueryParam(parameters, QStringLiteral("lowerBound"), lowerBound, false, 0);
            SetQueryParam(parameters, QStringLiteral("lowLimit"), lowLimit, false, 0);
            SetQueryParam(parameters, QStringLiteral("target"), target, false, 0);
            SetQueryParam(parameters, QStringLiteral("highLimit"), highLimit, false, 0);
            SetQueryParam(parameters, QStringLiteral("upperBound"), upperBound, false, 0);
            SetQueryParam(parameters, QStringLiteral("logFlags"), logFlags, false, 0);
            SetQueryParam(parameters, QStringLiteral("daqTag"), daqTag.left(kDaqTagLength), false, 0);
            SetQueryParam(parameters, QStringLiteral("factor"), factor, false, 0);
            SetQueryParam(parameters, QStringLiteral("offset"), offset, false, 0);
            query->ExecSQL();
        });
    } catch (const std::exception& error) {
        database->LastError = NowText() + QStringLiteral(" Failed to insert new tag ") + daqTag +
                              QStringLiteral("! Exception: ") + QString::fromUtf8(error.what());
        result = 0;
    }
    // Runs after success and after a caught exception alike.
    FreeQuery(database, query);
    return result;
}

int GetParameterId(TVardelDatabase* database, const QString& parameterCode, const QString& parameterName,
                   const QString& unit, bool shownAsStored) {
    const QString code = parameterCode.isEmpty() ? QStringLiteral("GENERAL") : parameterCode;
    TADOQuery* query = nullptr;
    int result = 0;
    try {
        query = NewQuery(database, false);
        query->MaxRecords = 2;
        query->SetSQL(QStringLiteral("SELECT PARID FROM PARAMS WHERE PARCODE=:parCode"));
        // The code is cut exactly as InsertParameter cuts it when storing. Without that, a code
        // longer than 32 characters would not match its own row and would be inserted again on the
        // next import.
        SetQueryParam(query->Parameters, QStringLiteral("parCode"), code.left(kCodeLength), false, 0);
        query->Open();
        if (!query->Eof())
            result = query->FieldByName(QStringLiteral("PARID"))->AsInteger();
        // The lookup is finished here, before InsertParameter creates a query of its own.
        FreeQuery(database, query);
        // 0 stands for "no row found", which relies on stored ids never being 0. If the insert
        // fails, it returns 0 itself and has already written its reason to LastError.
        if (result == 0)
            result = InsertParameter(database, code, parameterName, unit, shownAsStored);
    } catch (const std::exception& error) {
        database->LastError = NowText() + QStringLiteral(" Failed to get parameter ID! Exception: ") +
                              QString::fromUtf8(error.what());
    }
    FreeQuery(database, query);
    return result;
}

int InsertParameter(TVardelDatabase* database, const QString& parameterCode, const QString& parameterName,
                    const QString& unit, bool shownAsStored) {
    const QString name = parameterName.isEmpty() ? QStringLiteral("General Number") : parameterName;
    TADOQuery* query = nullptr;
    int result = 0;
    try {
        query = NewQuery(database, false);
        result = InsertWithNewId(database, QStringLiteral("PARAMS"), QStringLiteral("parID"), [&](int id) {
            // The two forms differ only in the display columns. With shownAsStored the same unit
            // text goes into Unit and DISPUNIT, and factor 1 with offset 0 leaves the shown number
            // equal to the stored one.
            query->SetSQL(shownAsStored
                              ? QStringLiteral("INSERT INTO PARAMS (parID,parCode,parName,Unit, DISPFACTOR, DISPOFFSET, "
                                               "DISPUNIT) VALUES(:parID,:parCode,:parName,:parUnit,1.0,0.0,:dispUnit)")
                              : QStringLiteral("INSERT INTO PARAMS (parID,parCode,parName,Unit) "
                                               "VALUES(:parID,:parCode,:parName,:parUnit)"));
            // The id is a parameter here, not part of the text as in InsertImportedTag, so it has
            // to be bound again for each id tried.
            SetQueryParam(query->Parameters, QStringLiteral("parID"), id, false, 0);
            SetQueryParam(query->Parameters, QStringLiteral("parCode"), parameterCode.left(kCodeLength),
                          false, 0);
            SetQueryParam(query->Parameters, QStringLiteral("parName"), name.left(kCodeLength), false, 0);
            SetQueryParam(query->Parameters, QStringLiteral("parUnit"), unit.left(kCodeLength), false, 0);
            SetQueryParam(query->Parameters, QStringLiteral("dispUnit"), unit.left(kCodeLength), false, 0);
            query->ExecSQL();
        });
    } catch (const std::exception& error) {
        database->LastError = NowText() + QStringLiteral(" Failed to insert new parameter! Exception: ") +
                              QString::fromUtf8(error.what());
        result = 0;
    }
    FreeQuery(database, query);
    return result;
}
