#include "webserver/pages/content_type_extension.h"

#include "datastore/sql/connection.h"

QString ExtensionOfContentType(TVardelDatabase* connection, const QString& contentType) {
    if (!connection || contentType.isEmpty())
        return QStringLiteral(".htm");
    const QString extension = connection->MimeToExt.Values(contentType.toLower());
    return extension.isEmpty() ? QStringLiteral(".htm") : extension;
}
