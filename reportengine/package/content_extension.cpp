#include "reportengine/package/content_extension.h"

#include "datastore/common/string_list.h"
#include "datastore/sql/connection.h"

QString ContentTypeExtension(TVardelDatabase* connection, const QString& contentType, const QString& fallback) {
    if (!connection || contentType.isEmpty()) {
        return fallback;
    }
    const QString extension = connection->MimeToExt.Values(contentType.toLower());
    return extension.isEmpty() ? fallback : extension;
}
