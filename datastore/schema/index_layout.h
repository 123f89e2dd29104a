#pragma once

class TVardelDatabase;

// The item and value tables have composite indexes on every database (MeaKey1 on
// TAGID,TIMEOFMEASUREMENT and so on): the single-column indexes of the file database
// were a limit of that database, and on SQLite they make every look-up of a tag's
// value at a time scan the tag's whole history. An SQLite file made with the older
// layout is converted here: each such table whose first index has one column is
// re-indexed by its index function, and measurements get their covering key
// (kMeasurementsCoveringKey) when it is missing. False (LastError) when a conversion fails.
bool ConvertSingleColumnIndexes(TVardelDatabase* connection);
