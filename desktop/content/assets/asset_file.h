#pragma once

#include <QString>

#include "datastore/common/date_time.h"

class TVardelDatabase;

// Writes the data of asset `assetId` (of the asset its LINKID names, with that asset's
// content type) into the file, its extension changed to the content type's (none when
// the content-type map has none), in up to ten attempts. Returns the file name as
// changed, also when nothing was written: an asset without data or without a linked row
// writes nothing. A failure puts the reason in `error`.
QString ExtractAssetFile(TVardelDatabase* database, int assetId, const QString& fileName, QString& error);

// Files above this size are not imported.
inline constexpr qint64 kMaxAssetBytes = 256 * 1024 * 1024;

// Reads an asset file of at most kMaxAssetBytes. The read itself stops past the limit,
// whatever size the file claims (a device, a file still growing). False with the
// reason in `error`.
bool ReadAssetFile(const QString& path, QByteArray* data, QString* error);

// Imports a file as a new asset of the location (the largest id + 1, its own LINKID
// and ORDERNR; the file's name cut to 64 characters, its path to 254 as description,
// the content type of its extension, the time `now`). Returns the new id, or 0 with the
// reason in `error`.
int ImportAsset(TVardelDatabase* database, int locationId, const QString& path, TDateTime now, QString& error);
