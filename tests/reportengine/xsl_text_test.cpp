// Stylesheet texts: the identity stylesheet and parameters put into a stylesheet.
#include <gtest/gtest.h>

#include "reportengine/stylesheet/xsl_text.h"

namespace {

// Each pair becomes a heap-allocated string parameter in list, in the order given. The destructor
// hands the list to FreeReportParameters, so list must not be used once this object has gone out
// of scope.
class StylesheetParameters {
public:
    StylesheetParameters(std::initializer_list<std::pair<const char*, const char*>> values) {
        for (const auto& [name, value] : values) {
            list.append(new TReportParameter(name, TReportParameter::ptString, value, QString()));
        }
    }
    ~StylesheetParameters() { FreeReportParameters(nullptr, list); }
    TReportParameterList list;
};

TEST(XslTextTest, EmptyStylesheetGivesTheExactIdentityStylesheet) {
    const QByteArray identity =
        "<?xml version=\"1.0\"?><xsl:stylesheet xmlns:xsl = \"http://www.w3.org/1999/XSL/Transform\" "
        "version = \"1.0\" ><xsl:output method=\"xml\" omit-xml-declaration=\"yes\" media-type=\"text/xml\"/>"
        "<xsl:template match=\"/\"><xsl:copy-of select=\".\" /></xsl:template></xsl:stylesheet>";
    StylesheetParameters parameters{{"A", "x"}};
    EXPECT_EQ(XslToByteArray(nullptr, QString(), parameters.list), identity);
    EXPECT_EQ(LoadXslFromStream(nullptr, QByteArray(), parameters.list), identity);
}

TEST(XslTextTest, PutsParametersInLongerNamesFirst) {
    // Ascending name order, as loaded: DATE before DATEFROM.
    StylesheetParameters parameters{{"DATE", "d1"}, {"DATEFROM", "d2"}, {"EMPTY", ""}, {"TITLE", "T&"}};
    // Placeholders match without regard to case. If DATE were replaced first, :DateFrom would end
    // as d1From. No parameter is called DATEX, so :DATEX matches DATE and keeps its X. An empty
    // value leaves :EMPTY standing, and the & of T& goes in unescaped.
    const QString text = ":DateFrom :date :EMPTY :title :DATEX";
    EXPECT_EQ(XslToByteArray(nullptr, text, parameters.list), "d2 d1 :EMPTY T& d1X");
}

TEST(XslTextTest, ReadingAStreamEndsEveryLineWithCrLf) {
    StylesheetParameters parameters{{"N", "\xC3\xA9"}};
    // LF, CRLF and a lone CR each become one CRLF, and the unended last line gets one too.
    EXPECT_EQ(LoadXslFromStream(nullptr, QByteArray("a\nb\r\nc\rd :N"), parameters.list),
              "a\r\nb\r\nc\r\nd \xC3\xA9\r\n");
}

}  // namespace
