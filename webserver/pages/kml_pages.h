#pragma once

#include <httplib.h>
#include <QString>

class TIdVardelContext;
struct TPageValues;

// index.kml: a network link, named by the realm, that points a globe viewer at
// locations.kml on the host and with the scheme the viewer used.
void ServeKmlIndex(TIdVardelContext& context, const QString& realm, const httplib::Request& request,
                   httplib::Response& reply);
// locations.kml: a placemark per located location the user may see, with the newest
// values of its tags in the balloon, the icon coloured by alarms and the camera taken
// from the tags with agreed codes.
void ServeLocationsKml(TIdVardelContext& context, const httplib::Request& request, httplib::Response& reply);

// The dispatcher's handlers.
void ServeKmlIndexPage(TIdVardelContext& context, const httplib::Request& request, httplib::Response& reply,
                       const TPageValues& values);
void ServeLocationsKmlPage(TIdVardelContext& context, const httplib::Request& request,
                           httplib::Response& reply, const TPageValues& values);
