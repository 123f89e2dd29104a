#pragma once

#include <QString>

#include "datastore/common/date_time.h"

class TADOQuery;
class QTreeWidgetItem;

// One tag of the current location as the pages show it: identity, display scaling,
// limits in display units, rights, map position, and scratch fields the history and
// map pages fill.
class TAG {
public:
    int TagID = 0;
    int nameTableID = 0;
    int TagType = 0;
    QString TagCode;
    QString TagName;
    QString DispUnit;
    double DispFactor = 1;
    double DispOffset = 0;
    int Decimals = 0;
    double Target = 0;
    double MinRange = 0;
    double TimeLim = 0;  // days
    double LoLoLim = 0, LoLim = 0, HiLim = 0, HiHiLim = 0;
    double MaxRange = 0;
    int DISPLAYRIGHT = 0;
    double JPGX = 0, JPGY = 0;
    QString TagDescription;
    // History scratch.
    int histCount = 0;
    double histSum = 0, histSinSum = 0, histCosSum = 0, histLastValue = 0;
    // Map scratch.
    double recentValue = 0;
    TDateTime recentTime = 0;
    bool manualEntry = false;
    bool outOfAlarmRange = false, outOfWarningRange = false, overdueChange = false, stale = false;
    // The grid row showing this tag (owned by the grid).
    QTreeWidgetItem* row = nullptr;

    // Fills the fields from a row of TagQuerySql(); `operatorRight` decides manualEntry.
    void LoadFromDataSet(const TADOQuery& query, bool operatorRight);
    // A stored value in display units.
    double ToDisplay(double stored) const { return stored * DispFactor + DispOffset; }
};

// The type's name in the grid: Level .. Longitude for 1 to 8, else Sample.
QString TagTypeName(int tagType);

// The tags of a location with their parameter's display settings (`locId`), or one tag
// (`tagId`), ordered by ORDERNR and name. A tag whose parameter has no row is left out.
QString TagQuerySql(bool byLocation);
