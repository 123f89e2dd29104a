#pragma once

#include <httplib.h>

class TIdVardelContext;

// A location's map: "map.htm" places the location picture, assets, charts, reports, one
// box per tag with its newest value and the sub-locations at their stored pixel
// positions; "map.jpg" is the location picture (or the web root's defaultmap.jpg).

void ServeMapPage(TIdVardelContext& context, int locationId, const httplib::Request& request,
                  httplib::Response& reply);
void ServeMapPicture(TIdVardelContext& context, int locationId, const httplib::Request& request,
                     httplib::Response& reply);
