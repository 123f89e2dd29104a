#pragma once

#include <QByteArray>
#include <QString>
#include <httplib.h>

#include "datastore/common/date_time.h"
#include "webserver/pages/request_params.h"

class TIdVardelContext;
struct TChartTemplate;

// What the picture pages (charts, player, trends) share: the bounds that keep one request
// from asking for a huge picture or period, the chart templates of the web root, and the
// JPEG reply.

// A width or height within 0 .. the server's MaxPictureSize.
int BoundedPictureSide(const TIdVardelContext& context, int pixels);
// A period start moved so that the period spans at most the server's MaxPictureDays.
TDateTime BoundedPeriodStart(const TIdVardelContext& context, TDateTime start, TDateTime end);
// The longest period a picture may show, in days.
double MaxPictureDays(const TIdVardelContext& context);

// Loads a chart template of the web root (the profile's, the common profile's or the
// root's own, e.g. "\trend.tee"); false with the reason when missing or unreadable.
bool LoadWebChartTemplate(const TIdVardelContext& context, const QString& name, TChartTemplate& chart,
                          QString& error);

// The JPEG as the reply's body (the headers are the caller's).
void SetJpegBody(httplib::Response& reply, const QByteArray& jpeg);
