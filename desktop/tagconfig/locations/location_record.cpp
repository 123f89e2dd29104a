/*
 * Reads, checks and writes one location row together with the positions of the items on its map.
 * Load fills the record and inserts a starter row when there is none; Check and the two StoredDaq
 * functions work on the dialog's entries without touching the database. Save deletes and reinserts
 * the row, then updates the item rows, inside one transaction, so an exception before the commit
 * undoes all of it. Load and DaqUnits swallow exceptions and keep partial results, whereas Save
 * hands the message back. Remarks go out through RemarksBlob and come in through RemarksText.
 */
#include "desktop/tagconfig/locations/location_record.h"

#include <QVariant>
#include <cmath>

#include "datastore/sql/connection.h"
#include "datastore/sql/query.h"
#include "datastore/sql/query_params.h"
#include "datastore/sql/write_transaction.h"
#include "desktop/tagconfig/map_items.h"

namespace {

void BindLocationValue(TADOQuery& query, const char* name, const QVariant& value) {
    SetQueryParam(query.Parameters, QString::fromLatin1(name), value, false, 0);
}

// The position columns are integers: PostgreSQL would round a fraction and SQLite keep
// it, so the whole part, where the label stands, is stored on both.
int StoredPosition(double position) {
    // 12.9 is stored as 12 and -0.5 as 0, the same truncation that ScreenPosition applies.
    return static_cast<int>(std::trunc(position));
}

// Builds the UPDATE for the table that belongs to the item's kind. The id is written into the text
// as a number, while position and size stay parameters. Any other kind gives an empty string,
// which WritePositions skips.
QString PositionUpdateSql(const TMapItemPlacement& placement) {
    QString table, set = QStringLiteral("SET JPGX=:jpgx, JPGY=:jpgy"), where;
    bool sized = true;
    switch (placement.kind) {
        case TMapItem::KindAsset:
            table = QStringLiteral("UPDATE DIGITALASSETS ");
            where = QStringLiteral("WHERE assetID=");
            break;
        case TMapItem::KindLocation:
            table = QStringLiteral("UPDATE LOCATIONS ");
            // A sub-location's place on this map is in MAPX and MAPY, because JPGX and JPGY of a
            // LOCATIONS row hold the place of that location's own picture.
            set = QStringLiteral("SET MAPX=:jpgx, MAPY=:jpgy");
            where = QStringLiteral("WHERE locID=");
            sized = false;
            break;
        case TMapItem::KindReport:
            table = QStringLiteral("UPDATE REPORTS ");
            where = QStringLiteral("WHERE ReportID=");
            break;
        case TMapItem::KindChart:
            table = QStringLiteral("UPDATE CHARTS ");
            where = QStringLiteral("WHERE ChartID=");
            break;
        case TMapItem::KindTag:
            table = QStringLiteral("UPDATE TAGS ");
            where = QStringLiteral("WHERE TAGID=");
            sized = false;
            break;
        default:
            return QString();
    }
    QString sql = table + QLatin1Char('\n') + set + QLatin1Char('\n');
    // The leading comma continues the SET list. Chart 7 ends up as UPDATE CHARTS, SET JPGX=:jpgx,
    // JPGY=:jpgy, then WIDTH=:width, HEIGHT=:height and WHERE ChartID=7.
    if (sized) {
        sql += QStringLiteral(",WIDTH=:width, HEIGHT=:height\n");
    }
    return sql + where + QString::number(placement.id);
}

void WritePositions(TVardelDatabase* database, const std::vector<TMapItemPlacement>& placements) {
    TADOQuery query(database);
    query.FailureKeepsTransaction = false;
    for (const TMapItemPlacement& placement : placements) {
        const QString sql = PositionUpdateSql(placement);
        if (sql.isEmpty()) {
            continue;
        }
        query.SetSQL(sql);
        BindLocationValue(query, "jpgx", StoredPosition(placement.x));
        BindLocationValue(query, "jpgy", StoredPosition(placement.y));
        // Size is bound for locations and tags too, although their SQL has no such parameters, so
        // this relies on SetQueryParam accepting a name that the statement lacks.
        BindLocationValue(query, "width", placement.width);
        BindLocationValue(query, "height", placement.height);
        query.ExecSQL();
    }
}

void InsertLocation(TVardelDatabase* database, const TLocationRecord& record) {
    QString columns = QStringLiteral(
        "locID, parentLocID, locName, displayright ,mapcolor, mapx, mapy, mapright, mapbottom, jpgx, jpgy, "
        "jpgwidth, jpgheight, DAQID,REFRESHRATE");
    QString values = QStringLiteral(
        ":locID,:parentLocID,:locName,:displayright,:mapcolor, :mapx,:mapy,:mapright,:mapbottom,:jpgx,:jpgy, "
        ":jpgwidth, :jpgheight, :DAQID,:REFRESHRATE");
    // An empty optional value leaves its column out of the INSERT. Name and placeholder are
    // appended in step to keep the two lists aligned: with only a code set, the columns end in
    // ",locCode" and the values in ",:locCode".
    const auto append = [&](bool present, const char* column) {
        if (present) {
            columns += QLatin1Char(',') + QLatin1String(column);
            values += QStringLiteral(",:") + QLatin1String(column);
        }
    };
    append(!record.code.isEmpty(), "locCode");
    append(!record.daqCode.isEmpty(), "DAQCode");
    append(!record.description.isEmpty(), "locdescription");
    append(!record.remarks.isEmpty(), "locremarks");
    append(!record.jpgFile.isEmpty(), "jpgfile");

    TADOQuery query(database);
    query.FailureKeepsTransaction = false;
    query.SetSQL(QStringLiteral("INSERT INTO locations (") + columns + QStringLiteral(")\nVALUES(") + values +
                 QLatin1Char(')'));
    BindLocationValue(query, "locID", record.locationId);
    BindLocationValue(query, "parentLocID", record.parentId);
    BindLocationValue(query, "locName", record.name);
    BindLocationValue(query, "displayright", record.displayRight);
    BindLocationValue(query, "mapcolor", record.mapColor);
    BindLocationValue(query, "mapx", record.mapX);
    BindLocationValue(query, "mapy", record.mapY);
    BindLocationValue(query, "mapright", record.mapRight);
    BindLocationValue(query, "mapbottom", record.mapBottom);
    BindLocationValue(query, "jpgx", record.jpgX);
    BindLocationValue(query, "jpgy", record.jpgY);
    BindLocationValue(query, "jpgwidth", record.jpgWidth);
    BindLocationValue(query, "jpgheight", record.jpgHeight);
    BindLocationValue(query, "DAQID", record.daqId);
    BindLocationValue(query, "REFRESHRATE", record.refreshRate);
    // The optional values from here on are bound even when append has left their columns out.
    BindLocationValue(query, "locCode", record.code);
    BindLocationValue(query, "DAQCode", record.daqCode);
    BindLocationValue(query, "locdescription", record.description);
    SetBlobParam(query.Parameters, QStringLiteral("locremarks"), RemarksBlob(record.remarks));
    SetBlobParam(query.Parameters, QStringLiteral("jpgfile"), record.jpgFile);
    query.ExecSQL();
}

}  // namespace

QByteArray RemarksBlob(const QString& remarks) {
    if (remarks.isEmpty()) {
        return QByteArray();
    }
    QByteArray blob;
    // "a\nb" becomes "a\r\nb\r\n". Blank lines are kept, because split returns empty parts by
    // default.
    for (const QString& line : remarks.split(QLatin1Char('\n'))) {
        blob += line.toUtf8() + "\r\n";
    }
    return blob;
}

QString RemarksText(const QByteArray& blob) {
    QString text = QString::fromUtf8(blob);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // Removes just the one break that RemarksBlob adds after the last line, so blank lines typed
    // at the end survive a round trip.
    if (text.endsWith(QLatin1Char('\n'))) {
        text.chop(1);
    }
    return text;
}

bool TLocationStore::Load(TLocationRecord& record, const QString& nodeText) const {
    TADOQuery query(database_);
    try {
        query.SetSQL(QStringLiteral("SELECT * FROM locations WHERE locID=") +
                     QString::number(record.locationId));
        query.Open();
        if (query.Eof()) {
            query.Close();
            // Set before the INSERT, so the record has its name even if that statement throws.
            record.name = nodeText;
            // The map size and colour match the defaults of TLocationRecord, so the record
            // describes the new row's map without a second read.
            query.SetSQL(
                QStringLiteral("INSERT INTO locations (locID, locName, parentLocID, "
                               "mapMode,displayright,mapright,mapbottom,mapcolor) "
                               "VALUES(:locID,:locName,0,1,0,800,600,16777215)"));
            BindLocationValue(query, "locID", record.locationId);
            BindLocationValue(query, "locName", nodeText);
            query.ExecSQL();
            return false;
        }
        const auto field = [&](const char* name) { return query.FieldByName(QString::fromLatin1(name)); };
        record.parentId = field("PARENTLOCID")->AsInteger();
        record.name = field("LOCNAME")->AsString();
        record.code = field("LOCCODE")->AsString();
        record.description = field("LOCDESCRIPTION")->AsString();
        record.remarks = RemarksText(field("LOCREMARKS")->AsBytes());
        record.displayRight = field("DISPLAYRIGHT")->AsInteger();
        record.refreshRate = field("REFRESHRATE")->AsInteger();
        // A stored rate below 1 is replaced by the record's default, so callers do not get zero or
        // a negative rate from a row.
        if (record.refreshRate < 1) {
            record.refreshRate = 60;
        }
        record.daqId = field("DAQID")->AsInteger();
        record.daqCode = field("DAQCODE")->AsString();
        record.mapX = field("MAPX")->AsInteger();
        record.mapY = field("MAPY")->AsInteger();
        record.mapColor = field("MAPCOLOR")->AsInteger();
        record.mapRight = field("MAPRIGHT")->AsInteger();
        record.mapBottom = field("MAPBOTTOM")->AsInteger();
        record.jpgX = field("JPGX")->AsInteger();
        record.jpgY = field("JPGY")->AsInteger();
        record.jpgWidth = field("JPGWIDTH")->AsInteger();
        record.jpgHeight = field("JPGHEIGHT")->AsInteger();
        record.jpgFile = field("JPGFILE")->AsBytes();
    } catch (const std::exception&) {
        // The dialog opens with what could be read.
    }
    return true;
}

QList<TDaqUnitEntry> TLocationStore::DaqUnits() const {
    QList<TDaqUnitEntry> units;
    try {
        TADOQuery query(database_);
        query.SetSQL(QStringLiteral("SELECT DAQNAME, STATIONNAME, DAQID FROM DAQUNITS ORDER BY DAQNAME"));
        query.Open();
        for (; !query.Eof(); query.Next()) {
            QString text = query.Fields(0)->AsString();
            const QString station = query.Fields(1)->AsString();
            // A station of "." counts as none: unit "A1" is listed as "A1" with station ".", and
            // as "A1 (North)" with station "North".
            if (!station.isEmpty() && station.compare(QStringLiteral("."), Qt::CaseInsensitive) != 0) {
                text += QStringLiteral(" (%1)").arg(station);
            }
            units.append({text, query.Fields(2)->AsInteger()});
        }
    } catch (const std::exception&) {
        // The list stays as far as it was filled.
    }
    return units;
}

// The first failed test ends the check and names the page and control concerned; an empty result
// means that all tests passed. The unit and station code tests apply only to a linked source, and
// a station code of nothing but spaces fails because it is trimmed first.
TFailedCheck TLocationStore::Check(const QString& name, const QString& code,
                                   const TDataSourceEntries& source) {
    if (name.isEmpty()) {
        return {QStringLiteral("PropertiesPage"), QStringLiteral("nameEdit")};
    }
    if (code.size() < 2) {
        return {QStringLiteral("PropertiesPage"), QStringLiteral("codeEdit")};
    }
    if (source.linked && source.byUnit && source.unitId < 0) {
        return {QStringLiteral("PropertiesPage"), QStringLiteral("DAQBox")};
    }
    if (source.linked && source.byCode && source.stationCode.trimmed().isEmpty()) {
        return {QStringLiteral("PropertiesPage"), QStringLiteral("DAQEdit")};
    }
    return {};
}

// 0 stands for no unit: the source is not linked, is not chosen by unit, or has unitId still at
// -1.
int TLocationStore::StoredDaqId(const TDataSourceEntries& source) {
    return source.linked && source.byUnit && source.unitId >= 0 ? source.unitId : 0;
}

// Unlike the unit id, the code does not depend on byCode: a linked source keeps whatever the entry
// holds, trimmed.
QString TLocationStore::StoredDaqCode(const TDataSourceEntries& source) {
    return source.linked ? source.stationCode.trimmed() : QString();
}

bool TLocationStore::Save(const TLocationRecord& record, const std::vector<TMapItemPlacement>& placements,
                          QString* error) const {
    // The transaction ends (rolled back unless committed) before the caller shows a
    // failure, so no lock is held while the message waits for the user.
    try {
        TWriteTransaction transaction(database_);
        TADOQuery query(database_);
        query.FailureKeepsTransaction = false;
        // The old row has to go first, because the new one carries the same locID.
        query.SetSQL(QStringLiteral("DELETE FROM locations WHERE locID=") +
                     QString::number(record.locationId));
        query.ExecSQL();
        // Both helpers run on the same database_, so their statements belong to this transaction.
        // It must stay open until the positions are written.
        InsertLocation(database_, record);
        WritePositions(database_, placements);
        transaction.Commit();
    } catch (const std::exception& failure) {
        *error = QString::fromUtf8(failure.what());
        return false;
    }
    return true;
}
