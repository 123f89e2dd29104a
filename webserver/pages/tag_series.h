#pragma once

#include <QString>

#include "datastore/common/date_time.h"
#include "reportengine/charts/chart_template.h"

class TADOQuery;
class TIdVardelContext;
struct TTagRecord;

// What the player and trend pictures share when they draw one tag's values.

// A series of the kind for the tag type: bars for Quantity (2) and Pulse (4), steps for
// Counter (3) and State (5), plain lines for the others; x values are date-times.
TChartSeries TagSeries(int tagType);
// The tag name, with " (unit)" when it has a unit.
QString TagCaption(const TTagRecord& record);
// Opens "SELECT * FROM tags, params ..." for the tag and loads the record; false when
// there is no such row.
bool ReadTag(TIdVardelContext& context, TADOQuery* query, int tagId, TTagRecord& record);
// The same for a tag of that location only.
bool ReadTagOfLocation(TIdVardelContext& context, TADOQuery* query, int tagId, int locationId, TTagRecord& record);
// Runs the measurements statement (binding tagID, startOfPeriod and endOfPeriod) and adds
// each value not below `minRange` as a point; at most kMaxSeriesPoints are read. With a
// `pictureWidth` above 0 only what a picture that wide shows of the period is kept
// (TColumnReducer).
void AddTagPoints(TADOQuery* query, const QString& sql, int tagId, TDateTime start, TDateTime end, double minRange,
                  TChartSeries& series, int pictureWidth = 0);
