#pragma once

#include <QString>
#include <QStringList>

// Where an import file is archived: the station folder "MODULE_station_serial" and the
// monthly archive "MODULE_station_serial_yymm.zip" (the file's name cut after the month
// of its date). False for a name that does not have the import-file form.
bool ArchiveNameOf(const QString& fileName, QString& stationFolder, QString& archiveName);

// Adds the files of `folder` named in `names` to the zip archive at `archivePath`,
// creating it when missing; a member of the same name is replaced. The archive is
// written anew under a temporary name and renamed into place, so a failure leaves the
// old archive whole. On failure `errorCode` holds the zip library's error number and
// `failedName` the file it concerns (the first of `names` when the archive as a whole
// failed).
bool AddFilesToZip(const QString& archivePath, const QString& folder, const QStringList& names,
                   int& errorCode, QString& failedName);
