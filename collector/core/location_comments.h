#pragma once

#include <QString>

#include "datastore/common/date_time.h"

class TVardelDatabase;

// Writes the comment of the station's location (made when missing) at that time,
// replacing the text of a comment of the same location and time; cut to 254 characters.
// False when the location cannot be found or made or the write fails (LastError).
bool SaveLocationComment(TVardelDatabase* database, int daqId, const QString& stationCode,
                         const QString& stationName, TDateTime time, const QString& text);
