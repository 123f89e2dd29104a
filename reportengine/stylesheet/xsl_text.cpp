#include "reportengine/stylesheet/xsl_text.h"

#include <QBuffer>
#include <QIODevice>

#include "datastore/values/value_format.h"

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
    result.reserve(text.size() + text.size() / 32 + 2);
    qsizetype lineStart = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c != QLatin1Char('\r') && c != QLatin1Char('\n')) {
            continue;
        }
        result += QStringView(text).mid(lineStart, i - lineStart);
        result += QLatin1String("\r\n");
        if (c == QLatin1Char('\r') && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n')) {
            ++i;
        }
        lineStart = i + 1;
    }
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
    QString result = text;
    for (auto it = parameters.crbegin(); it != parameters.crend(); ++it) {
        const TReportParameter* parameter = *it;
        if (!parameter || parameter->Name.isEmpty() || parameter->Value.isEmpty()) {
            continue;
        }
        result = ReplaceAllText(result, QLatin1Char(':') + parameter->Name, parameter->Value);
    }
    return result.toUtf8();
}

QByteArray LoadXslFromStream(TVardelDatabase* connection, QIODevice& stream, const TReportParameterList& parameters) {
    QByteArray bytes;
    if (stream.isReadable()) {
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
    buffer.open(QIODevice::ReadOnly);
    return LoadXslFromStream(connection, buffer, parameters);
}
