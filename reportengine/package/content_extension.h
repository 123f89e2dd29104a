#pragma once

#include <QString>

class TVardelDatabase;

// The file extension, with its point, of content of this type: the connection's
// content-type map, looked up without case; `fallback` when the map has none for the
// type or the type is empty.
QString ContentTypeExtension(TVardelDatabase* connection, const QString& contentType,
                             const QString& fallback = QString());
