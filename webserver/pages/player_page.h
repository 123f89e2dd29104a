#pragma once

#include <QString>
#include <httplib.h>

#include "datastore/common/date_time.h"
#include "reportengine/charts/chart_template.h"

class TIdVardelContext;

// The player: up to four tags of one location replayed in two time windows. The page is
// the web root's player.htm with the location's tags appended as a script array; the
// picture draws the chosen tags for the windows' start times.

void ServePlayerPage(TIdVardelContext& context, int locationId, const httplib::Request& request,
                     httplib::Response& reply);
void ServePlayerPicture(TIdVardelContext& context, int locationId, const httplib::Request& request,
                        httplib::Response& reply);

// The parameters of a player picture, bounded by the server's picture limits.
struct TPlayerRequest {
    int Tags[4] = {0, 0, 0, 0};  // tagtl, tagtr, tagbl, tagbr
    TDateTime Top = 0;           // tt: start of the top window
    TDateTime Bottom = 0;        // bt: start of the bottom window
    double Window = 1.0 / 24;    // vp in days
    int Width = 600;
    int Height = 480;
};
TPlayerRequest ReadPlayerRequest(const TIdVardelContext& context, const httplib::Request& request);
// The player chart from the web root's player.tee with the chosen tags of the location;
// tags that are not of the location become 0 in `player`. False with the reason when
// the template cannot be read.
bool BuildPlayerChart(TIdVardelContext& context, int locationId, TPlayerRequest& player, TChartTemplate& chart,
                      QString& error);
