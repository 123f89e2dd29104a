#pragma once

#include <QString>

class TVardelDatabase;

// Tags and parameters made from data that arrives from outside (a logger's new
// channel, an imported file), without a dialog. New ids come from InsertWithNewId:
// the largest stored id plus one, the next one when another writer took it meanwhile.

// Adds a tag with alarm defaults; returns its TAGID, or 0 when nothing was inserted
// (both ids <= 0, or a failure with the reason in LastError). A code containing
// LATITUDE (any case) or exactly "LAT" makes a latitude tag (type 7) whose default
// range 0..100 becomes -90..90; LONGITUDE or "LON" a longitude tag (8, -180..180). A
// target outside lowLimit..highLimit becomes their middle.
int InsertImportedTag(TVardelDatabase* database, int locationId, const QString& daqTag,
                      const QString& tagCode, const QString& tagName, int parameterId, int tagType,
                      int decimals, double target, double lowerBound, double lowLimit, double highLimit,
                      double upperBound, double factor, double offset, int logFlags);

// The PARID of the parameter code (an empty code means "GENERAL"), inserting the
// parameter when it is missing (see InsertParameter); 0 after a failure.
int GetParameterId(TVardelDatabase* database, const QString& parameterCode, const QString& parameterName,
                   const QString& unit, bool shownAsStored = false);

// Inserts a parameter (an empty name becomes "General Number"); its PARID, 0 after a
// failure. `shownAsStored` also writes the display factor 1, offset 0 and the unit as
// display unit (otherwise they stay empty).
int InsertParameter(TVardelDatabase* database, const QString& parameterCode, const QString& parameterName,
                    const QString& unit, bool shownAsStored = false);
