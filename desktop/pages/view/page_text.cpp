/*
 * Supplies the escaping, page head, file encoding and timestamp format for generated pages, as
 * functions that keep no state.
 */
#include "desktop/pages/view/page_text.h"

#include <QUrl>

#include "datastore/common/date_time.h"
#include "platform/paths.h"

QString HtmlText(const QString& text) {
    return text.toHtmlEscaped();
}

QString StyleSheetUrl(const QString& fileName) {
    // Full encoding turns a space in the program folder into %20. PageStart escapes the result
    // once more, since an & may stand in a URL but not bare in an attribute.
    return QUrl::fromLocalFile(qorv::platform::ProgramFolder() + QStringLiteral("/webdata/") + fileName)
        .toString(QUrl::FullyEncoded);
}

QString PageStart(const QString& title, const QString& styleSheet) {
    return QStringLiteral("<!DOCTYPE html>\r\n<html>\r\n<head>\r\n<title>") + HtmlText(title) +
           QStringLiteral("</title>\r\n<link rel=\"stylesheet\" type=\"text/css\" href=\"") +
           HtmlText(StyleSheetUrl(styleSheet)) + QStringLiteral("\">\r\n");
}

QByteArray PageFileBytes(const QString& page) {
    return QByteArray("\xEF\xBB\xBF") + page.toUtf8();
}

QString FormatTimestamp(double value) {
    return FormatDateTime(QStringLiteral("dd-mmm-yyyy hh:nn:ss"), value);
}
