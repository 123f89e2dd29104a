/*
 * Gathers what a location's map shows by running one query per kind of item and appending the
 * results to a single vector. Assets, charts and reports share a reader because their statements
 * have the same column layout; tags and sub-locations have their own. The order of the calls is
 * the order of the result, and because rows are appended as they are read, those gathered before
 * an exception survive it.
 */
#include "desktop/tagconfig/locations/map_item_rows.h"

#include <cstdlib>

#include "datastore/sql/connection.h"
#include "datastore/sql/query.h"
#include "desktop/tagconfig/map_items.h"

namespace {

// The tag is shown on the map page of some group.
constexpr int kTagMapRightBits = 0x00F;

// The statement must select the name first and the id second, since these two are read by position
// and the other columns by name.
void ReadFramedRows(TVardelDatabase* database, const QString& sql, int kind, std::vector<TMapItemRow>& rows) {
    TADOQuery query(database);
    query.SetSQL(sql);
    query.Open();
    for (; !query.Eof(); query.Next()) {
        rows.push_back({kind, query.Fields(1)->AsInteger(), query.Fields(0)->AsString(),
                        query.FieldByName(QStringLiteral("JPGX"))->AsFloat(),
                        query.FieldByName(QStringLiteral("JPGY"))->AsFloat(),
                        query.FieldByName(QStringLiteral("WIDTH"))->AsInteger(),
                        query.FieldByName(QStringLiteral("HEIGHT"))->AsInteger()});
    }
}

void ReadTagRows(TVardelDatabase* database, const QString& id, std::vector<TMapItemRow>& rows) {
    TADOQuery query(database);
    query.SetSQL(QStringLiteral("SELECT * FROM tags, params WHERE params.parID=tags.parID AND locID=") + id);
    query.Open();
    for (; !query.Eof(); query.Next()) {
        // The sign is dropped before the bits are tested: -3 counts as 3, and 3 & 0x00F leaves 3,
        // so the tag stays, while 16 leaves 0 and the tag is skipped.
        if ((std::abs(query.FieldByName(QStringLiteral("DISPLAYRIGHT"))->AsInteger()) & kTagMapRightBits) ==
            0) {
            continue;
        }
        rows.push_back({TMapItem::KindTag, query.FieldByName(QStringLiteral("TAGID"))->AsInteger(),
                        query.FieldByName(QStringLiteral("TAGNAME"))->AsString(),
                        query.FieldByName(QStringLiteral("JPGX"))->AsFloat(),
                        query.FieldByName(QStringLiteral("JPGY"))->AsFloat(), 0, 0});
    }
}

void ReadSubLocationRows(TVardelDatabase* database, const QString& id, std::vector<TMapItemRow>& rows) {
    TADOQuery query(database);
    // Sub-locations keep their position in MAPX and MAPY, not in JPGX and JPGY. The display right
    // is tested by the statement itself, so a negative one excludes the row here, unlike for tags.
    query.SetSQL(QStringLiteral("SELECT * FROM locations WHERE parentlocID=") + id +
                 QStringLiteral(" AND DISPLAYRIGHT>0 ORDER BY MAPY, MAPX"));
    query.Open();
    for (; !query.Eof(); query.Next()) {
        rows.push_back({TMapItem::KindLocation, query.FieldByName(QStringLiteral("LOCID"))->AsInteger(),
                        query.FieldByName(QStringLiteral("LOCNAME"))->AsString(),
                        query.FieldByName(QStringLiteral("MAPX"))->AsFloat(),
                        query.FieldByName(QStringLiteral("MAPY"))->AsFloat(), 0, 0});
    }
}

}  // namespace

std::vector<TMapItemRow> LoadMapItemRows(TVardelDatabase* database, int locationId, QStringList* errors) {
    const QString id = QString::number(locationId);
    // Goes directly after the id, so the leading space is needed to keep the number and AND apart.
    const QString tail = QStringLiteral(" AND DISPLAYMODE=1 AND DISPLAYRIGHT>0 ORDER BY ORDERNR, JPGY, JPGX");
    const struct {
        const char* head;
        int kind;
    } framed[] = {
        {"SELECT ASSETNAME, ASSETID, MAPX, JPGX, MAPY, JPGY, WIDTH, HEIGHT FROM digitalassets WHERE locID=",
         TMapItem::KindAsset},
        {"SELECT CHARTNAME,CHARTID, MAPX, JPGX, MAPY, JPGY, WIDTH, HEIGHT FROM charts WHERE locID=",
         TMapItem::KindChart},
        {"SELECT REPORTNAME,REPORTID, MAPX, JPGX, MAPY, JPGY, WIDTH, HEIGHT FROM reports WHERE locID=",
         TMapItem::KindReport},
    };
    std::vector<TMapItemRow> rows;
    for (const auto& statement : framed) {
        // The try stands inside the loop so that a failing statement does not keep the next kinds
        // from being read.
        try {
            ReadFramedRows(database, QString::fromLatin1(statement.head) + id + tail, statement.kind, rows);
        } catch (const std::exception& failure) {
            *errors << QString::fromUtf8(failure.what());
        }
    }
    try {
        ReadTagRows(database, id, rows);
    } catch (const std::exception&) {
    }
    try {
        ReadSubLocationRows(database, id, rows);
    } catch (const std::exception&) {
    }
    return rows;
}
