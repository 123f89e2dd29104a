/*
 * Turns a stored stylesheet into the UTF-8 bytes that TXslDocument::Load parses. Loading decodes
 * the bytes, evens out the line ends and passes the text to XslToByteArray, which puts the
 * parameters in one after another, each pass working on what the last one left. Going over a limit
 * is not returned as a status: the caller gets a small stylesheet that stops with the reason, so
 * the message comes out of Transform.
 */
#include "reportengine/stylesheet/xsl_text.h"

#include <QBuffer>
#include <QIODevice>
#include <algorithm>
#include <new>

#include "datastore/values/value_format.h"
#include "reportengine/stylesheet/xml_budget.h"

const char* const kIdentityStylesheet =
    "<?xml version=\"1.0\"?>"
    "<xsl:stylesheet xmlns:xsl = \"http://www.w3.org/1999/XSL/Transform\" version = \"1.0\" >"
    "<xsl:output method=\"xml\" omit-xml-declaration=\"yes\" media-type=\"text/xml\"/>"
    "<xsl:template match=\"/\"><xsl:copy-of select=\".\" /></xsl:template>"
    "</xsl:stylesheet>";

namespace {

// Every line (split at CR, LF or CR LF) followed by CR LF.
QString WithCrLfLines(const QString& text) {
    QString result;
    // A lone CR or LF grows by one character, so the extra room suits lines of 32 characters or
    // more on average; shorter ones only make the string grow again.
    result.reserve(text.size() + text.size() / 32 + 2);
    qsizetype lineStart = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c != QLatin1Char('\r') && c != QLatin1Char('\n')) {
            continue;
        }
        result += QStringView(text).mid(lineStart, i - lineStart);
        result += QLatin1String("\r\n");
        // CR LF is one line end: without the skip, its LF would add an empty line.
        if (c == QLatin1Char('\r') && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n')) {
            ++i;
        }
        lineStart = i + 1;
    }
    // An unfinished last line gets its end here. Empty text stays empty, which XslToByteArray
    // needs to choose the identity stylesheet.
    if (lineStart < text.size()) {
        result += QStringView(text).mid(lineStart);
        result += QLatin1String("\r\n");
    }
    return result;
}

}  // namespace

QByteArray XslToByteArray(TVardelDatabase* connection, const QString& text, const TReportParameterList& parameters) {
    (void)connection;
    if (text.isEmpty()) {
        return QByteArray(kIdentityStylesheet);
    }
    // A value may hold other markers, which the next parameters then replace: chained,
    // a few parameters can multiply the text beyond any memory. The text a stylesheet
    // may grow to is bounded like a stored stylesheet, and by the memory budget.
    TXmlBudget budget;
    // Counted in characters of two bytes each: a budget of 64 MiB allows 8 Mi characters, which
    // take 16 MiB.
    const qint64 maxLength = std::min<qint64>(kMaxStylesheetBytes, budget.Limits().MemoryBytes / 8);
    // Set outside the loop, so the allowance covers all parameters together.
    qint64 replacementsLeft = kMaxParameterSubstitutions;
    QString result = text;
    // In the other order, DATE with the value 2024 would turn :DATEFROM into 2024FROM.
    for (auto it = parameters.crbegin(); it != parameters.crend(); ++it) {
        const TReportParameter* parameter = *it;
        // The marker of a parameter without a value stays in the text as written.
        if (!parameter || parameter->Name.isEmpty() || parameter->Value.isEmpty()) {
            continue;
        }
        if (!budget.Within()) {
            return RefusalStylesheet(budget.ErrorText());
        }
        TBoundedReplace replaced = TBoundedReplace::Done;
        try {
            replaced = ReplaceAllTextWithin(result, QLatin1Char(':') + parameter->Name, parameter->Value, maxLength,
                                            replacementsLeft);
        } catch (const std::bad_alloc&) {
            // The parameter is skipped; the text stays as it was before it.
        }
        if (replaced == TBoundedReplace::TooMany) {
            return RefusalStylesheet(
                QStringLiteral("The report's parameters are put into its stylesheet more than %1 times")
                    .arg(kMaxParameterSubstitutions));
        }
        if (replaced == TBoundedReplace::TooLong) {
            return RefusalStylesheet(
                QStringLiteral("The report's stylesheet with its parameters put in exceeds %1 characters")
                    .arg(maxLength));
        }
    }
    return result.toUtf8();
}

// The terminating message keeps the transformation from ending in XSLT_STATE_OK, so
// TransformParsed fails. The reason is escaped because a bare < or & in it would make the
// stylesheet ill-formed.
QByteArray RefusalStylesheet(const QString& reason) {
    return QByteArray("<?xml version=\"1.0\"?>"
                      "<xsl:stylesheet xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\" version=\"1.0\">"
                      "<xsl:template match=\"/\"><xsl:message terminate=\"yes\">") +
           reason.toHtmlEscaped().toUtf8() + "</xsl:message></xsl:template></xsl:stylesheet>";
}

QByteArray LoadXslFromStream(TVardelDatabase* connection, QIODevice& stream, const TReportParameterList& parameters) {
    QByteArray bytes;
    if (stream.isReadable()) {
        // The one byte beyond the limit tells an oversized stylesheet from one that just fits,
        // without reading the rest.
        bytes = stream.read(kMaxStylesheetBytes + 1);
    }
    if (bytes.size() > kMaxStylesheetBytes) {
        bytes.clear();
    }
    return XslToByteArray(connection, WithCrLfLines(QString::fromUtf8(bytes)), parameters);
}

QByteArray LoadXslFromStream(TVardelDatabase* connection, const QByteArray& stream,
                             const TReportParameterList& parameters) {
    QBuffer buffer;
    buffer.setData(stream);
    // A device that is not open counts as unreadable and would give the identity stylesheet.
    buffer.open(QIODevice::ReadOnly);
    return LoadXslFromStream(connection, buffer, parameters);
}
