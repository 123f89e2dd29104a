#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include "datastore/common/date_time.h"

class TVardelDatabase;

// Old (source) id -> new (destination) id.
using TIdMap = QHash<qint64, int>;

// The id maps of the import of another database: every id the source's rows carry gets
// a new one above the largest of the destination, so nothing stored is overwritten.
// Built on the destination's open transaction, so the import location and the
// parameters inserted meanwhile go with it when the run is rolled back.
class TImportIdMaps {
public:
    TImportIdMaps(TVardelDatabase* source, TVardelDatabase* destination, QStringList* resultLines);

    TIdMap TagMap, LocationMap, ParamMap, ReportMap, ChartMap, AssetMap, NameTableMap, ConversionTableMap,
        ReportHostMap, DaqUnitMap, RecognizerMap;

    // Builds every map in order and stops at the first that fails (its text is in the
    // result lines). `now` names the import location.
    bool Build(TDateTime now);

    bool MapTags();
    bool MapLocations(TDateTime now);
    bool MapParams();
    // The destination's parameter of the code, inserted when missing; 0 on failure.
    int FindParamByCode(const QString& code, const QString& name, const QString& unit);
    int InsertParam(const QString& code, const QString& name, const QString& unit);
    bool MapIds(TIdMap& map, const QString& table, const QString& idColumn);

    // The new id of an old one; an unknown location becomes 3, anything else 0.
    int MappedId(const TIdMap& map, qint64 oldId) const;
    // The map renumbering an integer column of a table, chosen by what the column's name
    // contains; null for a column copied as it is.
    const TIdMap* MapOfColumn(const QString& table, const QString& column) const;
    // The id of the import location made by MapLocations.
    int ImportLocationId() const { return importLocationId_; }

    // Most ids one map takes: a file with more rows fails the map instead of filling
    // memory.
    static constexpr int kMostMappedIds = 5000000;

private:
    // The largest value of the column in the destination, 0 when none.
    int DestinationMax(const QString& sql);
    void MapSourceIds(TIdMap& map, const QString& sql, int next);

    TVardelDatabase* source_;
    TVardelDatabase* destination_;
    QStringList* lines_;
    int importLocationId_ = 0;
};
