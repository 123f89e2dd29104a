#pragma once

#include <httplib.h>

class TIdVardelContext;
struct TPageValues;

// locations.htm: the navigation tree of the locations the user may see, with the list the
// tree's script reads (location, parent, code) and the location to select.
void ServeLocationsPage(TIdVardelContext& context, const httplib::Request& request, httplib::Response& reply,
                        const TPageValues& values);
