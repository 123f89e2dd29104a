#pragma once

#include <httplib.h>

class TIdVardelContext;
struct TPageValues;

// index_fb.htm: the script-free start page for small phones: one location, the way to
// its parent and its sub-locations, and the newest value of each tag the user may see.
void ServeMobileIndexPage(TIdVardelContext& context, const httplib::Request& request, httplib::Response& reply,
                          const TPageValues& values);
