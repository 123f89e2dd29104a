#pragma once

#include <QString>
#include <httplib.h>

// Reply forms every page shares.

// An Expires date in the past, Cache-Control "no-cache" and the content type.
void SetNoCacheForm(httplib::Response& reply, const char* contentType = "text/html");
// The no-cache form with the status and "<html><h1>reason</h1></html>" (escaped).
void ReplyHeadline(httplib::Response& reply, int status, const QString& reason);
// The no-cache form with the status and the reason (escaped) as the body; a status
// below 0 keeps the reply's status (200 when none was set).
void ReplyError(httplib::Response& reply, int status, const QString& reason);
// The page for a user without the right to see it: only the common script and style.
void ReplyBlankPage(httplib::Response& reply);
// The file as the body, read in pieces as it is sent, with the content type and the
// Cache-Control value; throws std::runtime_error when it cannot be opened.
void ReplyWithFile(httplib::Response& reply, const QString& path, const QString& contentType,
                   const char* cacheControl);

// Names UTF-8 as the character set of a text reply (a Content-Type "text/..." without a
// charset), as every page the server writes is UTF-8.
void MarkUtf8Text(httplib::Response& reply);

inline constexpr const char* kStaticCacheControl = "max-age=3600, must-revalidate";
