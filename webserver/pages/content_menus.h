#pragma once

#include <httplib.h>

class TIdVardelContext;
struct TPageValues;

// chartsmenu.htm and reportsmenu.htm: the drop-down list of a location's charts or
// reports (those not shown on the map and visible to the user) above the content area;
// the reports menu also tells the front end each report's file extension.
void ServeChartsMenu(TIdVardelContext& context, const httplib::Request& request, httplib::Response& reply,
                     const TPageValues& values);
void ServeReportsMenu(TIdVardelContext& context, const httplib::Request& request, httplib::Response& reply,
                      const TPageValues& values);
