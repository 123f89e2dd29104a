// The recent values pages and the mobile start page over a real database.
#include <gtest/gtest.h>

#include <cmath>

#include "datastore/sql/query.h"
#include "datastore/sql/query_params.h"
#include "datastore/schema/schema_locations.h"
#include "datastore/schema/schema_params_units.h"
#include "datastore/schema/schema_tags.h"
#include "datastore/schema/schema_users.h"
#include "datastore/schema/schema_values.h"
#include "tests/webserver/tag_fixture.h"
#include "webserver/pages/web_pages.h"

using namespace qorv::testing;

namespace {

// Fixture with two sibling locations, one child location and eight tags, each tag set up for one
// case. The tests compare literal page text, so a changed limit, decimal count, order or value
// here must be matched in the expected strings below.
class RecentValuesTest : public WebTagsTest {
protected:
    // The base SetUp has to run first, because the inserts go through the db it provides.
    // Locations and params come before the tags that refer to them by number.
    void SetUp() override {
        WebTagsTest::SetUp();
        // The markup characters in name and code show up escaped in the expected pages. The rate
        // of 30 appears as 30000 in the page script, and the mobile page raises it to 60.
        db->Execute("INSERT INTO locations (LOCID, PARENTLOCID, LOCNAME, LOCCODE, REFRESHRATE) "
                    "VALUES (101, 2, 'Plant <A>', 'P&A', 30)");
        db->Execute("INSERT INTO locations (LOCID, PARENTLOCID, LOCNAME, LOCCODE, REFRESHRATE) "
                    "VALUES (102, 2, 'Other', 'O', 10)");
        // A child of 101 without tags of its own. It supplies the link downwards on the mobile
        // page and the empty case for both HTML pages.
        db->Execute("INSERT INTO locations (LOCID, PARENTLOCID, LOCNAME, LOCCODE, REFRESHRATE) "
                    "VALUES (103, 101, 'Sub', 'S', 0)");
        db->Execute("INSERT INTO params (PARID, PARNAME, UNIT) VALUES (901, 'Temperature', 'degC')");
        db->Execute("INSERT INTO params (PARID, PARNAME, UNIT) VALUES (902, 'Direction', '')");
        //     id    loc  par name                          type dec min max lolo lo  hi   hihi target timelim right order
        AddTag(1001, 101, 901, "Temp", 0, 1, 0, 200, 5, 10, 100, 150, 50, 0, 0xFF, 1);
        // The only tag with a time limit. It gets no value below, so it covers the time alarm and
        // the blank cells together.
        AddTag(1002, 101, 901, "<script>alert(1)</script>", 0, 1, 0, 200, 5, 10, 100, 150, 50, 0.5, 0xFF, 2);
        AddTag(1003, 101, 902, "Wind", 6, 0, 0, 360, 0, 0, 360, 360, 0, 0, 0xFF, 3);
        AddTag(1004, 101, 901, "Over", 0, 0, 0, 200, 5, 10, 100, 150, 50, 0, 0xFF, 4);
        // With min and max both 0 the gauge has no span to divide by, although the value 5 lies
        // within the limits -1 and 10.
        AddTag(1005, 101, 901, "Equal", 0, 0, 0, 0, -1, -1, 10, 10, 0, 0, 0xFF, 5);
        AddTag(1006, 101, 901, "OnLimit", 0, 0, 0, 200, 5, 10, 100, 150, 50, 0, 0xFF, 6);
        // Its right lacks the upper four bits that the other tags have, which keeps it off the
        // HTML and mobile lists. The XML still returns it when its id is asked for.
        AddTag(1007, 101, 901, "MapOnly", 0, 0, 0, 200, 5, 10, 100, 150, 50, 0, 0x00F, 7);
        AddTag(2001, 102, 901, "Foreign", 0, 0, 0, 200, 5, 10, 100, 150, 50, 0, 0xFF, 1);
        // The 250 ms matter: the XML timestamp attribute keeps them, while the display format
        // drops them. The date is long past, so the mobile page shows it as a date.
        const TDateTime stamp = EncodeDate(2024, 3, 5) + EncodeTime(14, 7, 9, 250);
        AddRecent(1001, stamp, 50);
        AddRecent(1003, stamp, 370);
        AddRecent(1004, stamp, 250);
        AddRecent(1005, stamp, 5);
        AddRecent(1006, stamp, 10);
        AddRecent(1007, stamp, 1);
        AddRecent(2001, stamp, 1);
        // Started once the rows are in place. Values may still be added afterwards, as the mobile
        // test does.
        StartWithPages();
    }
    void AddRecent(int tagId, TDateTime time, double value) { AddValue(tagId, time, value, true); }
};

TEST_P(RecentValuesTest, TheHtmlTableShowsEachVisibleTagWithItsGaugeAndLimits) {
    Browser browser = NewBrowser();
    ASSERT_TRUE(browser.LogIn("ADMINISTRATOR", kAdminPassword));
    auto result = browser.Get("/recentvalues.htm?locid=101");
    ASSERT_EQ(result->status, 200) << result->body;
    const std::string& page = result->body;
    // One complete row, so cell order and attributes are pinned too. The value 50 in the range 0
    // to 200 gives a width of 25%, and one decimal place gives 50.0 for value and target.
    EXPECT_NE(page.find("<tr><td id=\"TAG1001\" class=\"TAG\" style=\"cursor:pointer;\" onclick=\"EditSetpoints(1001)\">Temp</td>"
                        "<td class=\"GAUGE\"><div class=\"GAUGEBODY\"><div id=\"GAUGE1001\" class=\"GAUGEOK\" style=\"width:25%\"></div></div></td>"
                        "<td id=\"VALUE1001\" class=\"VALUE\">50.0</td><td id=\"UNIT1001\" class=\"UNIT\">degC</td>"
                        "<td id=\"TIMESTAMP1001\" class=\"TIMESTAMP\">05-Mar-2024 14:07:09</td>"
                        "<td id=\"TARGET1001\" class=\"TARGET\">50.0</td><td id=\"LOLOLIM1001\" class=\"LOLOLIM\">5.0</td>"
                        "<td id=\"LOLIM1001\" class=\"LOLIM\">10.0</td><td id=\"HILIM1001\" class=\"HILIM\">100.0</td>"
                        "<td id=\"HIHILIM1001\" class=\"HIHILIM\">150.0</td>"
                        "<td class=\"TREND\"><button onclick=\"ShowTrend(1001)\"><img src=\"trend.gif\"></button></td></tr>\r\n"),
              std::string::npos)
        << page;
    // Without a value: blanks, but the limits; with a time limit: a time alarm.
    EXPECT_NE(page.find("<td id=\"TAG1002\" class=\"TAG_ALARM\""), std::string::npos);
    EXPECT_NE(page.find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
    // The escaped form being present is not enough; the raw name must also appear nowhere else on
    // the page.
    EXPECT_EQ(page.find("<script>alert(1)"), std::string::npos);
    EXPECT_NE(page.find("<td id=\"VALUE1002\" class=\"VALUE\">&nbsp;</td>"), std::string::npos);
    EXPECT_NE(page.find("<td id=\"TIMESTAMP1002\" class=\"TIMESTAMP_ALARM\">&nbsp;</td><td id=\"TARGET1002\" class=\"TARGET\">50.0</td>"),
              std::string::npos);
    EXPECT_NE(page.find("<td class=\"GAUGE\">&nbsp;</td><td id=\"VALUE1003\""), std::string::npos) << "no gauge for angles";
    // The value 250 would be 125% of the range 0 to 200, so the width is capped at 100%. It is
    // also above the hihi limit of 150, and the bar takes the error class.
    EXPECT_NE(page.find("id=\"GAUGE1004\" class=\"GAUGEERROR\" style=\"width:100%\""), std::string::npos);
    EXPECT_NE(page.find("id=\"GAUGE1005\" class=\"GAUGEOK\" style=\"width:0%\""), std::string::npos) << "min = max";
    EXPECT_NE(page.find("<td id=\"VALUE1006\" class=\"VALUE\">10</td>"), std::string::npos) << "on the limit: no warning";
    EXPECT_EQ(page.find("TAG1007"), std::string::npos) << "only in the map group";
    // The ids follow the tags' order column and leave out 1007. The location's 30 seconds are
    // handed to the script as milliseconds.
    EXPECT_NE(page.find("var iLocID=101;\r\nvar sTagIDs=\"1001,1002,1003,1004,1005,1006\";\r\nvar iTagRefreshRate=30000;"),
              std::string::npos);

    // A location without tags yields just the bare page shell, with no table and no script
    // variables.
    result = browser.Get("/recentvalues.htm?locid=103");
    EXPECT_EQ(result->body, "<html><head><link rel=\"stylesheet\" type=\"text/css\" href=\"content.css\"></head><body></body></html>");
}

TEST_P(RecentValuesTest, TheXmlReportsTheChosenTagsOfTheLocationOnly) {
    Browser browser = NewBrowser();
    ASSERT_TRUE(browser.LogIn("ADMINISTRATOR", kAdminPassword));
    // The request mixes order and kinds: 2001 belongs to location 102 and x;DROP is no number, so
    // both are dropped without failing the request. The remaining tags come back as 1002, 1003,
    // 1007, not in the order asked.
    auto result = browser.Get("/recentvalues.xml?locid=101&tagids=1003,1002,2001,1007,x;DROP");
    ASSERT_EQ(result->status, 200) << result->body;
    EXPECT_EQ(result->get_header_value("Content-Type"), "text/xml; charset=utf-8");
    // The whole body is compared, so attribute order and line ends count. Plain attributes carry
    // six decimals, those with a leading underscore the tag's own decimals. For the angle tag 1003
    // the stored 370 becomes 10.000000 in value, one turn less, while _value keeps 370 and the
    // limit 360 is not wrapped.
    EXPECT_EQ(result->body,
              "<?xml version=\"1.0\"?>\r\n<recentvalues>\r\n"
              "<location id=\"101\" code=\"P&#38;A\" name=\"Plant &#60;A&#62;\"/>\r\n<tags>\r\n"
              "<tag id=\"1002\" code=\"C1002\" name=\"&#60;script&#62;alert(1)&#60;/script&#62;\" unit=\"degC\" "
              "timestamp=\"\" _timestamp=\"\" timealarm=\"1\" modflags=\"0\" "
              "target=\"50.000000\" value=\"\" min=\"0.000000\" lolo=\"5.000000\" lo=\"10.000000\" hi=\"100.000000\" "
              "hihi=\"150.000000\" max=\"200.000000\" "
              "_target=\"50.0\" _value=\"\" _min=\"0.0\" _lolo=\"5.0\" _lo=\"10.0\" _hi=\"100.0\" _hihi=\"150.0\" _max=\"200.0\" />"
              "<tag id=\"1003\" code=\"C1003\" name=\"Wind\" unit=\"\" "
              "timestamp=\"2024-03-05T14:07:09.250\" _timestamp=\"05-Mar-2024 14:07:09\" timealarm=\"0\" modflags=\"0\" "
              "target=\"0.000000\" value=\"10.000000\" min=\"0.000000\" lolo=\"0.000000\" lo=\"0.000000\" hi=\"360.000000\" "
              "hihi=\"360.000000\" max=\"360.000000\" "
              "_target=\"0\" _value=\"370\" _min=\"0\" _lolo=\"0\" _lo=\"0\" _hi=\"360\" _hihi=\"360\" _max=\"360\" />"
              "<tag id=\"1007\" code=\"C1007\" name=\"MapOnly\" unit=\"degC\" "
              "timestamp=\"2024-03-05T14:07:09.250\" _timestamp=\"05-Mar-2024 14:07:09\" timealarm=\"0\" modflags=\"0\" "
              "target=\"50.000000\" value=\"1.000000\" min=\"0.000000\" lolo=\"5.000000\" lo=\"10.000000\" hi=\"100.000000\" "
              "hihi=\"150.000000\" max=\"200.000000\" "
              "_target=\"50\" _value=\"1\" _min=\"0\" _lolo=\"5\" _lo=\"10\" _hi=\"100\" _hihi=\"150\" _max=\"200\" />"
              "</tags>\r\n</recentvalues>");
}

TEST_P(RecentValuesTest, TheMobilePageShowsTheRootTheWayUpAndTheTags) {
    Browser browser = NewBrowser();
    ASSERT_TRUE(browser.LogIn("ADMINISTRATOR", kAdminPassword));
    // Without a locID the page falls back to the root, which is location 2, as the upward link
    // from 101 shows.
    auto root = browser.Get("/index_fb.htm");
    ASSERT_EQ(root->status, 200) << root->body;
    EXPECT_NE(root->body.find("<tr><td colspan=\"4\" class=\"LOCATION\"><b>Locations</b></td></tr>"), std::string::npos)
        << root->body;
    EXPECT_NE(root->body.find("href=\"index_fb.htm?locID=101\">Plant &lt;A&gt;</a>"), std::string::npos);

    auto plant = browser.Get("/index_fb.htm?locID=101");
    const std::string& page = plant->body;
    EXPECT_NE(page.find("<meta http-equiv=\"refresh\" content=\"60\">"), std::string::npos) << "30 s is raised to 60";
    EXPECT_NE(page.find("<b>Plant &lt;A&gt;</b> (<a class=\"LOCATION\" href=\"index_fb.htm?locID=2\">Locations</a>)"),
              std::string::npos)
        << page;
    EXPECT_NE(page.find("href=\"index_fb.htm?locID=103\">Sub</a>"), std::string::npos);
    EXPECT_NE(page.find("<tr><td class=\"TAG\"><a href=\"trend_fb.jpg?locid=101&tagid=1001&width=320&height=480\">Temp</a></td>"
                        "<td class=\"VALUE\">50.0</td><td class=\"UNIT\">degC</td><td class=\"TIMESTAMP\">05-Mar-2024</td></tr>"),
              std::string::npos)
        << "a value older than a day shows its date";
    // Tag 1004 has no time limit, so the alarm class comes from its value 250 lying beyond the
    // limits.
    EXPECT_NE(page.find("<td class=\"TAG_ALARM\"><a href=\"trend_fb.jpg?locid=101&tagid=1004"), std::string::npos);
    EXPECT_EQ(page.find("MapOnly"), std::string::npos);

    // TDateTime counts days, so 23.0 / 24 is 23 hours and 86400 the seconds in a day. Rounding
    // down to a whole second keeps fractions out of the text comparison and adds less than a
    // second to the age, which stays under a day. Before 23:00 this falls on yesterday's date, so
    // the age decides, not the calendar day.
    const TDateTime recent = std::floor((Now() - 23.0 / 24) * 86400) / 86400;
    AddRecent(1001, recent, 51);
    // The page is fetched again and must show 51.0, the newer value, in place of the 50.0 from
    // SetUp.
    EXPECT_NE(browser.Get("/index_fb.htm?locID=101")->body.find("<td class=\"VALUE\">51.0</td><td class=\"UNIT\">degC</td><td class=\"TIMESTAMP\">"
                                                              + FormatDateTime("hh:nn:ss", recent).toStdString()),
              std::string::npos)
        << "a younger value shows its time of day";
    EXPECT_NE(browser.Get("/index_fb.htm?locID=103")->body.find("No tags available!"), std::string::npos);
}

// The TEST_P bodies above are only patterns; they run once for each parameter supplied by this
// instantiation.
QORV_INSTANTIATE_DATABASE_TEST(RecentValuesTest);

}  // namespace
