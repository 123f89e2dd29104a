#pragma once

#include <QString>
#include <initializer_list>
#include <vector>

#include "datastore/schema/schema_table_check.h"

// What charts, reports and digital assets share: a place on their location's map and a
// LINKID that names the row whose definition or content they show.

// MAPX and MAPY in the location editor's placing mode; JPGX, JPGY, WIDTH and HEIGHT on
// the map picture.
const std::vector<TColumnDef>& MapPlacementColumns();

// The lists one after the other.
std::vector<TColumnDef> JoinColumns(std::initializer_list<std::vector<TColumnDef>> lists);

// The upgrade step that brings LINKID: every existing row links to itself (a failed
// update leaves it NULL), then the index on LINKID is made; its result is the step's.
TUpgradeStep LinkIdUpgradeStep(TVardelDatabase* connection, const QString& table, const QString& idColumn,
                               const QString& indexName);

// The upgrade step that brings DISPLAYRIGHT to charts and reports: older rows stay
// visible to all four user groups (15).
TUpgradeStep DisplayRightUpgradeStep(TVardelDatabase* connection, const QString& table);
