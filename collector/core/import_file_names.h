#pragma once

#include <QString>
#include <QStringList>

#include "datastore/common/string_list.h"

// Every writer of the import folder names its files MODULE_station_SN_yymmdd_hhnnss.zzz.ext:
// the module (kind of logger or gateway), the station name (which may itself hold "_"),
// the logger's serial number, the date and the time with the extension.
struct TImportFileName {
    QString Module;       // upper-cased
    QString StationName;  // the parts between module and serial number, joined with "_"
    QString SerialNumber;
    QString Date;
    QString TimeAndExtension;
    QString Extension;  // lower-cased, with its point: ".txt", ".csv", ".json", ".jpg"
};

// False for a name of four parts or fewer: such a file is left alone.
bool SplitImportFileName(const QString& fileName, TImportFileName& name);

// The patterns the import folder is listed with, in the order of listing.
QStringList ImportFilePatterns();

// The module list; a module is accepted when it stands in it (case ignored) or begins
// with "ZELVO".
const QStringList& ImportModules();
bool IsListedModule(const QString& module);
bool IsAcceptedModule(const QString& module);

// The `filters` setting split into upper-cased station-name prefixes.
TStringList SplitStationFilters(const QString& filters);
// True when there are no filters or the station name begins with one of them.
bool IsFilteredStation(const TStringList& filters, const QString& stationName);

// Which parser gets a file, by module and extension.
enum class TImportParser {
    TextLog,      // ".txt", ".csv", ".json" of ZELVO modules other than those of the list
    Forwarded,    // the station's uploads are forwarded: one FWDMSG value, content unread
    ColumnCsv,    // ".csv"
    Json,         // ".json"
    RecordLines,  // ".txt" of a listed module
    Picture,      // ".jpg" of any module: handed on to the store thread as ".jpeg"
};
TImportParser ChooseImportParser(const TImportFileName& name, bool forwarded);
