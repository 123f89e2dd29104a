/*
 * Gives the source's ids their new numbers in the destination before the rows are imported. Most
 * tables are numbered upwards from beyond the destination's largest id; parameters are matched by
 * code instead, and locations are hung below a freshly inserted import location. Build chains the
 * steps, and a step that fails adds its text to the shared result lines and returns false, which
 * ends the chain. Once the maps are filled, MapOfColumn picks the map for a column and MappedId
 * translates a value, both without changing anything.
 */
#include "desktop/datatools/backup/import_id_maps.h"

#include "datastore/sql/connection.h"
#include "datastore/sql/query.h"
#include "datastore/sql/query_params.h"
#include "datastore/values/imported_tags.h"
#include "desktop/datatools/backup/backup_tables.h"

namespace {

const QString kImportMapFailedText = QStringLiteral("Operation has failed, Exception:\r\n");

// A query freed on every path.
class TImportMapQuery {
public:
    TImportMapQuery(TVardelDatabase* connection, bool readOnly) : connection_(connection) {
        query_ = NewQuery(connection, readOnly);
    }
    ~TImportMapQuery() { FreeQuery(connection_, query_); }
    TImportMapQuery(const TImportMapQuery&) = delete;
    TImportMapQuery& operator=(const TImportMapQuery&) = delete;
    TADOQuery* operator->() const { return query_; }

private:
    TVardelDatabase* connection_;
    TADOQuery* query_;
};

}  // namespace

TImportIdMaps::TImportIdMaps(TVardelDatabase* source, TVardelDatabase* destination, QStringList* resultLines)
    : source_(source), destination_(destination), lines_(resultLines) {}

bool TImportIdMaps::Build(TDateTime now) {
    return MapTags() && MapLocations(now) && MapParams() &&
           MapIds(ReportMap, QStringLiteral("Reports"), QStringLiteral("REPORTID")) &&
           MapIds(ChartMap, QStringLiteral("Charts"), QStringLiteral("CHARTID")) &&
           MapIds(AssetMap, QStringLiteral("DigitalAssets"), QStringLiteral("ASSETID")) &&
           MapIds(NameTableMap, QStringLiteral("NameTables"), QStringLiteral("NAMETABLEID")) &&
           MapIds(ConversionTableMap, QStringLiteral("ConversionTables"), QStringLiteral("CNVTABLEID")) &&
           MapIds(ReportHostMap, QStringLiteral("ReportHosts"), QStringLiteral("HOSTID")) &&
           MapIds(DaqUnitMap, QStringLiteral("DAQunits"), QStringLiteral("DAQID")) &&
           MapIds(RecognizerMap, QStringLiteral("DAQrecognizers"), QStringLiteral("RECOGNIZERID"));
}

int TImportIdMaps::DestinationMax(const QString& sql) {
    TImportMapQuery query(destination_, false);
    query->SetSQL(sql);
    query->Open();
    // MAX without GROUP BY gives one row even for an empty table, its value then being NULL, so
    // Eof is not how an empty table shows itself.
    return query->Eof() ? 0 : query->FieldByName(QStringLiteral("maxID"))->AsInteger();
}

// Numbers the rows in the order the statement returns them. The counter is raised before it is
// stored, so the first row gets next + 1 and the value passed in is itself not handed out. Errors
// are left to the calling Map method, which turns them into a result line.
void TImportIdMaps::MapSourceIds(TIdMap& map, const QString& sql, int next) {
    TImportMapQuery query(source_, true);
    query->SetSQL(sql);
    query->Open();
    for (; !query->Eof(); query->Next()) {
        // Checked before the insert, so exactly kMostMappedIds entries fit and the row after them
        // throws.
        if (map.size() >= kMostMappedIds) {
            throw EDatabaseError(QStringLiteral("More than %1 rows to import: %2").arg(kMostMappedIds).arg(sql));
        }
        map.insert(query->Fields(0)->AsLargeInt(), ++next);
    }
}

bool TImportIdMaps::MapTags() {
    try {
        // The outer max keeps the numbering positive when the destination holds only negative ids:
        // a largest id of -5 gives 1, not -4.
        const int next = std::max(DestinationMax(QStringLiteral("SELECT MAX(tagID) as maxId FROM tags")) + 1, 1);
        MapSourceIds(TagMap, QStringLiteral("SELECT TAGID FROM TAGS "), next);
        return true;
    } catch (const EDatabaseError& error) {
        lines_->append(kImportMapFailedText + error.Message());
        return false;
    }
}

bool TImportIdMaps::MapLocations(TDateTime now) {
    try {
        // Ids below the first imported one are left out of the maximum, since the root and the
        // fixed locations live there.
        int base = DestinationMax(QStringLiteral("SELECT MAX(locID) as maxId FROM locations WHERE locID>=") +
                                  QString::number(kFirstImportedLocationId)) +
                   1;
        // With no location from 101 upwards the maximum is 0 and base would be 1, so it is lifted
        // to 101. With a largest id of 150, base is 151 and stays.
        if (base <= kFirstImportedLocationId - 1) {
            base = kFirstImportedLocationId;
        }
        TImportMapQuery insert(destination_, false);
        insert->SetSQL(QStringLiteral("INSERT INTO LOCATIONS (LOCID, PARENTLOCID, LOCNAME) VALUES(%1,%2,:locname)")
                           .arg(base)
                           .arg(kRootLocationId));
        // The name goes in as a parameter; the two numbers are put straight into the text.
        SetQueryParam(insert->Parameters, QStringLiteral("locname"),
                      QStringLiteral("Import ") + FormatDateTime(QStringLiteral("d-mmm-yy hh:nn"), now), false, 0);
        insert->ExecSQL();
        importLocationId_ = base;
        // The source's root becomes the import location, so locations directly below the old root
        // end up below the new one. This entry has to be made by hand because the query that
        // follows starts at 101.
        LocationMap.insert(kRootLocationId, base);
        // base is already taken by the import location, and MapSourceIds begins one above it: with
        // base 151 the first source location becomes 152.
        MapSourceIds(LocationMap,
                     QStringLiteral("SELECT LOCID FROM LOCATIONS WHERE LOCID>=") +
                         QString::number(kFirstImportedLocationId),
                     base);
        return true;
    } catch (const EDatabaseError& error) {
        lines_->append(QStringLiteral("Inserting location, Exception:\r\n") + error.Message());
        return false;
    }
}

bool TImportIdMaps::MapParams() {
    try {
        TImportMapQuery query(source_, true);
        // Parameters that no tag refers to are left behind.
        query->SetSQL(QStringLiteral("SELECT * FROM PARAMS WHERE PARID IN (SELECT DISTINCT PARID FROM TAGS)"));
        query->Open();
        for (; !query->Eof(); query->Next()) {
            const QString name = query->FieldByName(QStringLiteral("PARNAME"))->AsString();
            QString code = query->FieldByName(QStringLiteral("PARCODE"))->AsString();
            // A parameter without a code is looked up by its upper-cased name, so "Flow" is
            // searched as "FLOW".
            if (code.isEmpty()) {
                code = name.toUpper();
            }
            const int id = FindParamByCode(code, name, query->FieldByName(QStringLiteral("UNIT"))->AsString());
            // FindParamByCode has already added the reason to the result lines.
            if (id <= 0) {
                return false;
            }
            // Several old ids may share one new id here, because a parameter is matched by code
            // rather than numbered afresh.
            ParamMap.insert(query->FieldByName(QStringLiteral("PARID"))->AsLargeInt(), id);
        }
        return true;
    } catch (const EDatabaseError& error) {
        lines_->append(kImportMapFailedText + error.Message());
        return false;
    }
}

int TImportIdMaps::FindParamByCode(const QString& code, const QString& name, const QString& unit) {
    const int id = GetParameterId(destination_, code, name, unit, true);
    if (id <= 0) {
        lines_->append(destination_->LastError);
    }
    return id;
}

int TImportIdMaps::InsertParam(const QString& code, const QString& name, const QString& unit) {
    const int id = InsertParameter(destination_, code, name, unit, true);
    if (id <= 0) {
        lines_->append(destination_->LastError);
    }
    return id;
}

// Both names are put into the SQL as they stand, so they must be fixed identifiers like those
// Build passes.
bool TImportIdMaps::MapIds(TIdMap& map, const QString& table, const QString& idColumn) {
    try {
        const int next =
            std::max(DestinationMax(QStringLiteral("SELECT MAX(%1) as maxId FROM %2").arg(idColumn, table)) + 1, 1);
        // Sorting keeps the old order among the new ids: with a destination maximum of 40, next is
        // 41, and the old ids 5 and 9 become 42 and 43.
        MapSourceIds(map, QStringLiteral("SELECT %1 FROM %2\nORDER BY %1").arg(idColumn, table), next);
        return true;
    } catch (const EDatabaseError& error) {
        lines_->append(kImportMapFailedText + error.Message());
        return false;
    }
}

int TImportIdMaps::MappedId(const TIdMap& map, qint64 oldId) const {
    const auto found = map.constFind(oldId);
    if (found != map.constEnd()) {
        return found.value();
    }
    // The map is recognised by its address, so callers must pass the member itself; a copy of
    // LocationMap would yield 0 for an unknown location.
    return &map == &LocationMap ? kUnknownLocationTarget : 0;
}

const TIdMap* TImportIdMaps::MapOfColumn(const QString& table, const QString& column) const {
    const QString name = column.toUpper();
    // The list is searched from the front and the first part found in the name wins, so order
    // matters for a name that contains two of them. Matching by part lets PARENTLOCID use
    // LocationMap.
    const std::pair<const char*, const TIdMap*> byName[] = {
        {"PARID", &ParamMap},     {"LOCID", &LocationMap},         {"TAGID", &TagMap},
        {"CHARTID", &ChartMap},   {"REPORTID", &ReportMap},        {"ASSETID", &AssetMap},
        {"DAQID", &DaqUnitMap},   {"RECOGNIZERID", &RecognizerMap}, {"HOSTID", &ReportHostMap},
        {"NAMETABLEID", &NameTableMap}, {"CNVTABLEID", &ConversionTableMap},
    };
    for (const auto& [part, map] : byName) {
        if (name.contains(QLatin1String(part))) {
            return map;
        }
    }
    // The column name alone does not tell what a link id refers to, so the table decides; tables
    // other than reports and charts use the asset map.
    if (name.contains(QLatin1String("LINKID"))) {
        const QString owner = table.toLower();
        return owner == QLatin1String("reports") ? &ReportMap : owner == QLatin1String("charts") ? &ChartMap : &AssetMap;
    }
    return nullptr;
}
