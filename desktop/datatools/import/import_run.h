#pragma once

#include <QString>

#include "desktop/datatools/import/import_preview.h"

class FileProperties;
class TImportReader;
class TVardelDatabase;

// What the import run does: store the records and the settings, or the settings alone.
enum class TImportMode { Import, SaveOnly };

// The import run, in one transaction of the connection: with Import every record's
// values are stored (a tag column without a tag gets a new tag at its first value; the
// calculated tags that use a tag are recalculated), then the settings and the script
// are stored with the location. Any failure, the commit's too, rolls everything back:
// false with the reason in `errorText`. Created tags keep their ids in `properties`.
bool RunImport(TVardelDatabase* database, int locationId, FileProperties& properties, TImportReader& reader,
               const QString& script, TImportMode mode, QString& errorText, const TImportProgress& progress = {});

// The message after an import that succeeded.
inline constexpr const char* kImportSucceededText = "Import completed successfully!";
