#pragma once

#include <QString>

class TVardelDatabase;

// Table locations: the tree of locations with their maps. A new table gets the root
// location (id 2); an existing one runs the upgrade chain with its map conversion.
bool CheckLocationsTable(TVardelDatabase* connection);
// The root location's code is the running program's file name in upper case. A tool
// that makes the database on behalf of another program names that program here, before
// any check runs; an empty name goes back to the running program's.
void SetRootLocationProgram(const QString& programName);
// Re-creates LocKey1 (LOCID, unique) to LocKey6.
bool IndexLocationsTable(TVardelDatabase* connection, const QString& table);
