#pragma once

#include <QString>

class TVardelDatabase;

// Table measurements: the history of every tag (TAGID, TIMEOFMEASUREMENT,
// MEASUREDVALUE).
bool CheckMeasurementsTable(TVardelDatabase* connection);
// MeaKey1 (TAGID,TIMEOFMEASUREMENT), MeaKey2 (TIMEOFMEASUREMENT).
bool IndexMeasurementsTable(TVardelDatabase* connection, const QString& table);

// Table originalvalues: values as they were before an edit, with their FLAG.
bool CheckOriginalValuesTable(TVardelDatabase* connection);
// OrgKey1 and OrgKey2, laid out as those of measurements.
bool IndexOriginalValuesTable(TVardelDatabase* connection, const QString& table);

// Table recentvalues: one row per tag with its newest value.
bool CheckRecentValuesTable(TVardelDatabase* connection);
// RecentKey1 and RecentKey2, laid out as those of measurements.
bool IndexRecentValuesTable(TVardelDatabase* connection, const QString& table);

// Table DataEditorTags: the tags a data-editor location shows. TAGMODE is an integer in
// a table made here and text in one upgraded from the older MODE column, so readers
// accept both.
bool CheckDataEditorTagsTable(TVardelDatabase* connection);
