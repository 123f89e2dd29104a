#pragma once

#include <QString>

class TVardelDatabase;

// Locations for new stations. Template locations are the children (with a non-empty
// LOCCODE) of a location coded "TEMPLATES"; a station whose serial number, or else
// name, contains a template's code gets a copy of that template (tags, charts, reports,
// assets), placed under the location coded "ROOT-" + the code when one exists.
// Otherwise it gets a plain, empty location. Store thread only.

// The new location's id, or 0 (LastError says why). A template that matches but cannot
// be copied gives 0, not a plain location.
int InsertStationLocation(TVardelDatabase* database, int daqId, const QString& stationCode,
                          const QString& stationName, int rootLocation);

// Copies the template location with everything that belongs to it, all or nothing:
// the new location's id, or 0 after a failure, with nothing of the copy left.
int CreateLocationFromTemplate(TVardelDatabase* database, int templateId, const QString& templateCode,
                               int daqId, const QString& stationCode, const QString& stationName,
                               int rootLocation);

// The id when it is above 2 and a location has it; else 2, the root of the tree.
int LocationExists(TVardelDatabase* database, int locationId);
