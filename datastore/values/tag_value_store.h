#pragma once

#include <functional>

#include "datastore/common/date_time.h"

class TVardelDatabase;

// Stores one value of a tag with the tag's cached settings (GetInsertSpeeder):
// - a tag whose calculation is disabled stores nothing (success);
// - LOGFLAGS 0x04: a value outside MINRANGE..MAXRANGE (or NaN) is dropped (success);
//   otherwise 0x02 clips it into the range; both look at the value before conversion;
// - SaveMeasurement with the tag's conversion and MAXAGE, recent-only when the caller
//   or LOGFLAGS 0x01 says so;
// - then, when calculated tags use this tag and `depth` is below 10, they are
//   recalculated one level deeper (so a circular chain stops at level 10). A dependant
//   that cannot be calculated leaves its reason in LastError and is reported through
//   the connection's CalculationFailureLog; the value itself is stored all the same.
// False when the tag does not exist or storing failed (LastError). Every failure makes
// the calling thread wait a second and counts in SaveFailures; after more than ten in
// a row the connection is closed. A success resets the count.
bool StoreTagValue(TVardelDatabase* database, int tagId, TDateTime time, double value, bool recentOnly,
                   int depth);

// The failure accounting of StoreTagValue: waits, counts, closes the connection after
// more than ten failures in a row.
void CountFailedStore(TVardelDatabase* database);

// How a failed store waits (milliseconds); tests put their own. An empty function
// restores the real wait.
void SetStoreFailurePause(std::function<void(int milliseconds)> pause);
