/*
 * Gives a station its row in LOCATIONS, either by copying a template location or by inserting an
 * empty one. InsertStationLocation compares the template codes with the station's texts; the first
 * match goes to CreateLocationFromTemplate, which runs CopyTemplate inside a transaction, and no
 * match leads to InsertPlainLocation. A copy starts with the location row, goes on to its assets,
 * charts, reports and tags, and ends with the links between tags, which can be set right once
 * every tag has its new id. Failures travel as exceptions up to the function that turns them into
 * 0.
 */
#include "collector/core/station_locations.h"

#include <QMap>
#include <exception>
#include <vector>

#include "collector/core/scoped_query.h"
#include "datastore/sql/connection.h"
#include "datastore/sql/new_id.h"
#include "datastore/sql/query_params.h"
#include "datastore/sql/record_clone.h"
#include "datastore/values/input_references.h"

namespace {

// Passed to InsertWithNewId for plain locations. Copied locations do not use it: they take the id
// that CloneRecord returns.
constexpr int kFirstStationLocationId = 101;

// CloneRecord failed; its LastError says why.
struct ECopyFailed {};

// The code is held in upper case because InsertStationLocation looks for it, case-sensitively, in
// texts it has put in upper case too.
struct TTemplate {
    int LocationId = 0;
    QString Code;  // upper case
};

// Turns a result below 1 into an exception, so that CopyTemplate need not check each step and the
// first failure unwinds to the rollback in CreateLocationFromTemplate. Callers pass newId 0 when
// the row is to get an id of its own and use the returned one; detail rows pass the id their
// parent's copy has just received.
int Clone(TVardelDatabase* database, const QString& table, const QString& keyColumn, int sourceId, int newId,
          const QString& linkColumn, int linkValue, const QString& skippedColumns) {
    const int id =
        CloneRecord(database, table, keyColumn, sourceId, newId, linkColumn, linkValue, skippedColumns);
    if (id < 1) {
        throw ECopyFailed();
    }
    return id;
}

// Returns the whole list before the caller acts on it, so callers can clone and update rows while
// they loop. The SQL is taken as it stands: callers build it from fixed names and integers only,
// and text values elsewhere go through query parameters.
QList<int> ReadIds(TVardelDatabase* database, const QString& sql, const QString& column) {
    TScopedQuery query(database);
    query->SetSQL(sql);
    return query.ReadIntegers(column);
}

// For statements that return no rows; like the other ExecSQL users here it passes false to
// TScopedQuery.
void Run(TVardelDatabase* database, const QString& sql) {
    TScopedQuery query(database, false);
    query->SetSQL(sql);
    query->ExecSQL();
}

// Points the copied tags' links (INPUTTAGS, SETPOINTTAGS) at the copies of template
// tags; links to tags outside the template stay as they are.
void RelinkCopiedTags(TVardelDatabase* database, const std::vector<std::pair<int, int>>& copiedTags,
                      const QString& table, const QString& linkColumn) {
    // The map is complete before the first link is looked at, because a tag may link to one that
    // was copied after it.
    QMap<int, int> copyOf;
    for (const auto& [oldId, newId] : copiedTags) {
        copyOf.insert(oldId, newId);
    }
    for (const auto& [oldId, newId] : copiedTags) {
        const QString tagId = QString::number(newId);
        // The copy's own rows are read, and they still hold the template's tag ids. With tags 10
        // and 11 copied to 50 and 51, a row of tag 50 that links to 11 is changed to 51, while a
        // link to 7, which is not in the map, stays 7.
        const QList<int> links = ReadIds(
            database, QStringLiteral("SELECT %1 FROM %2 WHERE TAGID=%3").arg(linkColumn, table, tagId),
            linkColumn);
        for (const int linked : links) {
            if (copyOf.contains(linked)) {
                // The old link is part of the condition because a tag can have several links: only
                // the rows holding this one change. If the same link was listed twice, the second
                // update finds nothing left to change.
                Run(database, QStringLiteral("UPDATE %1 SET %2=%3 WHERE TAGID=%4 AND %2=%5")
                                  .arg(table, linkColumn, QString::number(copyOf.value(linked)), tagId,
                                       QString::number(linked)));
            }
        }
    }
}

// Copies the template's location and everything on it; throws on a failure.
int CopyTemplate(TVardelDatabase* database, int templateId, const QString& templateCode, int daqId,
                 const QString& stationCode, const QString& stationName, int rootLocation) {
    // This is the fallback parent: the requested root if it exists, else location 2. A location
    // coded for the template replaces it below.
    int parent = LocationExists(database, rootLocation);
    {
        TScopedQuery query(database);
        // If several locations carry the code, the order and the limit of one record pick the
        // lowest LOCID. InsertStationLocation hands the template code over in upper case, so a
        // template coded abc looks for ROOT-ABC.
        query->SetSQL(QStringLiteral("SELECT LOCID FROM LOCATIONS WHERE LOCCODE=:ROOTCODE ORDER BY LOCID"));
        query->MaxRecords = 1;
        SetQueryParam(query->Parameters, QStringLiteral("ROOTCODE"), QStringLiteral("ROOT-") + templateCode,
                      false, 0);
        const QList<int> roots = query.ReadIntegers(QStringLiteral("LOCID"));
        if (!roots.isEmpty()) {
            parent = roots.first();
        }
    }

    // The location row comes first, since the assets, charts, reports and tags cloned below are
    // attached to its new id.
    const int locationId = Clone(database, QStringLiteral("locations"), QStringLiteral("LOCID"), templateId,
                                 0, QStringLiteral("PARENTLOCID"), parent, QString());
    {
        TScopedQuery update(database, false);
        // DAQID is set in both forms: the copy must be found as the station's
        // location, whatever the template holds there.
        if (daqId > 0) {
            // With a DAQID the station's name becomes the LOCCODE, and DAQCODE is left as the
            // clone has it. Here and in the other form longer texts are cut, to 32 characters for
            // codes and 64 for the name, not refused.
            update->SetSQL(
                QStringLiteral("UPDATE LOCATIONS SET DAQID=%1, LOCCODE=:LOCCODE, LOCNAME=:LOCNAME WHERE "
                               "locID=%2")
                    .arg(daqId)
                    .arg(locationId));
            SetQueryParam(update->Parameters, QStringLiteral("LOCCODE"), stationName.left(32), false, 0);
        } else {
            // Without a DAQID the station is identified by its code, which therefore goes into
            // both DAQCODE and LOCCODE.
            update->SetSQL(QStringLiteral("UPDATE LOCATIONS SET DAQID=0, DAQCODE=:DAQCODE, LOCCODE=:LOCCODE, "
                                          "LOCNAME=:LOCNAME WHERE locID=%1")
                               .arg(locationId));
            SetQueryParam(update->Parameters, QStringLiteral("DAQCODE"), stationCode.left(32), false, 0);
            SetQueryParam(update->Parameters, QStringLiteral("LOCCODE"), stationCode.left(32), false, 0);
        }
        SetQueryParam(update->Parameters, QStringLiteral("LOCNAME"), stationName.left(64), false, 0);
        update->ExecSQL();
    }

    // The leading space matters: this is appended directly to the table name in the four selects
    // below.
    const QString fromTemplate = QStringLiteral(" WHERE locID=") + QString::number(templateId);
    for (const int assetId :
         ReadIds(database, QStringLiteral("SELECT AssetID FROM digitalassets") + fromTemplate, "AssetID")) {
        // The last argument of Clone is a list of column names, each ended by a semicolon; here it
        // keeps ASSETDATA out of the copy.
        Clone(database, QStringLiteral("digitalassets"), QStringLiteral("AssetID"), assetId, 0,
              QStringLiteral("LOCID"), locationId, QStringLiteral("ASSETDATA;"));
    }
    for (const int chartId :
         ReadIds(database, QStringLiteral("SELECT ChartID FROM charts") + fromTemplate, "ChartID")) {
        // The chart is cloned before its parameters because they are stored under the chart's new
        // id. They have no LOCID to set, hence the empty link column. Reports follow the same
        // pattern.
        const int newChart = Clone(database, QStringLiteral("Charts"), QStringLiteral("ChartID"), chartId, 0,
                                   QStringLiteral("LOCID"), locationId, QStringLiteral("CHARTFILE;"));
        Clone(database, QStringLiteral("chartparams"), QStringLiteral("ChartID"), chartId, newChart,
              QString(), 0, QString());
    }
    for (const int reportId :
         ReadIds(database, QStringLiteral("SELECT ReportID FROM reports") + fromTemplate, "ReportID")) {
        const int newReport =
            Clone(database, QStringLiteral("Reports"), QStringLiteral("ReportID"), reportId, 0,
                  QStringLiteral("LOCID"), locationId, QStringLiteral("REPORTFILE;PACKAGETEMPLATE;"));
        Clone(database, QStringLiteral("reportparams"), QStringLiteral("ReportID"), reportId, newReport,
              QString(), 0, QString());
    }
    // Pairs of template tag id and new tag id, needed after the loop for the links and the
    // recount.
    std::vector<std::pair<int, int>> copiedTags;
    for (const int tagId :
         ReadIds(database, QStringLiteral("SELECT TagID FROM tags") + fromTemplate, "TagID")) {
        const int newTag = Clone(database, QStringLiteral("Tags"), QStringLiteral("tagID"), tagId, 0,
                                 QStringLiteral("LOCID"), locationId, QString());
        copiedTags.emplace_back(tagId, newTag);
        // These rows move to the new tag id, but what they link to is still the template's tags
        // until RelinkCopiedTags has run.
        Clone(database, QStringLiteral("inputtags"), QStringLiteral("TagID"), tagId, newTag, QString(), 0,
              QString());
        Clone(database, QStringLiteral("setpointtags"), QStringLiteral("TagID"), tagId, newTag, QString(), 0,
              QString());
    }
    // Runs after the loop, when every tag of the template has its copy; inside it, links to tags
    // not yet copied would be missed.
    RelinkCopiedTags(database, copiedTags, QStringLiteral("INPUTTAGS"), QStringLiteral("INPUTTAGID"));
    RelinkCopiedTags(database, copiedTags, QStringLiteral("SETPOINTTAGS"), QStringLiteral("SETPOINTTAGID"));
    // The copies and the outside tags they take as inputs count their users again.
    QList<int> inputs;
    for (const auto& [oldId, newId] : copiedTags) {
        // The inputs are read after relinking, so the recount covers the tags the copies now use
        // and not the template tags they pointed to at first.
        inputs << newId << InputTagIdsOf(database, newId);
    }
    RecountInputReferences(database, inputs);
    return locationId;
}

// Overwrites LastError, so it is left out for ECopyFailed, where CloneRecord's own message has to
// survive.
void SetLocationError(TVardelDatabase* database, const std::exception& error) {
    database->LastError = NowText() + QStringLiteral(" Failed to insert new location! Exception: ") +
                          QString::fromUtf8(error.what());
}

std::vector<TTemplate> ReadTemplates(TVardelDatabase* database) {
    std::vector<TTemplate> templates;
    TScopedQuery query(database);
    // Empty codes are excluded because every text contains the empty text, so such a template
    // would match all stations. Descending order puts a longer code before a shorter one it begins
    // with: AB12 is tried before AB1, and a station containing AB12 gets the more specific
    // template.
    query->SetSQL(
        QStringLiteral("SELECT LOCID, LOCCODE FROM LOCATIONS WHERE PARENTLOCID "
                       "IN(SELECT LOCID FROM LOCATIONS WHERE LOCCODE='TEMPLATES') AND LOCCODE <>'' "
                       "ORDER BY LOCCODE DESC"));
    query->Open();
    for (; !query->Eof(); query->Next()) {
        templates.push_back({query->FieldByName(QStringLiteral("LOCID"))->AsInteger(),
                             query->FieldByName(QStringLiteral("LOCCODE"))->AsString().toUpper()});
    }
    return templates;
}

int InsertPlainLocation(TVardelDatabase* database, int daqId, const QString& stationCode,
                        const QString& stationName, int rootLocation) {
    // Without a station code the requested root is ignored and the location goes directly under
    // location 2.
    const int parent = stationCode.isEmpty() ? 2 : LocationExists(database, rootLocation);
    return InsertWithNewId(
        database, QStringLiteral("LOCATIONS"), QStringLiteral("LOCID"),
        [&](int id) {
            TScopedQuery insert(database, false);
            if (stationCode.isEmpty()) {
                // The station's name serves as the location code here, and DAQCODE is not set at
                // all. In this form %1 is the DAQID; in the other one %1 is the parent and %2 the
                // DAQID.
                insert->SetSQL(
                    QStringLiteral("INSERT INTO locations (locID,ParentlocID,DAQID,loccode,locName,"
                                   "displayright,mapright,mapbottom,mapcolor) VALUES(:locID,2,%1,"
                                   ":locCode,:locName,0,800,600,16777215)")
                        .arg(daqId));
                SetQueryParam(insert->Parameters, QStringLiteral("locCode"), stationName.left(32), false, 0);
            } else {
                insert->SetSQL(
                    QStringLiteral("INSERT INTO locations (locID,ParentlocID,DAQID,daqCode,locCode,"
                                   "locName,displayright,mapright,mapbottom,mapcolor) VALUES(:locID,%1,"
                                   "%2,:daqCode,:locCode,:locName,0,800,600,16777215)")
                        .arg(parent)
                        .arg(daqId));
                SetQueryParam(insert->Parameters, QStringLiteral("daqCode"), stationCode.left(32), false, 0);
                SetQueryParam(insert->Parameters, QStringLiteral("locCode"), stationCode.left(32), false, 0);
            }
            // The id comes from InsertWithNewId, and locID and locName are named alike in both
            // statements, so they are bound once for both.
            SetQueryParam(insert->Parameters, QStringLiteral("locID"), id, false, 0);
            SetQueryParam(insert->Parameters, QStringLiteral("locName"), stationName.left(64), false, 0);
            insert->ExecSQL();
        },
        kFirstStationLocationId);
}

}  // namespace

// Callers use the result as a parent id without checking it. Values of 2 or less, including 0 for
// no root, give 2 without a query.
int LocationExists(TVardelDatabase* database, int locationId) {
    if (locationId <= 2) {
        return 2;
    }
    try {
        const QList<int> found =
            ReadIds(database,
                    QStringLiteral("SELECT LOCID FROM LOCATIONS WHERE LOCID=") + QString::number(locationId),
                    QStringLiteral("LOCID"));
        return found.isEmpty() ? 2 : locationId;
    } catch (...) {
        // A failed query counts as not found, so a bad lookup alone does not stop a location from
        // being created.
        return 2;
    }
}

int CreateLocationFromTemplate(TVardelDatabase* database, int templateId, const QString& templateCode,
                               int daqId, const QString& stationCode, const QString& stationName,
                               int rootLocation) {
    // Starting the transaction has its own try block: if it fails there is nothing to roll back,
    // and the function leaves before RollbackTrans.
    try {
        database->BeginTrans();
    } catch (const std::exception& error) {
        SetLocationError(database, error);
        return 0;
    }
    try {
        const int locationId =
            CopyTemplate(database, templateId, templateCode, daqId, stationCode, stationName, rootLocation);
        // The commit is inside the try block, so an exception from it also ends in the rollback.
        database->CommitTrans();
        return locationId;
    } catch (const ECopyFailed&) {
        // CloneRecord's LastError says what failed.
    } catch (const std::exception& error) {
        SetLocationError(database, error);
    }
    // Both handlers above fall through to this point, with LastError already filled.
    database->RollbackTrans();
    return 0;
}

int InsertStationLocation(TVardelDatabase* database, int daqId, const QString& stationCode,
                          const QString& stationName, int rootLocation) {
    try {
        const std::vector<TTemplate> templates = ReadTemplates(database);
        // All templates are tried on the serial number before any is tried on the name, so a
        // serial number match wins even over a template that comes earlier in the list. Without a
        // serial number both texts are the name and the second pass finds nothing new.
        const QString matchTexts[] = {stationCode.isEmpty() ? stationName.toUpper() : stationCode.toUpper(),
                                      stationName.toUpper()};
        for (const QString& matchText : matchTexts) {
            for (const TTemplate& candidate : templates) {
                if (matchText.contains(candidate.Code)) {
                    // The first match decides, even when its copy fails: neither another template
                    // nor a plain location is tried after it.
                    const int id = CreateLocationFromTemplate(database, candidate.LocationId, candidate.Code,
                                                              daqId, stationCode, stationName, rootLocation);
                    return id > 0 ? id : 0;
                }
            }
        }
        return InsertPlainLocation(database, daqId, stationCode, stationName, rootLocation);
    } catch (const std::exception& error) {
        SetLocationError(database, error);
        return 0;
    }
}
