/*
 * Works out from an import file's name which monthly archive it belongs to, and adds a batch of
 * files to such an archive with libzip. Adding merely registers the files; their contents are read
 * and the archive is written when it is closed, so the files must stay in place until
 * AddFilesToZip returns.
 */
#include "collector/transports/ftp/archive_zip.h"

#include <zip.h>

#include <QDir>

bool ArchiveNameOf(const QString& fileName, QString& stationFolder, QString& archiveName) {
    const QStringList parts = fileName.split(QLatin1Char('_'));
    // The parts are counted from the end, so M_12_345_240531_1.txt gives the folder M_12_345 and
    // the archive M_12_345_2405.zip.
    if (parts.size() < 5) {
        return false;
    }
    const QString& date = parts[parts.size() - 2];
    if (date.size() < 4) {
        return false;
    }
    stationFolder = parts.mid(0, parts.size() - 2).join(QLatin1Char('_'));
    archiveName = stationFolder + QLatin1Char('_') + date.left(4) + QStringLiteral(".zip");
    return true;
}

bool AddFilesToZip(const QString& archivePath, const QString& folder, const QStringList& names,
                   int& errorCode, QString& failedName) {
    errorCode = 0;
    failedName = names.value(0);
    const QByteArray archive = QFile::encodeName(archivePath);
    int openError = 0;
    zip_t* zip = zip_open(archive.constData(), ZIP_CREATE, &openError);
    if (!zip) {
        errorCode = openError;
        return false;
    }
    for (const QString& name : names) {
        const QByteArray path = QFile::encodeName(QDir(folder).filePath(name));
        // The member is read from the file while the archive is written: memory stays flat.
        zip_source_t* source = zip_source_file(zip, path.constData(), 0, -1);
        const QByteArray member = name.toUtf8();
        if (!source ||
            zip_file_add(zip, member.constData(), source, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8) < 0) {
            // libzip takes over the source only when the add succeeds; after a failure it still
            // belongs to the caller.
            if (source) {
                zip_source_free(source);
            }
            errorCode = zip_error_code_zip(zip_get_error(zip));
            failedName = name;
            zip_discard(zip);
            return false;
        }
    }
    // A failed close leaves the handle open, so it must be discarded. failedName still holds the
    // first name here.
    if (zip_close(zip) < 0) {
        errorCode = zip_error_code_zip(zip_get_error(zip));
        zip_discard(zip);
        return false;
    }
    return true;
}
