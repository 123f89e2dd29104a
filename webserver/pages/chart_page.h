#pragma once

#include <QString>
#include <httplib.h>

#include "datastore/common/date_time.h"

class TIdVardelContext;
struct TChartTemplate;

// The stored-chart pages: "chart.htm" embeds the picture, "chart.jpg" draws the chart
// definition of the database for the request's period as a JPEG.

void ServeChartPage(TIdVardelContext& context, const httplib::Request& request, httplib::Response& reply);
void ServeChartPicture(TIdVardelContext& context, TDateTime periodStart, TDateTime periodEnd,
                       const httplib::Request& request, httplib::Response& reply);

// Adds the measured values of one tag of the location as a series on custom axis
// `axisIndex` (0 .. 3) of the chart: axes 0 and 1 share the top time axis, 2 and 3 the
// bottom one. A tag that is not one of the location sets `tagId` to 0; a tag hidden from
// the request by its display right adds nothing. Failures end it quietly. With a
// `pictureWidth` the series keeps only what a picture that wide shows (AddTagPoints).
void AddPlayerSeries(TIdVardelContext& context, TChartTemplate& chart, TDateTime periodStart, TDateTime periodEnd,
                     int locationId, int& tagId, int axisIndex, int pictureWidth = 0);

// Appends the context's LogLine to the program's log file; failures are swallowed.
void WriteRequestLogLine(TIdVardelContext& context);
// The process's resident memory in kB.
int MemoryInUseKB();
