#pragma once

class TVardelDatabase;

// The item and value tables have composite indexes on every database (MeaKey1 on
// TAGID,TIMEOFMEASUREMENT and so on): the single-column indexes of the file database
// were a limit of that database, and on SQLite they make every look-up of a tag's
// value at a time scan the tag's whole history. An SQLite file made with the older
// layout is converted here: each such table whose first index has fewer columns than
// the current layout (one; for measurements also two, before MeaKey1 held the value) is
// re-indexed by its index function (measurements: RecreateMeasurementsKey, MeaKey1
// alone, a large table's time index being right already), and the retired covering key
// of measurements is dropped. A file in the current layout costs a few catalogue reads. False (LastError)
// when a conversion fails.
bool ConvertSingleColumnIndexes(TVardelDatabase* connection);
