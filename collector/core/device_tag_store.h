#pragma once

#include <QString>

#include "datastore/common/date_time.h"

class TVardelDatabase;

// Stores a logger's values under its own channel codes, the device tags (DAQTAG of
// TAGS), at the station known by its code (DAQCODE of LOCATIONS) or, for a DAQ unit's
// stations, by DAQID. Missing locations and tags are made on the way; the tag ids of
// each station and device tag are cached in the connection's TagSpeeders until its next
// FlushCaches. Store thread only.

// "%d:%s:%s": the DAQ unit id, "-" for a DAQ unit (id above 0) or else the station
// code, and the device tag.
QString DeviceTagKey(int daqId, const QString& stationCode, const QString& deviceTag);

// The store thread's call for one point record (DAQ unit 0, the device tag also as the
// code of a new tag). True without writing when both station code and device tag are
// empty.
bool SaveRecordValue(TVardelDatabase* database, const QString& stationCode, const QString& stationName,
                     const QString& deviceTag, const QString& name, TDateTime time, double value,
                     const QString& parameterCode, const QString& parameterName, const QString& unit,
                     int decimals, double rangeMinimum, double lowLimit, double highLimit,
                     double rangeMaximum, bool recentOnly, double factor, double offset, int logFlags,
                     int rootLocation);

// Stores the value into every tag of the station that carries the device tag, in TAGID
// order, making the station's location and the tag when missing. True when every tag
// took the value. False (LastError says why) when a tag refused it or when the location
// or tag could not be found or made; nothing is cached then, so the record is stored
// for real when it is tried again.
bool StoreDeviceTagValue(TVardelDatabase* database, int daqId, const QString& stationCode,
                         const QString& stationName, const QString& deviceTag, const QString& tagCode,
                         const QString& name, TDateTime time, double value, const QString& parameterCode,
                         const QString& parameterName, const QString& unit, int decimals, double rangeMinimum,
                         double lowLimit, double highLimit, double rangeMaximum, bool recentOnly,
                         double factor, double offset, int logFlags, int rootLocation);

// The station's location (lowest LOCID), made when missing (InsertStationLocation); 2,
// the root of the location tree, without station code and DAQ unit; 0 on failure.
int FindLocationId(TVardelDatabase* database, int daqId, const QString& stationCode,
                   const QString& stationName, int rootLocation);

// A new channel is a direction when its unit is "°" or its parameter code begins with
// "DIR" (case ignored): such a tag gets type 6 and the range 0..360.
bool IsDirectionChannel(const QString& unit, const QString& parameterCode);
