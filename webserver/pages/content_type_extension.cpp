/*
 * Wraps the report engine's lookup of file extensions, fixing ".htm" as the fallback.
 */
#include "webserver/pages/content_type_extension.h"

#include "reportengine/package/content_extension.h"

QString ExtensionOfContentType(TVardelDatabase* connection, const QString& contentType) {
    return ContentTypeExtension(connection, contentType, QStringLiteral(".htm"));
}
