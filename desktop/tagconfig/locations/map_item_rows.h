#pragma once

#include <QString>
#include <QStringList>
#include <vector>

class TVardelDatabase;

// One row placed on a location's map: its kind (TMapItem::Kinds), id, name, position
// and, for assets, charts and reports, the size of its frame.
struct TMapItemRow {
    int kind = 0;
    int id = 0;
    QString name;
    double x = 0;
    double y = 0;
    int width = 0;
    int height = 0;
};

// The location's assets, charts, reports, tags (those shown on some group's map) and
// sub-locations, in this order. A failure while reading assets, charts or reports adds
// its message to `errors` and keeps the rows read so far; tags and sub-locations fail
// silently.
std::vector<TMapItemRow> LoadMapItemRows(TVardelDatabase* database, int locationId, QStringList* errors);
