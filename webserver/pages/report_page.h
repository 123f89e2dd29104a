#pragma once

#include <QString>
#include <httplib.h>

#include "datastore/common/date_time.h"

class TIdVardelContext;

// Stored reports of the database for a period: "report.*" and "reportx.*" deliver the
// report transformed by its stylesheet (and packed into a zip package when the report
// says so), "report.xml" the bare report XML.

void ServeReportPage(TIdVardelContext& context, TDateTime periodStart, TDateTime periodEnd,
                     const httplib::Request& request, httplib::Response& reply);
void ServeReportXml(TIdVardelContext& context, TDateTime periodStart, TDateTime periodEnd,
                    const httplib::Request& request, httplib::Response& reply);

// The scheme, host and port of a URL with its first slash ("http://host:8080/").
QString RootUrlOf(const QString& url);
// RootUrlOf the request's Referer when it names this server (the request's Host), else
// empty: a page elsewhere cannot choose the address the report's links point to.
QString CheckedRootUrl(const httplib::Request& request);
