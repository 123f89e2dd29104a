// What a report stylesheet may take: memory and time of its substitution and
// transformation, and the chart pictures it asks for.
#include <gtest/gtest.h>
#include <libxml/xmlmemory.h>

#include "datastore/common/program_names.h"
#include "platform/registry.h"
#include "reportengine/stylesheet/chart_pictures.h"
#include "reportengine/stylesheet/xml_budget.h"
#include "reportengine/stylesheet/xml_sandbox.h"
#include "reportengine/stylesheet/xsl_document.h"
#include "reportengine/stylesheet/xsl_text.h"

// Named: the test program is built as one unit with the other tests.
namespace stylesheet_budget_test {

// Runs stylesheets that multiply their own work over one small report and checks that each ends
// with an error naming the limit it met, while ordinary ones still pass. Stylesheet, NestedForEach
// and StringDoubling build the XSLT text, and TransformError applies it and returns the error. The
// limits belong to the whole process, so the fixture saves them, sets small ones for the test and
// puts the saved ones back afterwards. Parameter substitution and chart pictures have bounds of
// their own, tested without exhausting memory or time.
const QByteArray kReport =
    "<report name=\"R\"><datasets><dataset "
    "name=\"q\"><row><V>1</V></row><row><V>2</V></row><row><V>3</V></row>"
    "<row><V>4</V></row><csv><![CDATA[1\r\n2\r\n3\r\n4\r\n]]></csv></dataset></datasets></report>";

// The body is inserted as it stands, so it must already be well-formed XSLT.
QByteArray Stylesheet(const QByteArray& body) {
    return "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">" + body +
           "</xsl:stylesheet>";
}

// `levels` nested for-each over every node of the report, writing an element at the innermost.
QByteArray NestedForEach(int levels, const QByteArray& innermost) {
    // Built from the inside out. The path //node() starts at the document root whatever the
    // current node is, so each level multiplies the work by the number of nodes: with 17 of them,
    // 8 levels ask for about 7 billion elements.
    QByteArray body = innermost;
    for (int i = 0; i < levels; ++i) {
        body = "<xsl:for-each select=\"//node()\">" + body + "</xsl:for-each>";
    }
    return Stylesheet("<xsl:template match=\"/\"><out>" + body + "</out></xsl:template>");
}

// A string doubled `times` times by a recursive template.
QByteArray StringDoubling(int times) {
    // Starts with 16 characters, so the string ends at 16 times 2 to the power of `times`: 16384
    // for 10, about 17.6 trillion for 40. Just its length is written, so the memory goes into
    // evaluating the string and not into the result.
    return Stylesheet(
        "<xsl:template name=\"double\"><xsl:param name=\"s\"/><xsl:param name=\"n\"/><xsl:choose>"
        "<xsl:when test=\"$n &gt; 0\"><xsl:call-template name=\"double\">"
        "<xsl:with-param name=\"s\" select=\"concat($s, $s)\"/><xsl:with-param name=\"n\" select=\"$n - 1\"/>"
        "</xsl:call-template></xsl:when><xsl:otherwise><xsl:value-of "
        "select=\"string-length($s)\"/></xsl:otherwise>"
        "</xsl:choose></xsl:template><xsl:template match=\"/\"><xsl:call-template name=\"double\">"
        "<xsl:with-param name=\"s\" select=\"'0123456789abcdef'\"/><xsl:with-param name=\"n\" select=\"" +
        QByteArray::number(times) + "\"/></xsl:call-template></xsl:template>");
}

// Owns the parameters it adds and frees them at the end of the scope. It must not be copied, since
// both copies would free the same pointers.
class ReportParameters {
public:
    ~ReportParameters() { FreeReportParameters(nullptr, list); }
    // The name is given without the colon that marks it in a text: P01 here is :P01 there.
    void Add(const QString& name, const QString& value) {
        list.append(new TReportParameter(name, TReportParameter::ptString, value, QString()));
    }
    TReportParameterList list;
};

// Small budgets, so that each bomb ends at once; the process's own come back after.
class StylesheetBudgetTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Has to come before the small limits are set, or TearDown would put those back.
        saved_ = XmlBudgetLimits();
        TXmlBudgetLimits small;
        small.MemoryBytes = 16 << 20;
        // Time enough for every other budget to be reached first on a busy machine; the
        // time bomb sets its own.
        small.TimeMs = 60000;
        // The picture test counts on these two values, 3 pictures and 1000 pixels.
        small.ChartPictures = 3;
        small.ChartPictureSide = 1000;
        SetXmlBudgetLimits(small);
    }
    // Also runs when a test stops at a failed assertion, so the small limits cannot reach later
    // tests.
    void TearDown() override { SetXmlBudgetLimits(saved_); }

    // The error of transforming the report with `stylesheet`; empty when it succeeded.
    static QString TransformError(const QByteArray& stylesheet, QByteArray* result = nullptr) {
        TXslDocument document;
        QByteArray text;
        if (!document.Load(stylesheet)) {
            return document.ErrorText();
        }
        // The text is passed on whether or not the transformation succeeded, which lets a caller
        // check that a failed one left no partial result. If the stylesheet does not even load,
        // `result` is left untouched.
        const bool ok = document.Transform(kReport, text);
        if (result) {
            *result = text;
        }
        return ok ? QString() : document.ErrorText();
    }

private:
    TXmlBudgetLimits saved_;
};

// Reads the limits from the registry without putting them into force, so it does without the
// fixture.
TEST(StylesheetBudgetSettingsTest, MachineRegistryValuesReplaceTheDefaults) {
    InitRegistryAndServiceNames();
    qorv::platform::TRegistry registry(qorv::platform::HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(registry.OpenKey(RegistryRootKey, true));
    const char* names[] = {"StylesheetMemoryLimitMiB", "StylesheetTimeLimitSeconds",
                           "ReportChartPictureLimit", "ReportChartPictureMaxSize"};
    // The units differ from those of the limits: 32 MiB becomes 32 << 20 bytes and 5 seconds
    // become 5000 milliseconds.
    const int values[] = {32, 5, 7, 0};  // 0 is no limit: the default stays
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(registry.WriteInteger(QLatin1String(names[i]), values[i]));
    }
    const TXmlBudgetLimits set = ReadXmlBudgetLimits();
    for (const char* name : names) {
        // The values are removed before anything is compared, so that a failed expectation leaves
        // none of them behind. This also lets the second read below find the defaults.
        registry.DeleteValue(QLatin1String(name));
    }
    EXPECT_EQ(set.MemoryBytes, 32 << 20);
    EXPECT_EQ(set.TimeMs, 5000);
    EXPECT_EQ(set.ChartPictures, 7);
    EXPECT_EQ(set.ChartPictureSide, 4000);
    const TXmlBudgetLimits defaults = ReadXmlBudgetLimits();
    EXPECT_EQ(defaults.MemoryBytes, 256 << 20);
    EXPECT_EQ(defaults.TimeMs, 60000);
    EXPECT_EQ(defaults.ChartPictures, 100);
}

TEST_F(StylesheetBudgetTest, StylesheetBombsEndWithTheBudgetTheyExceeded) {
    // The memory bombs get time enough to reach their memory budget on a busy machine.
    struct Case {
        // The first case fills memory with result elements, the second with one growing string.
        // The third writes nothing because its condition is false, so memory stays low and its 17
        // to the power of 9, about 119 billion, steps can only run out of time. Its limit is 1
        // second to keep the test short.
        const char* what;
        QByteArray stylesheet;
        qint64 timeMs;
        const char* setting;
    } cases[] = {
        {"nested for-each", NestedForEach(8, "<a>x</a>"), 60000, "StylesheetMemoryLimitMiB"},
        {"string doubling", StringDoubling(40), 60000, "StylesheetMemoryLimitMiB"},
        {"nested for-each writing nothing", NestedForEach(9, "<xsl:if test=\"false()\">x</xsl:if>"), 1000,
         "StylesheetTimeLimitSeconds"},
    };
    for (const Case& c : cases) {
        // Starts from the fixture's small limits and changes the time alone, so the 16 MiB of
        // memory stay in force.
        TXmlBudgetLimits limits = XmlBudgetLimits();
        limits.TimeMs = c.timeMs;
        SetXmlBudgetLimits(limits);
        QByteArray result;
        const QString error = TransformError(c.stylesheet, &result);
        EXPECT_TRUE(error.contains(QLatin1String(c.setting))) << c.what << ": " << error.toStdString();
        // The elements built before the limit was met must not come out as a page.
        EXPECT_TRUE(result.isEmpty()) << c.what;
    }
}

TEST_F(StylesheetBudgetTest, OrdinaryReportsStillTransformWithinTheBudget) {
    QByteArray result;
    EXPECT_EQ(TransformError(NestedForEach(2, "<a>x</a>"), &result), QString());
    // The nodes are report, datasets, dataset, csv and its text, plus four each of row, V and the
    // text in V. Two levels therefore write 289 elements.
    EXPECT_EQ(result.count("<a>x</a>"), 17 * 17) << result.toStdString();  // 17 nodes
    EXPECT_EQ(TransformError(StringDoubling(10), &result), QString());
    // 16 characters doubled ten times.
    EXPECT_TRUE(result.contains("16384")) << result.toStdString();
    // Given no text, XslToByteArray still returns a usable stylesheet, whose result opens with the
    // report element itself.
    EXPECT_EQ(TransformError(XslToByteArray(nullptr, QString(), {}), &result), QString());
    EXPECT_TRUE(result.startsWith("<report name=\"R\">")) << result.toStdString();
}

TEST_F(StylesheetBudgetTest, LibxmlBlocksBeyondTheMemoryBudgetAreRefused) {
    InitXmlSandbox();
    TXmlBudgetLimits limits;
    // Two blocks of 600 KiB do not fit into 1 MiB together, so the second succeeds only if freeing
    // the first was credited to the budget.
    limits.MemoryBytes = 1 << 20;
    // The budget is not passed to xmlMalloc; it counts libxml's blocks from its construction on.
    TXmlBudget budget(limits);
    void* first = xmlMalloc(600 << 10);
    ASSERT_NE(first, nullptr);
    xmlFree(first);  // given back: the next fits again
    void* second = xmlMalloc(600 << 10);
    ASSERT_NE(second, nullptr);
    EXPECT_FALSE(budget.Exceeded());
    // A refused realloc leaves the old block valid, so `second` still has to be freed at the end.
    EXPECT_EQ(xmlRealloc(second, 2 << 20), nullptr);
    EXPECT_TRUE(budget.Exceeded());
    EXPECT_TRUE(budget.ErrorText().contains("1 MiB")) << budget.ErrorText().toStdString();
    xmlFree(second);
}

TEST_F(StylesheetBudgetTest, ChainedParametersEndWithAClearError) {
    // Each value names the next parameter twice: 40 of them would double the text 40 times.
    ReportParameters doubling;
    // P01 becomes :P00, 64 dashes and :P00 again. Each step doubles the text, so 15 steps written
    // out in full already come to more than 2097152 characters. Two-digit numbers keep one name
    // from being the beginning of another, as P1 would be of P10.
    for (int i = 1; i <= 40; ++i) {
        doubling.Add(QStringLiteral("P%1").arg(i, 2, 10, QLatin1Char('0')),
                     QStringLiteral(":P%1%2:P%1").arg(i - 1, 2, 10, QLatin1Char('0')).arg(QString(64, '-')));
    }
    // Many markers of a short value stay small but take as many replacements.
    ReportParameters many;
    many.Add(QStringLiteral("A"), QStringLiteral("b"));
    const QString text = QString::fromUtf8(Stylesheet("<xsl:template match=\"/\">:P40</xsl:template>"));
    // One marker more than the 100000 replacements allowed. The text has only some 200000
    // characters and shrinks as :A becomes b, so the length limit plays no part.
    const QString markers = QString::fromUtf8(
        Stylesheet("<xsl:template match=\"/\">" + QByteArray(":A").repeated(100001) + "</xsl:template>"));
    struct Case {
        const char* what;
        QByteArray stylesheet;
        const char* error;
    } cases[] = {
        {"chained doubling", XslToByteArray(nullptr, text, doubling.list), "exceeds 2097152 characters"},
        {"too many markers", XslToByteArray(nullptr, markers, many.list), "more than 100000 times"},
    };
    for (const Case& c : cases) {
        // A refused substitution still returns a stylesheet, a short one instead of the grown
        // text, and the error appears when it is used. That is why the message is fetched through
        // TransformError.
        EXPECT_LT(c.stylesheet.size(), 1024) << c.what;
        const QString error = TransformError(c.stylesheet);
        EXPECT_TRUE(error.contains(QLatin1String(c.error))) << c.what << ": " << error.toStdString();
    }
    // A few chained steps are within bounds and put in as before.
    ReportParameters chained;
    chained.Add(QStringLiteral("P00"), QStringLiteral("x"));
    // Resolved in two steps: :P01 gives :P00:P00, and each of those gives x.
    chained.Add(QStringLiteral("P01"), QStringLiteral(":P00:P00"));
    EXPECT_EQ(XslToByteArray(nullptr, QStringLiteral("<:P01>"), chained.list), "<xx>");
}

TEST_F(StylesheetBudgetTest, ChartPicturesAreBoundedInNumberAndSize) {
    // The stylesheet is loaded but not applied: the pictures are found in its own img elements.
    const auto pictures = [](int count, const QByteArray& size) {
        TXslDocument stylesheet;
        QByteArray images;
        for (int i = 0; i < count; ++i) {
            images += "<img src=\"chart.jpg?chartid=" + QByteArray::number(i) + "\" " + size + "/>";
        }
        images += "<img src=\"plain.png\" width=\"9000\"/>";  // no chart: not bounded here
        EXPECT_TRUE(stylesheet.Load(Stylesheet("<xsl:template match=\"/\">" + images + "</xsl:template>")));
        return ChartPicturesOf(stylesheet);
    };
    // Exactly 3 pictures of exactly 1000 pixels still pass, as do pictures without a size. One
    // more picture or one more pixel fails, and a single side too long is enough. With 3000
    // pictures of 8000 pixels both limits are broken, and the error names the count.
    struct Case {
        QList<TChartPicture> pictures;
        const char* error;  // empty: within bounds
    } cases[] = {
        {pictures(3, "width=\"1000\" height=\"1000\""), ""},
        {pictures(3, ""), ""},
        {pictures(4, "width=\"10\""), "asks for 4 chart pictures, more than 3 (ReportChartPictureLimit)"},
        {pictures(3000, "width=\"8000\" height=\"8000\""), "3000 chart pictures"},
        {pictures(1, "width=\"8000\" height=\"8000\""),
         "exceeds 1000 pixels per side (ReportChartPictureMaxSize)"},
        {pictures(1, "height=\"1001\""), "ReportChartPictureMaxSize"},
    };
    for (const Case& c : cases) {
        QString error;
        // An empty expected error means the pictures must be accepted.
        EXPECT_EQ(ChartPicturesWithinBounds(c.pictures, error), *c.error == 0) << error.toStdString();
        EXPECT_TRUE(error.contains(QLatin1String(c.error))) << error.toStdString();
    }
}

}  // namespace stylesheet_budget_test
