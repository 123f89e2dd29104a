#pragma once

#include <QString>
#include <functional>

class TVardelMainForm;

// What the Map page lends its request handler: the page's own rebuild and printing.
// An empty rebuild falls back to the window's BuildMapPage hook; an empty printPage
// does nothing.
struct TMapRequestHost {
    std::function<void()> rebuild;
    std::function<void()> printPage;
};

// Carries out one request that the Map page or a report frame wrote into its body's
// "action" attribute ("code;id;value;yyyymmddhhnnss", fields in double quotes may hold
// ";"). Tag requests act only on tags of the current location (the tags grid) and
// display units only on those tags' parameters; anything else does nothing. A negative
// code does the same work without rebuilding the page. Failures go to the window's
// status; nothing is thrown. True when the text was not empty.
bool HandleMapAction(TVardelMainForm& form, const QString& actionText, TMapRequestHost& host);

// The report XML of report `reportId` for the window's location, period and user, for
// a report frame that reads new data through its ParseXML function. False (xml left
// empty) when the id is below 1, the report is missing or a query fails.
bool WriteMapReportXml(TVardelMainForm& form, int reportId, QString& xml);
