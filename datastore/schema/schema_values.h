#pragma once

#include <QString>

class TVardelDatabase;

// Table measurements: the history of every tag (TAGID, TIMEOFMEASUREMENT,
// MEASUREDVALUE).
bool CheckMeasurementsTable(TVardelDatabase* connection);

// SQLite has no columns carried beside an index key, and the rows of one tag lie on as
// many table pages as it has rows (loggers store all their tags at once): a day of one
// tag read through MeaKey1 visits a page per row. This index holds the value as a third
// key column, so such a read stays in the index. It is an index of its own, not a wider
// MeaKey1, because MeaKey1 keeps the two key columns every database and the desktop's
// start-up check expect.
inline const QString kMeasurementsCoveringKey = QStringLiteral("MeaKey3");
inline const QString kMeasurementsCoveringColumns = QStringLiteral("TAGID,TIMEOFMEASUREMENT,MEASUREDVALUE");
// MeaKey1 (TAGID,TIMEOFMEASUREMENT), MeaKey2 (TIMEOFMEASUREMENT); on SQLite also
// MeaKey3, see kMeasurementsCoveringKey.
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
