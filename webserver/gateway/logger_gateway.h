#pragma once

#include <httplib.h>

class TIdVardelContext;

// The gateway for data loggers that speak HTTP: their uploads, configuration and
// firmware files and terminal byte streams go to the data collector over the session's
// link to it (see relay/collector_link.h), and the answer tells the logger in the
// X-Command header what to do next. `statusLog`: write a status line per request.

// GET (and octet-stream POST): configuration and firmware files, or the byte stream.
void HandleLoggerGet(TIdVardelContext& context, const httplib::Request& request, httplib::Response& reply,
                     bool statusLog);
// POST: TLR command files, data uploads, and octet-stream posts as HandleLoggerGet.
void HandleLoggerPost(TIdVardelContext& context, const httplib::Request& request, httplib::Response& reply,
                      bool statusLog);
