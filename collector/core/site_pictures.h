#pragma once

#include <QString>

#include "datastore/common/date_time.h"

class TVardelDatabase;

// A station's digital assets as the collector writes them: its site pictures ("Site
// picture (last)", replaced by each newer picture, and one history asset per picture)
// and its information text. Store thread only.

inline constexpr const char* kLastSitePictureName = "Site picture (last)";
// "Site picture (yyyy/mm/dd hh:nn:ss)": the history asset of the picture taken then.
QString SitePictureHistoryName(const QString& timeText);

// A picture file as the disk thread leaves it in the import folder:
// MODULE_station_SN_yymmdd_hhnnss.zzz.jpeg (the station name may hold "_").
struct TSitePicture {
    QString SerialNumber;
    QString StationName;
    TDateTime Time = 0;
    QString TimeText;  // "yyyy/mm/dd hh:nn:ss"
};
// False when the name has four parts or fewer.
bool ParseSitePictureName(const QString& fileName, TSitePicture& picture);

// Writes the asset of that name at the station's location (made when missing). A new
// asset is inserted; an existing one is replaced at every location of the station where
// its stored time is older and it is no link (LINKID = ASSETID), so an older picture
// changes nothing. The data are the file's bytes, or without a file the description
// (else the asset name). A history asset gets DISPLAYMODE 2. False (LastError) when the
// location cannot be had or the write fails; a failed write pauses the thread 1 s.
bool SaveDigitalAsset(TVardelDatabase* database, int daqId, const QString& stationCode,
                      const QString& stationName, const QString& assetName, TDateTime time,
                      const QString& contentType, const QString& filePath, const QString& description,
                      bool history);
