#pragma once

#include <QString>
#include <httplib.h>

// Request parameters as the pages read them.

// A decimal integer parameter (name without case); `fallback` when missing or not a number.
int IntParam(const httplib::Request& request, const char* name, int fallback = 0);
// The request's parameter text as received: the query string after the "?".
QString RawParameterText(const httplib::Request& request);
