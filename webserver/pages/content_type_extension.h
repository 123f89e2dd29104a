#pragma once

#include <QString>

class TVardelDatabase;

// The file extension, with its point, under which content of this type is delivered:
// the connection's content-type list, ".htm" when it has none for the type.
QString ExtensionOfContentType(TVardelDatabase* connection, const QString& contentType);
