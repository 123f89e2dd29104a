// Transforming report XML through stylesheets, their media type, and the sandbox that
// keeps stylesheets away from files and the network.
#include <gtest/gtest.h>

#include <QFile>
#include <QHostAddress>
#include <QTcpServer>
#include <QTemporaryDir>

#include "reportengine/stylesheet/xsl_document.h"
#include "reportengine/stylesheet/xsl_text.h"

namespace {

// The report mixes what a parser changes: character references in an attribute and in text, a CRLF
// inside CDATA, and a line end after the root element.
const QByteArray kReport =
    "<report name=\"R&#38;D\"><location>Temp&#233;rature</location><datasets><dataset name=\"q\">"
    "<row><V>1.5</V></row><csv><![CDATA[1.5\r\n]]></csv></dataset></datasets></report>\r\n";

// Wraps body in a version 1.0 stylesheet element. The attributes go into its start tag, which is
// where extra namespaces must be declared, and prolog goes in front of it, the only place where a
// DOCTYPE may stand.
QByteArray Stylesheet(const QByteArray& attributes, const QByteArray& body, const QByteArray& prolog = "") {
    return prolog + "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\" " +
           attributes + ">" + body + "</xsl:stylesheet>";
}

TEST(XslTransformTest, IdentityStylesheetCopiesTheReport) {
    // Copied as parsed: the CSV keeps its text, not its CDATA wrapping or its CRs.
    TXslDocument stylesheet;
    // Empty text makes XslToByteArray return the identity stylesheet, so this also proves that the
    // built-in text loads.
    ASSERT_TRUE(stylesheet.Load(XslToByteArray(nullptr, QString(), {})));
    EXPECT_EQ(GetXslMediaType(nullptr, stylesheet), "text/xml");
    QByteArray result;
    ASSERT_TRUE(stylesheet.Transform(kReport, result)) << stylesheet.ErrorText().toStdString();
    // &#38; is read as & and written back as &amp;, while &#233; comes out as the two UTF-8 bytes
    // C3 A9. The CRLF of the CSV is a bare \n because XML parsing normalises line ends. trimmed()
    // keeps white space around the root element out of the comparison.
    EXPECT_EQ(result.trimmed(),
              "<report name=\"R&amp;D\"><location>Temp\xC3\xA9rature</location><datasets><dataset name=\"q\">"
              "<row><V>1.5</V></row><csv>1.5\n</csv></dataset></datasets></report>");
}

TEST(XslTransformTest, HtmlResultIsUtf8AndSaysSo) {
    TXslDocument stylesheet;
    // The stylesheet asks for ISO-8859-1 on purpose. The result must still be UTF-8 and name that
    // charset, or a browser would show the two bytes of the accented letter as two characters.
    ASSERT_TRUE(stylesheet.Load(Stylesheet(
        "", "<xsl:output method=\"html\" encoding=\"ISO-8859-1\" media-type=\"text/html\"/>"
            "<xsl:template match=\"/\"><html><head><title>x</title></head>"
            "<body><xsl:value-of select=\"report/location\"/></body></html></xsl:template>")));
    EXPECT_EQ(GetXslMediaType(nullptr, stylesheet), "text/html");
    QByteArray result;
    ASSERT_TRUE(stylesheet.Transform(kReport, result)) << stylesheet.ErrorText().toStdString();
    EXPECT_TRUE(result.contains("charset=UTF-8")) << result.toStdString();
    EXPECT_TRUE(result.contains("<body>Temp\xC3\xA9rature</body>")) << result.toStdString();
}

TEST(XslTransformTest, MediaTypeIsEmptyWithoutDeclaration) {
    // The first body has no xsl:output at all, the second has one without a media-type. Both must
    // give an empty string, not a default derived from the output method.
    for (const QByteArray& body : {QByteArray("<xsl:template match=\"/\">x</xsl:template>"),
                                   QByteArray("<xsl:output method=\"text\"/><xsl:template match=\"/\"/>")}) {
        TXslDocument stylesheet;
        ASSERT_TRUE(stylesheet.Load(Stylesheet("", body)));
        EXPECT_EQ(GetXslMediaType(nullptr, stylesheet), "") << body.toStdString();
    }
    TXslDocument broken;
    // The start tag is cut off, so Load fails. Asking such a document for its media type is still
    // allowed and gives an empty string.
    EXPECT_FALSE(broken.Load("<xsl:stylesheet"));
    EXPECT_EQ(GetXslMediaType(nullptr, broken), "");
}

TEST(XslTransformTest, DocumentOfTheStylesheetItselfIsAllowed) {
    TXslDocument stylesheet;
    // An empty reference in document('') means the stylesheet itself, so the t:unit element at its
    // top level works as a lookup table: code C yields Celsius. The sandbox has to let this
    // through while it refuses document() for files and URLs.
    ASSERT_TRUE(stylesheet.Load(Stylesheet(
        "xmlns:t=\"urn:table\"", "<t:unit code=\"C\">Celsius</t:unit><xsl:output method=\"text\"/>"
                                 "<xsl:template match=\"/\"><xsl:value-of select=\"document('')//t:unit[@code='C']\"/>"
                                 "</xsl:template>")));
    QByteArray result;
    ASSERT_TRUE(stylesheet.Transform(kReport, result)) << stylesheet.ErrorText().toStdString();
    EXPECT_EQ(result, "Celsius");
}

// Each case gives one stylesheet a different way out: reading a file, fetching a URL or writing a
// file. All of them point at things that really exist or would work, so a refusal cannot be
// mistaken for a missing target.
TEST(XslTransformTest, StylesheetCannotReadWriteOrReachTheNetwork) {
    QTemporaryDir folder;
    const QString secretPath = folder.filePath("secret.txt");
    QFile secret(secretPath);
    ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
    secret.write("SECRET-CONTENT");
    secret.close();
    const QByteArray secretUrl = "file://" + secretPath.toUtf8();
    const QString writtenPath = folder.filePath("written.txt");
    // A real listener on a port picked by the system. The system completes connections to it even
    // before the test looks, so an attempt made by a case stays queued until the check at the end.
    QTcpServer listener;
    ASSERT_TRUE(listener.listen(QHostAddress::LocalHost));
    const QByteArray networkUrl = "http://127.0.0.1:" + QByteArray::number(listener.serverPort()) + "/x.xml";

    // %1 is filled in with QByteArray::replace, which changes the array it is called on; that is
    // why the cases wrap this constant in a fresh QByteArray first.
    const QByteArray valueOf = "<xsl:template match=\"/\"><xsl:value-of select=\"document('%1')\"/></xsl:template>";
    // %1 and %2 take the same element name, once for the start tag and once for the end tag.
    const QByteArray writes = "<xsl:template match=\"/\"><%1 href=\"" + writtenPath.toUtf8() + "\">x</%2></xsl:template>";
    // The prefixes l and s are declared as extension elements, otherwise the processor would copy
    // those elements to the result instead of running them. xsl:document belongs to XSLT 1.1, so
    // its case raises the version attribute from 1.0 to 1.1.
    struct Case {
        const char* what;
        QByteArray stylesheet;
    } cases[] = {
        {"document() of a file", Stylesheet("", QByteArray(valueOf).replace("%1", secretUrl))},
        {"document() of a plain path", Stylesheet("", QByteArray(valueOf).replace("%1", secretPath.toUtf8()))},
        {"document() of a network URL", Stylesheet("", QByteArray(valueOf).replace("%1", networkUrl))},
        {"xsl:import of a file", Stylesheet("", "<xsl:import href=\"" + secretUrl + "\"/>")},
        {"xsl:include over the network", Stylesheet("", "<xsl:include href=\"" + networkUrl + "\"/>")},
        {"external entity",
         Stylesheet("", "<xsl:template match=\"/\">&e;</xsl:template>",
                    "<!DOCTYPE xsl:stylesheet [<!ENTITY e SYSTEM \"" + secretUrl + "\">]>")},
        {"libxslt:document", Stylesheet("xmlns:l=\"http://xmlsoft.org/XSLT/namespace\" extension-element-prefixes=\"l\"",
                                        QByteArray(writes).replace("%1", "l:document").replace("%2", "l:document"))},
        {"saxon:output", Stylesheet("xmlns:s=\"http://icl.com/saxon\" extension-element-prefixes=\"s\"",
                                    QByteArray(writes).replace("%1", "s:output").replace("%2", "s:output"))},
        {"xsl:document", Stylesheet("", QByteArray(writes).replace("%1", "xsl:document").replace("%2", "xsl:document"))
                             .replace("version=\"1.0\"", "version=\"1.1\"")},
    };
    for (const Case& c : cases) {
        TXslDocument stylesheet;
        QByteArray result;
        // A refusal may come from either step: an import can already fail in Load, a document()
        // call only when the template runs. If Load fails, Transform is skipped and result stays
        // empty.
        const bool transformed = stylesheet.Load(c.stylesheet) && stylesheet.Transform(kReport, result);
        EXPECT_FALSE(transformed) << c.what << ": " << result.toStdString();
        // Checked apart from the return value, since a failed transformation could still have
        // handed over part of its output.
        EXPECT_FALSE(result.contains("SECRET")) << c.what;
        EXPECT_FALSE(QFile::exists(writtenPath)) << c.what;
    }
    // One check covers all cases, because a connection from any of them would still be queued
    // here. The wait of 50 ms is the price of a passing run.
    EXPECT_FALSE(listener.waitForNewConnection(50)) << "a stylesheet reached the network";
}

}  // namespace
