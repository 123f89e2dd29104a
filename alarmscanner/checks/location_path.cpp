/*
 * Walks up from a location towards the root, one query per step, and collects the code path on the
 * way. Starting at 120 with code Tank, under 101 with code Plant, whose parent is 2, codePath is
 * first Tank, then Plant/Tank, and 2 ends the walk.
 */
#include <QSet>

#include "alarmscanner/checks/alarm_checks.h"
#include "datastore/sql/query.h"
#include "datastore/sql/query_params.h"

namespace {

constexpr int kTreeRoot = 2;
constexpr int kFirstUserLocation = 101;

}  // namespace

bool TAlarmChecks::GetLocationPath(int locationId, QString& codePath, QString& locationName) {
    codePath.clear();
    locationName.clear();
    bool result = true;
    bool first = true;
    // A parent chain that loops back on itself never reaches the root; without this the
    // walk would never end.
    QSet<int> visited;
    int id = locationId;
    while (id >= kFirstUserLocation) {
        if (visited.contains(id)) {
            result = false;
            break;
        }
        visited.insert(id);
        try {
            locQuery_->Close();
            locQuery_->ClearSQL();
            locQuery_->SetSQL(QStringLiteral("SELECT LOCNAME, LOCCODE, PARENTLOCID FROM LOCATIONS WHERE LOCID=:locID"));
            SetQueryParam(locQuery_->Parameters, QStringLiteral("locID"), id, false, 0);
            locQuery_->Open();
            if (locQuery_->Eof()) {
                id = 0;
                continue;
            }
            const QString name = locQuery_->FieldByName(QStringLiteral("LocName"))->AsString();
            QString code = locQuery_->FieldByName(QStringLiteral("LocCode"))->AsString();
            // A location without a code stands in the path by its name.
            if (code.isEmpty()) {
                code = name;
            }
            codePath = codePath.isEmpty() ? code : code + QLatin1Char('/') + codePath;
            // Only the starting location sets locationName, not its parents.
            if (first) {
                locationName = name;
                first = false;
            }
            id = locQuery_->FieldByName(QStringLiteral("ParentLocID"))->AsInteger();
            // A parent such as 3 ends the loop just as the root does, so the wrong top has to be
            // marked here.
            if (id != kTreeRoot && id < 100) {
                result = false;
            }
        } catch (const std::exception&) {
            id = 0;
        }
    }
    locQuery_->Close();
    return result;
}
