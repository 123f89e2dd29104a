#pragma once

#include <QString>
#include <QStringList>

#include "datastore/common/date_time.h"

class TChartDefinitionDraft;
class TVardelDatabase;
struct TChartTemplate;

// Rows a query of the chart editor reads at most.
inline constexpr int kChartPreviewRows = 16384;

// The draft's chart filled from its queries for its location: each run starts from the
// SQL as written, with the parameters applied to a copy; a fixed period (days plus
// time) runs over the last that many days up to `now`, otherwise over the period. Every
// query runs read-only. The draft is not changed. False with the message when a query
// fails; `chart` then holds the series filled before it.
bool RunChartPreview(TVardelDatabase* connection, const TChartDefinitionDraft& draft, TDateTime periodStart,
                     TDateTime periodEnd, TDateTime now, TChartTemplate& chart, QString& error);

// The columns of a query (opened read-only for location 0 and the period 0 to 0, so
// that no data is read), for the chart editor's field choices. False with the message
// when it does not run.
bool ChartQueryFields(TVardelDatabase* connection, const TChartDefinitionDraft& draft, int queryIndex,
                      QStringList& fields, QString& error);
