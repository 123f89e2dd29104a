// Parsing a report XML document from a device, with its CSV sections read straight
// into their nodes: the tree must be the very one libxml2 builds from the same text.
#include <gtest/gtest.h>

#include <QBuffer>

#include <libxml/parser.h>
#include <libxml/tree.h>

#include "reportengine/stylesheet/report_xml_input.h"
#include "reportengine/stylesheet/xml_sandbox.h"
#include "reportengine/xml/csv_spool.h"

namespace {

constexpr int kOptions = XML_PARSE_NONET | XML_PARSE_HUGE | XML_PARSE_NOWARNING;

// The tree written out, or "(none)" when there is none.
QByteArray Dump(xmlDocPtr doc) {
    if (!doc) {
        return "(none)";
    }
    xmlChar* text = nullptr;
    int size = 0;
    xmlDocDumpMemory(doc, &text, &size);
    QByteArray dump(reinterpret_cast<const char*>(text), size);
    xmlFree(text);
    xmlFreeDoc(doc);
    return dump;
}

QByteArray Report(const QByteArray& csv1, const QByteArray& csv2 = "1;2\r\n", const QByteArray& padding = "") {
    return "<report name=\"R\"><description>" + padding + "</description><datasets><dataset name=\"a\">" +
           "<row><V>1</V></row><csv><![CDATA[" + csv1 + "]]></csv></dataset><dataset name=\"b\"><csv><![CDATA[" +
           csv2 + "]]></csv></dataset></datasets><locations/></report>\r\n";
}

TEST(ReportXmlInputTest, TreeIsTheOneTheParserBuildsFromTheWholeText) {
    QByteArray longCsv;
    for (int i = 0; longCsv.size() < 300 * 1024; ++i) {
        longCsv += QByteArray::number(i) + ";2024-06-01T10:00:00.000;" + QByteArray::number(i * 0.25) +
                   (i % 7 == 0 ? "\r" : "\r\n");
    }
    // The section's markup split across the reader's 64 KiB pieces.
    const QByteArray padded = QByteArray(64 * 1024 - 120, 'x');
    InitXmlSandbox();
    const struct {
        const char* name;
        QByteArray document;
    } cases[] = {
        {"rows with CR LF, a lone CR and brackets", Report("1;a]b\r\n2;]]\r3;x]]]\n4;&#60;\r\n\r\n]")},
        {"empty sections", Report("", "")},
        {"long section over many reads", Report(longCsv, "1", padded)},
        {"markup across the reader's pieces", Report("z", longCsv, QByteArray(64 * 1024 - 160, 'y'))},
        {"non-ASCII text", Report("Temp\xC3\xA9rature;1\r\n")},
        {"section markup in a comment", "<r><!-- <![CDATA[ ]]> --><csv><![CDATA[a\r\nb]]></csv></r>"},
        {"section markup in a comment only", "<r><!-- <![CDATA[ x ]]> --><csv>a</csv></r>"},
        {"a control character", Report("1\x01;2")},
        {"an unclosed section", "<r><csv><![CDATA[1;2\r\n</csv></r>"},
        {"no section closed by the end", "<r><csv><![CDATA[1;2]]></csv>"},
    };
    for (const auto& c : cases) {
        const QByteArray expected = Dump(xmlReadMemory(c.document.constData(), static_cast<int>(c.document.size()),
                                                       "report.xml", nullptr, kOptions));
        const QString expectedErrors = TakeXmlErrors();
        QByteArray document = c.document;
        QBuffer device(&document);
        ASSERT_TRUE(device.open(QIODevice::ReadOnly));
        EXPECT_EQ(Dump(ParseReportXml(device, kOptions)), expected) << c.name;
        // A document that does not parse is reported as the parser saw the whole text.
        EXPECT_EQ(TakeXmlErrors(), expectedErrors) << c.name;
    }
}

TEST(ReportXmlInputTest, SpooledCsvComesBackWholeAndInOrder) {
    // Rows spilled to the file come first, the ones still in memory after them.
    TCsvSpool spool(64);
    QByteArray expected;
    for (int i = 0; i < 500; ++i) {
        const QByteArray row = QByteArray::number(i) + ";" + QByteArray(i % 50, 'v') + "\r\n";
        spool.Buffer().append(row);
        expected += row;
        ASSERT_TRUE(spool.Spill());
    }
    spool.Buffer().append("last");
    expected += "last";
    QByteArray copied;
    QBuffer out(&copied);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    ASSERT_TRUE(spool.CopyTo(out));
    EXPECT_EQ(copied, expected);
    // The spool starts empty again.
    spool.Buffer().append("next");
    copied.clear();
    out.seek(0);
    ASSERT_TRUE(spool.CopyTo(out));
    EXPECT_EQ(copied, "next");
}

}  // namespace
