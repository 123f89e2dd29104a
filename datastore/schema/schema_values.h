#pragma once

#include <QString>
#include <QStringList>

class TVardelDatabase;

// Table measurements: the history of every tag (TAGID, TIMEOFMEASUREMENT,
// MEASUREDVALUE).
bool CheckMeasurementsTable(TVardelDatabase* connection);

// The key columns of MeaKey1 as the database's catalogue lists them, for `dialect`:
// TAGID,TIMEOFMEASUREMENT, and on SQLite MEASUREDVALUE as a third. The rows of one tag
// lie on as many table pages as it has rows (loggers store all their tags at once), so
// a period of one tag read through a key without the value visits a table page per
// row. PostgreSQL carries the value beside its key (INCLUDE); SQLite has no such
// columns, so there the value is a key column. One key holding the value, rather than
// a second covering index beside it, keeps each stored row to one index leaf per tag.
QStringList MeasurementsKeyColumns(int dialect);
// The second, covering index older SQLite files have beside a two-column MeaKey1.
inline const QString kRetiredMeasurementsKey = QStringLiteral("MeaKey3");
// Re-creates MeaKey1 (see MeasurementsKeyColumns); on SQLite then drops
// kRetiredMeasurementsKey. What converts an older file: MeaKey2 was always on the time.
bool RecreateMeasurementsKey(TVardelDatabase* connection, const QString& table);
// RecreateMeasurementsKey, then MeaKey2 (TIMEOFMEASUREMENT).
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
