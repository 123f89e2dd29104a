#pragma once

#include <QString>

class TVardelDatabase;

// Table locations: the tree of locations with their maps. A new table gets the root
// location (id 2); an existing one runs the upgrade chain with its map conversion.
bool CheckLocationsTable(TVardelDatabase* connection);
// Re-creates LocKey1 (LOCID, unique) to LocKey6.
bool IndexLocationsTable(TVardelDatabase* connection, const QString& table);
