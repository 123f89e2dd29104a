#pragma once

#include <httplib.h>

class TIdVardelContext;
class TSessionManager;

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
// Before a body is read: true when the request's headers carry a logger's credentials
// (a "user" parameter of the request line, an Authorization header) or its session
// cookie names a session on which a logger is logged in. Only such a request may send
// an upload's large body; the others are refused unread.
bool ShowsLoggerCredentials(const httplib::Request& request, TSessionManager* sessions);
