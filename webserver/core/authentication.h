#pragma once

#include <QString>
#include <httplib.h>

class TIdVardelContext;

// Logging in: the request's credentials (parameters "user" and "password", HTTP Basic,
// or HTTP Digest with MD5 in the form without "qop"), the check against USERS with its
// access log, the Digest challenge, and logging out.

void ReadCredentials(TIdVardelContext& context, const httplib::Request& request);
// True when the request's credentials come from an address, or an address and user,
// held back after repeated failures: they are refused unchecked.
bool LoginHeldBack(const TIdVardelContext& context);
// True when the request's session is logged in (afterwards). When it is not, the reply
// is the challenge (or the light login page for requests that need no login page).
bool CheckAccess(TIdVardelContext& context, const httplib::Request& request, httplib::Response& reply,
                 bool showStatusLine);
// The request's password, or its Digest response against the nonce issued to the
// session, compared with the stored password.
bool CheckDigestResponse(const TIdVardelContext& context, const QString& method, const QString& issuedNonce,
                         const QString& storedPassword);
QString Md5HexLower(const QString& text);
// True when the name is a user of USERS (a login of the web, not a logger's own), and
// when that cannot be told (no database).
bool NamesWebUser(TIdVardelContext& context, const QString& userName);
// Ends the session's login; `page` is "index.htm" or "index_fb.htm".
void LogOut(TIdVardelContext& context, const QString& page);

// 24 upper-case hexadecimal digits from a cryptographic source.
QString NewNonce();
// The request line as received, with the value of a "password" parameter removed.
QString LoggedRequestLine(const httplib::Request& request);
