/*
 * Moves asset data between files and the DIGITALASSETS table. ExtractAssetFile follows an asset's
 * link to the row that holds the data and writes that to a work file, while ImportAsset reads a
 * file through ReadAssetFile and stores it as a new row. Database errors are caught here and
 * handed back as text, so callers check the error or the returned id.
 */
#include "desktop/content/assets/asset_file.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include "datastore/common/mime_types.h"
#include "datastore/sql/connection.h"
#include "datastore/sql/new_id.h"
#include "datastore/sql/query.h"
#include "datastore/sql/query_error.h"
#include "datastore/sql/query_params.h"
#include "desktop/content/common/work_file.h"
#include "reportengine/package/content_extension.h"

QString ExtractAssetFile(TVardelDatabase* database, int assetId, const QString& fileName, QString& error) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The name returned unchanged when the query fails or finds no row.
    QString written = fileName;
    try {
        TADOQuery query(database);
        // A LINKID below 1 (or none) means the row holds its own data.
        query.SetSQL(QStringLiteral("SELECT lnk.contentType, lnk.assetdata FROM DIGITALASSETS da, DIGITALASSETS lnk "
                                    "WHERE lnk.assetID=CASE WHEN da.linkID>0 THEN da.linkID ELSE da.assetID END "
                                    "AND da.ASSETID=:ASSETID"));
        SetQueryParam(query.Parameters, QStringLiteral("ASSETID"), assetId, false, 0);
        query.Open();
        if (!query.Eof()) {
            // The content type comes from the linked row, like the data, so the extension fits the
            // bytes written and not the asset that was asked for.
            written = ChangeFileExt(fileName, ContentTypeExtension(database, query.Fields(0)->AsString()));
            const QByteArray data = query.Fields(1)->AsBytes();
            if (!data.isEmpty() && !WriteWorkFile(written, [&data](const QString& name) {
                    // QSaveFile writes to a temporary file and replaces the target on commit. An
                    // attempt that fails or writes too little leaves an existing file as it was.
                    QSaveFile file(name);
                    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size() && file.commit();
                })) {
                error = QStringLiteral("The asset cannot be written to %1").arg(written);
            }
        }
    } catch (const EDatabaseError& failure) {
        error = failure.Message();
    }
    QApplication::restoreOverrideCursor();
    return written;
}

bool ReadAssetFile(const QString& path, QByteArray* data, QString* error) {
    const QString tooLarge = QStringLiteral("%1 is larger than %2 MiB").arg(path).arg(kMaxAssetBytes / (1024 * 1024));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("%1 cannot be read: %2").arg(path, file.errorString());
        return false;
    }
    // Turns away a file of known size before reading it. Exactly 268435456 bytes (256 MiB) still
    // passes; one more does not.
    if (file.size() > kMaxAssetBytes) {
        *error = tooLarge;
        return false;
    }
    // One byte past the limit tells a file that is larger than it said.
    *data = file.read(kMaxAssetBytes + 1);
    if (data->size() > kMaxAssetBytes) {
        // The caller gets no truncated contents along with the failure.
        data->clear();
        *error = tooLarge;
        return false;
    }
    return true;
}

// The file is read before the database is touched, so an unreadable or too large one creates no
// row.
int ImportAsset(TVardelDatabase* database, int locationId, const QString& path, TDateTime now, QString& error) {
    QByteArray data;
    if (!ReadAssetFile(path, &data, &error)) {
        return 0;
    }
    const QFileInfo info(path);
    try {
        // The fixed values give DISPLAYMODE 0, DISPLAYRIGHT 15, all four positions 0 and a size of
        // 640 x 480.
        return InsertWithNewId(database, QStringLiteral("DIGITALASSETS"), QStringLiteral("ASSETID"), [&](int id) {
            TADOQuery insert(database);
            insert.SetSQL(QStringLiteral(
                "INSERT INTO DIGITALASSETS (ASSETID, LOCID, LINKID, ASSETNAME, ORDERNR, DISPLAYMODE, DISPLAYRIGHT, MAPX, "
                "MAPY, JPGX, JPGY, WIDTH, HEIGHT, TIMEOFASSET, CONTENTTYPE, DESCRIPTION, ASSETDATA)\n"
                "VALUES(:assetID,:locID,:linkID,:name,:orderNr,0,15,0,0,0,0,640,480,:ts,:CONTENTTYPE,:DESCRIPTION, "
                ":ASSETDATA)"));
            TParameters& parameters = insert.Parameters;
            // The new id serves three columns. As LINKID it points the asset at its own data, and
            // as ORDERNR it sorts the newest import behind those that kept their first number.
            for (const char* name : {"assetID", "linkID", "orderNr"}) {
                SetQueryParam(parameters, QLatin1String(name), id, false, 0);
            }
            SetQueryParam(parameters, QStringLiteral("locID"), locationId, false, 0);
            SetQueryParam(parameters, QStringLiteral("name"), info.fileName().left(64), false, 0);
            SetQueryParam(parameters, QStringLiteral("ts"), now, true, 0);
            // The suffix is the part after the last dot, without the dot: "plan.tar.gz" is looked
            // up as ".gz".
            SetQueryParam(parameters, QStringLiteral("CONTENTTYPE"),
                          MimeTypeOfExtension(database, QLatin1Char('.') + info.suffix()).left(254), false, 0);
            SetQueryParam(parameters, QStringLiteral("DESCRIPTION"), info.absoluteFilePath().left(254), false, 0);
            SetBlobParam(parameters, QStringLiteral("ASSETDATA"), data);
            insert.ExecSQL();
        });
    } catch (const EDatabaseError& failure) {
        error = failure.Message();
        return 0;
    }
}
