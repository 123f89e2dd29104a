/*
 * Stores pictures and texts of a station as rows of DIGITALASSETS. ParseSitePictureName takes
 * station and time from a file name, SitePictureHistoryName makes the name of a history asset, and
 * SaveDigitalAsset writes the row. A write finds the location, loads the data, looks for an asset
 * of that name there and then either inserts or updates. Errors inside the write arrive as
 * exceptions and leave as false with LastError set.
 */
#include "collector/core/site_pictures.h"

#include <QFile>
#include <QThread>
#include <exception>
#include <stdexcept>

#include "collector/core/device_tag_store.h"
#include "collector/core/import_file_names.h"
#include "collector/core/point_record.h"
#include "collector/core/scoped_query.h"
#include "datastore/sql/connection.h"
#include "datastore/sql/new_id.h"
#include "datastore/sql/query_params.h"

namespace {

constexpr int kFailurePauseMs = 1000;

// Without a file the text itself becomes the data, cut to 254 characters. File errors are thrown,
// and SaveDigitalAsset turns them into LastError.
QByteArray AssetData(const QString& filePath, const QString& text) {
    if (filePath.isEmpty()) {
        return text.left(254).toUtf8();
    }
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly)) {
        throw std::runtime_error(
            QStringLiteral("Cannot open %1: %2").arg(filePath, file.errorString()).toStdString());
    }
    QByteArray data = file.readAll();
    // readAll returns what it got even when reading broke off, so only this check keeps a partial
    // picture from being stored.
    if (file.error() != QFileDevice::NoError) {
        throw std::runtime_error(
            QStringLiteral("Cannot read %1: %2").arg(filePath, file.errorString()).toStdString());
    }
    return data;
}

}  // namespace

QString SitePictureHistoryName(const QString& timeText) {
    return QStringLiteral("Site picture (%1)").arg(timeText);
}

// Only the split of the name decides the result: an impossible date still returns true, with Time
// 0. On false the picture is left unchanged.
bool ParseSitePictureName(const QString& fileName, TSitePicture& picture) {
    TImportFileName parts;
    if (!SplitImportFileName(fileName, parts)) {
        return false;
    }
    picture.SerialNumber = parts.SerialNumber;
    picture.StationName = parts.StationName;
    picture.Time = ParseCompactTime(parts.Date + parts.TimeAndExtension);
    picture.TimeText = FormatDateTime(QStringLiteral("yyyy/mm/dd hh:nn:ss"), picture.Time);
    return true;
}

bool SaveDigitalAsset(TVardelDatabase* database, int daqId, const QString& stationCode,
                      const QString& stationName, const QString& assetName, TDateTime time,
                      const QString& contentType, const QString& filePath, const QString& description,
                      bool history) {
    // Stands before the try, so a missing location returns at once, without the pause and without
    // the message set below.
    const int locationId = FindLocationId(database, daqId, stationCode, stationName, 0);
    if (locationId <= 0) {
        return false;
    }
    try {
        // Cut once and used by all three statements, so an asset with a longer name is found again
        // under its shortened one.
        const QString name = assetName.left(64);
        const QString shownText = description.isEmpty() ? assetName : description;
        // Read before the asset statements run, so an unreadable file leaves the stored asset as
        // it was.
        const QByteArray data = AssetData(filePath, shownText);
        // Shared by the SELECT, INSERT and UPDATE, each of which names only some of these
        // parameters; setting one that the SQL lacks must therefore stay harmless.
        const auto bind = [&](TADOQuery* query) {
            SetQueryParam(query->Parameters, QStringLiteral("locID"), locationId, false, 0);
            SetQueryParam(query->Parameters, QStringLiteral("name"), name, false, 0);
            SetQueryParam(query->Parameters, QStringLiteral("ts"), time, true, 0);
            SetQueryParam(query->Parameters, QStringLiteral("contenttype"), contentType.left(254), false, 0);
            SetQueryParam(query->Parameters, QStringLiteral("description"), shownText.left(254), false, 0);
            SetQueryParam(query->Parameters, QStringLiteral("daqCode"), stationCode.left(32), false, 0);
            SetBlobParam(query->Parameters, QStringLiteral("assetdata"), data);
        };
        bool exists = false;
        {
            // The inner block frees this query before the insert or update starts.
            TScopedQuery query(database);
            query->SetSQL(
                QStringLiteral("SELECT ASSETID FROM DIGITALASSETS WHERE LOCID=:locID AND ASSETNAME=:name"));
            query->MaxRecords = 1;
            bind(query.Get());
            exists = query.HasRow();
        }
        if (!exists) {
            // The new id also fills LINKID and ORDERNR. LINKID = ASSETID marks the row as an asset
            // of its own, which the UPDATE below requires before it replaces anything.
            InsertWithNewId(
                database, QStringLiteral("DIGITALASSETS"), QStringLiteral("ASSETID"), [&](int id) {
                    TScopedQuery insert(database, false);
                    insert->SetSQL(QStringLiteral(
                        "INSERT INTO DIGITALASSETS (ASSETID, LINKID, LOCID, ASSETNAME, ORDERNR, DISPLAYMODE, "
                        "DISPLAYRIGHT, MAPX, MAPY, JPGX, JPGY, WIDTH, HEIGHT, TIMEOFASSET, CONTENTTYPE, "
                        "DESCRIPTION, "
                        "ASSETDATA) "
                        "VALUES(:assetID,:assetID,:locID,:name,:assetID,:dispmode,15,0,0,0,0,640,480,:ts,"
                        ":CONTENTTYPE,:DESCRIPTION, :ASSETDATA)"));
                    bind(insert.Get());
                    SetQueryParam(insert->Parameters, QStringLiteral("assetID"), id, false, 0);
                    SetQueryParam(insert->Parameters, QStringLiteral("dispmode"), history ? 2 : 0, false, 0);
                    insert->ExecSQL();
                });
            return true;
        }
        // The newer data replace the stored ones at every location of the station.
        QString sql = QStringLiteral(
            "UPDATE DIGITALASSETS SET TIMEOFASSET=:ts, CONTENTTYPE=:contenttype, "
            "ASSETDATA=:assetdata");
        // Without a description the stored one stays; shownText would otherwise overwrite it with
        // the asset name.
        if (!description.isEmpty()) {
            sql += QStringLiteral(", DESCRIPTION=:DESCRIPTION");
        }
        // The strict "<" means that a picture with the same or an older time changes no row, and
        // the call still returns true. The location list comes from DAQID and station code, not
        // from locationId, so the other locations of the station are updated too.
        sql += QStringLiteral(
                   " WHERE ASSETNAME=:name AND TIMEOFASSET<:ts AND LINKID=ASSETID AND LOCID IN "
                   "(SELECT LOCID FROM LOCATIONS WHERE DAQID=%1")
                   .arg(daqId);
        if (!stationCode.isEmpty()) {
            sql += QStringLiteral(" AND DAQCODE=:daqCode");
        }
        TScopedQuery update(database, false);
        update->SetSQL(sql + QLatin1Char(')'));
        bind(update.Get());
        update->ExecSQL();
        return true;
    } catch (const std::exception& error) {
        // The exception ends here, so the caller learns the reason only from LastError. The pause
        // holds up the calling thread, which slows a caller that retries at once.
        database->LastError = NowText() + QStringLiteral(" Failed to save asset! Exception: ") +
                              QString::fromUtf8(error.what());
        QThread::msleep(kFailurePauseMs);
        return false;
    }
}
