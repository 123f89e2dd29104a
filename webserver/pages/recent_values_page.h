#pragma once

#include <httplib.h>

class TIdVardelContext;
struct TPageValues;

// recentvalues.htm: the newest value of every tag of a location the user may see in the
// recent values group, with gauge, limits and trend button, and what its script needs
// to refresh it.
void ServeRecentValuesPage(TIdVardelContext& context, const httplib::Request& request, httplib::Response& reply,
                           const TPageValues& values);
// recentvalues.xml: the same values as XML, for all or the chosen (tagids) tags.
void ServeRecentValuesXml(TIdVardelContext& context, const httplib::Request& request, httplib::Response& reply,
                          const TPageValues& values);
