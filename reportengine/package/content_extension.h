#pragma once

#include <QString>

class TVardelDatabase;

// The media type of a content type: its text before any parameters
// ("text/html; charset=utf-8" is "text/html"), trimmed and in lower case.
QString MediaTypeOf(const QString& contentType);

// The file extension, with its point, of content of this type: the connection's
// content-type map, looked up by the media type (parameters ignored); `fallback` when
// the map has none for the type or the type is empty.
QString ContentTypeExtension(TVardelDatabase* connection, const QString& contentType,
                             const QString& fallback = QString());
