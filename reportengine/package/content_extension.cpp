/*
 * Looks up the file extension for a content type in the connection's MimeToExt list, with the
 * caller's fallback when nothing is found.
 */
#include "reportengine/package/content_extension.h"

#include "datastore/common/string_list.h"
#include "datastore/sql/connection.h"

QString MediaTypeOf(const QString& contentType) {
    // "Text/HTML; charset=utf-8" becomes "text/html".
    return contentType.section(QLatin1Char(';'), 0, 0).trimmed().toLower();
}

QString ContentTypeExtension(TVardelDatabase* connection, const QString& contentType, const QString& fallback) {
    const QString mediaType = MediaTypeOf(contentType);
    if (!connection || mediaType.isEmpty()) {
        return fallback;
    }
    const QString extension = connection->MimeToExt.Values(mediaType);
    return extension.isEmpty() ? fallback : extension;
}
