// The KML pages and the charts and reports menus over a real database.
#include <gtest/gtest.h>

#include "tests/webserver/tag_fixture.h"

using namespace qorv::testing;

namespace {

// Fixture with four locations, their position tags and stored values. Each test reads these
// through the running server, and the menus test adds its own charts and reports with AddItem.
class KmlAndMenusTest : public WebTagsTest {
protected:
    void SetUp() override {
        WebTagsTest::SetUp();
        // The name and description hold <, > and &, so the expected pages show whether they were
        // escaped. The other locations have an empty description, for which no description row is
        // expected.
        AddLocation(101, "Harbour <1>", "Quay & dock");
        AddLocation(102, "Airport", "");
        // This location gets a latitude tag but no longitude tag, so it must stay out of the KML.
        AddLocation(103, "Latitude only", "");
        AddLocation(104, "Secret", "");
        db->Execute("INSERT INTO params (PARID, PARNAME, UNIT) VALUES (901, 'Position', '')");
        db->Execute("INSERT INTO params (PARID, PARNAME, UNIT) VALUES (902, 'Temperature', 'degC')");
        //     id    loc  par name          type dec min  max   lolo lo  hi    hihi  target timelim right  order code
        AddTag(1001, 101, 901, "Lat", 7, 0, -90, 90, -90, -90, 90, 90, 52.5, 0, 0xFFF, 1);
        // A role can come from the code or from the type: this longitude has type 0 and the code
        // GE_LONGITUDE, while tag 2002 has type 8 and no code.
        AddTag(1002, 101, 901, "Lng", 0, 3, -180, 180, -180, -180, 180, 180, 13, 0, 0x00F, 2, "GE_LONGITUDE");
        // The code is in lower case on purpose, as it must be recognised all the same. The right
        // 0x00F keeps the tag out of the placemark's table, yet its value still sets the range.
        AddTag(1003, 101, 901, "Range", 0, 0, 0, 1e6, 0, 0, 1e6, 1e6, 2000, 0, 0x00F, 3, "ge_range");
        AddTag(1004, 101, 902, "Water <t>", 0, 1, 0, 40, 0, 2, 30, 35, 10, 0, 0xFFF, 4);
        AddTag(1005, 101, 902, "Unseen", 0, 1, 0, 40, 0, 2, 30, 35, 10, 0, 0x00F, 5);
        AddTag(2001, 102, 901, "Lat", 7, 0, -90, 90, -90, -90, 90, 90, 50, 0, 0x00F, 1);
        AddTag(2002, 102, 901, "Lng", 8, 0, -180, 180, -180, -180, 180, 180, 8, 0, 0x00F, 2);
        // The value 20 stored below lies above the hi limit of 10 but under the hihi limit of 90,
        // which is enough for the red icon.
        AddTag(2003, 102, 901, "Tilt", 0, 0, 0, 90, 0, 0, 10, 90, 0, 0, 0x00F, 3, "GE_TILT");
        AddTag(3001, 103, 901, "Lat", 7, 0, -90, 90, -90, -90, 90, 90, 1, 0, 0xFFF, 1);
        // Both tags of 104 have the full right 0xFFF, so only the right on the location itself can
        // hide it from SMITH.
        AddTag(4001, 104, 901, "Lat", 7, 0, -90, 90, -90, -90, 90, 90, 1, 0, 0xFFF, 1);
        AddTag(4002, 104, 901, "Lng", 8, 0, -180, 180, -180, -180, 180, 180, 1, 0, 0xFFF, 2);
        const TDateTime stamp = EncodeDate(2024, 3, 5) + EncodeTime(14, 7, 9);
        // The stored 13.25 must win over the target of 13. Tag 1001 has no stored value, so its
        // target of 52.5 is expected as the latitude.
        AddValue(1002, stamp, 13.25);
        // Two values a day apart: the expected range is the newer 500, neither the older 100 nor
        // the target of 2000.
        AddValue(1003, stamp - 1, 100);
        AddValue(1003, stamp, 500);
        // With one decimal this is shown as 12.3, and it lies between the limits 2 and 30, hence
        // the dark green.
        AddValue(1004, stamp, 12.34);
        AddValue(1005, stamp, 99);  // out of its limits, but neither visible nor a role: no alarm
        AddValue(2003, stamp, 20);  // a role tag out of its limits turns the icon red
        // SMITH views 101, operates 102 and has no right on 104 (nor 103).
        for (auto [loc, right] : {std::pair{101, 1}, {102, 4}, {103, 5}, {104, 5}}) {
            // Refused locations get a row too, with right 5, so the test covers an explicit
            // refusal and not just a missing row.
            db->Execute(QString("INSERT INTO locationusers (LOCID, USERID, ACCESSRIGHT) VALUES (%1, 2, %2)").arg(loc).arg(right));
        }
        StartWithPages();
    }
    // The texts are pasted between quotes, so they must not hold an apostrophe. Both go into one
    // arg call, so a percent sign in the name is not taken for the description's place.
    void AddLocation(int id, const QString& name, const QString& description) {
        db->Execute(QString("INSERT INTO locations (LOCID, PARENTLOCID, LOCNAME, LOCCODE, LOCDESCRIPTION) "
                            "VALUES (%1, 2, '%2', 'L%1', '%3')")
                        .arg(id)
                        .arg(name, description));
    }
    void AddItem(const char* table, int id, int loc, const QString& name, const QString& description, int mode,
                 int right, int order, const QString& contentType = QString()) {
        const bool report = QLatin1String(table) == QLatin1String("reports");
        // The first arg call fills %1 to %3 with the table, the column prefix and the extra
        // column; the later calls fill the lowest number left. For charts this gives CHARTID and
        // CHARTNAME, and %3 and %11 become empty. For reports CONTENTTYPE and its value are added.
        db->Execute(QString("INSERT INTO %1 (%2ID, LOCID, %2NAME, %2DESCRIPTION, DISPLAYMODE, DISPLAYRIGHT, ORDERNR%3) "
                            "VALUES (%4, %5, '%6', '%7', %8, %9, %10%11)")
                        .arg(table, report ? "REPORT" : "CHART", report ? ", CONTENTTYPE" : "")
                        .arg(id)
                        .arg(loc)
                        .arg(name, description)
                        .arg(mode)
                        .arg(right)
                        .arg(order)
                        .arg(report ? ", '" + contentType + "'" : QString()));
    }
};

// The start of the administrator's page, cut off inside the third placemark. Placemarks come by
// name, not by ID: Airport (102) stands before Harbour (101). Airport has no range tag and gets
// 1000, and a missing tilt or heading becomes 0. KML colours run alpha, blue, green, red, so
// ff0000ff is red.
const char* const kAdminKml =
    "<?xml version=\"1.0\"?>\r\n<kml xmlns=\"http://earth.google.com/kml/2.1\">\r\n"
    "<Document name=\"qorvLumetrax\">\r\n"
    "<Placemark><name>Airport</name>\r\n<description>\r\n<![CDATA[<table width=\"320px\">\r\n"
    "<tr><td colspan=\"4\"><br/><a href=\"http://viewer.example:8080/index.htm?locid=102\">Show QORV-Lumetrax WebServer</a>"
    "</td></tr></table>]]>\r\n</description>\r\n"
    "<Style><IconStyle><color>ff0000ff</color></IconStyle></Style>\r\n"
    "<LookAt>\r\n<longitude>8.000000</longitude>\r\n<latitude>50.000000</latitude>\r\n<range>1000.000000</range>\r\n"
    "<tilt>20.000000</tilt>\r\n<heading>0.000000</heading>\r\n</LookAt>\r\n"
    "<Point><coordinates>8.000000,50.000000</coordinates></Point>\r\n</Placemark>\r\n"
    "<Placemark><name>Harbour &#60;1&#62;</name>\r\n<description>\r\n<![CDATA[<table width=\"320px\">\r\n"
    "<tr><td colspan=\"4\">Quay &#38; dock<br/></td></tr>"
    "<tr><td style=\"\"><b>Lat</b></td><td align=\"right\" style=\"color:darkgreen;\"><b></b></td><td><b></b></td>"
    "<td align=\"right\" style=\"\"></td></tr>\r\n"
    "<tr><td style=\"\"><b>Water &#60;t&#62;</b></td><td align=\"right\" style=\"color:darkgreen;\"><b>12.3</b></td>"
    "<td><b>degC</b></td><td align=\"right\" style=\"\">05-Mar-2024 14:07:09</td></tr>\r\n"
    "<tr><td colspan=\"4\"><br/><a href=\"http://viewer.example:8080/index.htm?locid=101\">Show QORV-Lumetrax WebServer</a>"
    "</td></tr></table>]]>\r\n</description>\r\n"
    "<Style><IconStyle><color>ff00c000</color></IconStyle></Style>\r\n"
    "<LookAt>\r\n<longitude>13.250000</longitude>\r\n<latitude>52.500000</latitude>\r\n<range>500.000000</range>\r\n"
    "<tilt>0.000000</tilt>\r\n<heading>0.000000</heading>\r\n</LookAt>\r\n"
    "<Point><coordinates>13.250000,52.500000</coordinates></Point>\r\n</Placemark>\r\n"
    "<Placemark><name>Secret</name>";

TEST_P(KmlAndMenusTest, LocationsKmlPlacesEachLocatedLocationTheUserMaySee) {
    Browser admin = NewBrowser();
    ASSERT_TRUE(admin.LogIn("ADMINISTRATOR", kAdminPassword));
    // The Host header is fixed because the links in the descriptions are built from it.
    auto result = admin.Get("/locations.kml", {{"Host", "viewer.example:8080"}});
    ASSERT_EQ(result->status, 200) << result->body;
    EXPECT_EQ(result->get_header_value("Content-Type"), "text/xml; charset=utf-8");
    EXPECT_EQ(result->body.substr(0, std::string(kAdminKml).size()), kAdminKml) << result->body;
    EXPECT_EQ(result->body.find("Latitude only"), std::string::npos);
    EXPECT_TRUE(QByteArray::fromStdString(result->body).endsWith("</Placemark>\r\n</Document>\r\n</kml>\r\n"));

    Browser smith = NewBrowser();
    ASSERT_TRUE(smith.LogIn("SMITH", "Sm1th"));
    const std::string placemarks = smith.Get("/locations.kml")->body;
    EXPECT_NE(placemarks.find("<name>Airport</name>"), std::string::npos) << placemarks;
    EXPECT_NE(placemarks.find("<name>Harbour &#60;1&#62;</name>"), std::string::npos);
    // SMITH may view 101 and operate 102, and either right is enough for a placemark; 104 must not
    // even show its name.
    EXPECT_EQ(placemarks.find("Secret"), std::string::npos);
}

TEST_P(KmlAndMenusTest, IndexKmlLinksToLocationsKmlOnTheHostTheViewerUsed) {
    Browser admin = NewBrowser();
    ASSERT_TRUE(admin.LogIn("ADMINISTRATOR", kAdminPassword));
    auto result = admin.Get("/index.kml", {{"Host", "viewer.example:8080"}});
    ASSERT_EQ(result->status, 200) << result->body;
    EXPECT_EQ(result->get_header_value("Content-Type"), "application/vnd.google-earth.kml+xml");
    EXPECT_EQ(result->get_header_value("Cache-Control"), "max-age=3600, must-revalidate");
    EXPECT_FALSE(result->has_header("Expires"));
    // The whole body is compared, line ends included, so a change to the page must be made here
    // too.
    EXPECT_EQ(result->body,
              "<?xml version=\"1.0\"?>\r\n<kml xmlns=\"http://earth.google.com/kml/2.1\">\r\n"
              "<NetworkLink id=\"INDEX\">\r\n<name>qorvLumetrax</name>\r\n<open>1</open>\r\n"
              "<Url><href>http://viewer.example:8080/locations.kml</href></Url>\r\n</NetworkLink>\r\n</kml>\r\n");
    // A Host header that is no host name gives way to the address the request came in on.
    auto odd = admin.Get("/index.kml", {{"Host", "x\"><evil/>"}});
    // Echoed as it came, this header would end the href and add an element of its own.
    EXPECT_NE(odd->body.find("<href>http://127.0.0.1:" + std::to_string(port) + "/locations.kml</href>"),
              std::string::npos)
        << odd->body;
}

TEST_P(KmlAndMenusTest, MenusListTheVisibleItemsNotShownOnTheMap) {
    // A description of blanks is trimmed but still counts as given, so the item reads "Trend ()",
    // while an empty one gives no brackets, as with "Only".
    AddItem("charts", 1, 101, "Trend", "  ", 0, 0x00F, 1);
    AddItem("charts", 2, 101, "Gauge", "", 1, 0x00F, 2);     // shown on the map page
    AddItem("charts", 3, 101, "Hidden", "", 0, 0x007, 3);    // not for administrators
    AddItem("charts", 4, 101, "Daily <x>", " Tank ", 0, 0x00F, 4);
    AddItem("charts", 5, 102, "Only", "", 0, 0x00F, 1);
    AddItem("reports", 1, 101, "Html", "", 0, 0x00F, 1, "");
    // Hidden reports must leave no entry in the script's list of extensions either, or the later
    // ones would no longer match their options.
    AddItem("reports", 2, 101, "Hidden pdf", "", 0, 0x000, 2, "application/pdf");
    AddItem("reports", 3, 101, "Pdf", "", 0, 0x00F, 3, "application/pdf");
    // An unknown content type is expected to fall back to .htm, just as the empty type of report 1
    // does.
    AddItem("reports", 4, 101, "Odd", "", 0, 0x00F, 4, "application/x-qorv-unknown");
    Browser admin = NewBrowser();
    ASSERT_TRUE(admin.LogIn("ADMINISTRATOR", kAdminPassword));
    const std::string head =
        "<script src=\"common.js\" type=\"text/javascript\"></script>\r\n"
        "<script src=\"contentmenu.js\" type=\"text/javascript\"></script>\r\n"
        "<link rel=\"stylesheet\" type=\"text/css\" href=\"contentmenu.css\">\r\n"
        "</head>\r\n<body>\r\n<table cellspacing=\"0px\" cellpadding=\"0px\" ><tr><td>";
    struct Case {
        const char* path;
        std::string body;
    };
    // The extension is read from the same table of types the database object holds, so the test
    // does not depend on its spelling.
    const std::string pdf = db->MimeToExt.Values("application/pdf").toStdString();
    ASSERT_FALSE(pdf.empty());
    // The cases differ in the number of items: two or more give a usable list, one gives a
    // disabled list, and none gives no select element at all, though ShowContent is still called.
    // The list of extensions has one entry per report and an empty one at the end.
    const Case cases[] = {
        {"/chartsmenu.htm?locid=101",
         "<!DOCTYPE html><html>\r\n<head>\r\n<title>CHARTS MENU</title>\r\n" + head +
             "<select  id=\"itemlist\" onchange=\"ShowContent();\">\r\n<OPTION VALUE=\"1\" SELECTED >Trend ()\r\n"
             "<OPTION VALUE=\"4\">Daily &lt;x&gt; (Tank)\r\n</select></td></tr></table>\r\n"
             "<script>ShowContent();</script></body>\r\n</html>"},
        {"/chartsmenu.htm?locid=102",
         "<!DOCTYPE html><html>\r\n<head>\r\n<title>CHARTS MENU</title>\r\n" + head +
             "<select disabled id=\"itemlist\" onchange=\"ShowContent();\">\r\n<OPTION VALUE=\"5\" SELECTED >Only\r\n"
             "</select></td></tr></table>\r\n<script>ShowContent();</script></body>\r\n</html>"},
        {"/chartsmenu.htm?locid=103",
         "<!DOCTYPE html><html>\r\n<head>\r\n<title>CHARTS MENU</title>\r\n" + head +
             "</td></tr></table>\r\n<script>ShowContent();</script></body>\r\n</html>"},
        {"/reportsmenu.htm?locid=101",
         "<!DOCTYPE html><html>\r\n<head>\r\n<title>REPORTS MENU</title>\r\n" + head +
             "<select  id=\"itemlist\" onchange=\"ShowContent();\">\r\n<OPTION VALUE=\"1\" SELECTED >Html\r\n"
             "<OPTION VALUE=\"3\">Pdf\r\n<OPTION VALUE=\"4\">Odd\r\n</select></td></tr></table>\r\n"
             "<script>\r\nvar aFileExtensions = new Array(\".htm\",\"" + pdf + "\",\".htm\",\"\");\r\n"
             "ShowContent();</script></body>\r\n</html>"},
    };
    for (const Case& c : cases) {
        auto result = admin.Get(c.path);
        ASSERT_EQ(result->status, 200) << c.path;
        EXPECT_EQ(result->body, c.body) << c.path;
    }
}

QORV_INSTANTIATE_DATABASE_TEST(KmlAndMenusTest);

}  // namespace
