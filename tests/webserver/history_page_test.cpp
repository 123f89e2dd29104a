// The history pages over a real database, under a zone with summer time.
#include <gtest/gtest.h>

#include <algorithm>

#include <optional>
#include <utility>
#include <vector>

#include "tests/collector/serial/time_zone.h"
#include "tests/webserver/tag_fixture.h"
#include "webserver/pages/history_page.h"

using namespace qorv::testing;

namespace {

// Midsummer: every time below is summer time in Berlin.
TDateTime At(int day, int hour, int minute, int second, int ms = 0) {
    // The date is a count of whole days and the time a fraction of a day, so their sum is one
    // point in time. It is written as local time, which is also how the expected rows print it.
    return EncodeDate(2024, 6, day) + EncodeTime(hour, minute, second, ms);
}

// Fixture with one location of four tags shown in the history and a fifth that is not, plus a
// location whose only tag is not shown either. Each test adds its own values with AddValue, asks
// for a document through the logged-in browser and compares the text of the reply.
class HistoryTest : public WebTagsTest {
protected:
    void SetUp() override {
        // The zone is set before the base fixture sets anything up and released after it has torn
        // everything down, so one zone holds for the whole life of the database and the server.
        zone.emplace();
        WebTagsTest::SetUp();
        // The C++ escape stores a single backslash. The page title is expected to show only the
        // part after it, "Tank 1".
        db->Execute("INSERT INTO locations (LOCID, PARENTLOCID, LOCNAME, LOCCODE) VALUES (101, 2, 'Plant\\Tank 1', 'T1')");
        db->Execute("INSERT INTO locations (LOCID, PARENTLOCID, LOCNAME, LOCCODE) VALUES (102, 2, 'Hidden', 'H')");
        db->Execute("INSERT INTO params (PARID, PARNAME, UNIT) VALUES (901, 'Level', 'm')");
        // The quote and the comma in this unit make each form show its escaping: &quot; in HTML, a
        // doubled quote inside a quoted field in CSV, and no change in plain text.
        db->Execute("INSERT INTO params (PARID, PARNAME, UNIT) VALUES (902, 'Flow', 'm\"3, total')");
        //     id    loc  par name        type dec min max  lolo lo hi   hihi target timelim right  order
        AddTag(1001, 101, 901, "Level", 0, 2, 0, 100, 0, 0, 1.5, 100, 0, 0, 0xFFF, 1);
        // The first number after the name picks how an interval is summed up: 0 gives the mean, 2
        // the sum, 3 the last value and 6 a mean of directions. The second is the count of
        // decimals, so Level prints 2.00 where this tag prints 6.
        AddTag(1002, 101, 902, "Flow, in", 2, 0, 0, 100, 0, 0, 100, 100, 0, 0, 0xFFF, 2);
        AddTag(1003, 101, 901, "Counter", 3, 0, 0, 100, 0, 0, 100, 100, 0, 0, 0xFFF, 3);
        AddTag(1004, 101, 901, "Wind", 6, 0, 0, 360, 0, 0, 360, 360, 0, 0, 0xFFF, 4);
        // The rights lack the upper four bits that the other tags of this location have, and that
        // alone keeps the tag out of the history.
        AddTag(1005, 101, 901, "Recent only", 0, 0, 0, 100, 0, 0, 100, 100, 0, 0, 0x0FF, 5);
        AddTag(2001, 102, 901, "Secret", 0, 0, 0, 100, 0, 0, 100, 100, 0, 0, 0x0FF, 1);
        // The hidden tag has a value inside the period asked for, so an empty page for location
        // 102 comes from the rights and not from a lack of data.
        AddValue(2001, At(3, 10, 0, 0), 1);
        StartWithPages();
        ASSERT_TRUE(browser.LogIn("ADMINISTRATOR", kAdminPassword));
    }
    void TearDown() override {
        WebTagsTest::TearDown();
        // Both limits are set through free functions and outlast the fixture object. Without this
        // reset, a test that lowers them would cut the documents of the tests run after it.
        // TearDown also runs when a test stops at a failed ASSERT.
        SetHistoryReadLimit(std::chrono::minutes(5));
        SetHistoryRowLimit(1000000);
        zone.reset();
    }
    // The data lines of history.txt (after the two header lines) for one day's values.
    std::string TextRows(const std::string& parameters) {
        auto result = browser.Get("/history.txt?locid=101&" + parameters);
        EXPECT_EQ(result->status, 200) << result->body;
        const std::string& body = result->body;
        // Lines end with a carriage return alone, so the second one closes the line of units. A
        // body with fewer than two is returned whole, so that the failed comparison shows what
        // came instead.
        std::size_t start = body.find('\r');
        start = body.find('\r', start + 1);
        return start == std::string::npos ? body : body.substr(start + 1);
    }

    // Optional, because the zone must begin in SetUp and end at a chosen point of TearDown, not
    // with the fixture object.
    std::optional<ScopedTimeZone> zone;
    Browser browser = NewBrowser();
};

// Each case reads a day of its own, so the values of one cannot leak into another. With no
// viewmode the stamp is the middle of the interval. In viewmode, 2 adds the empty rows, 4 stamps
// the start and 8 the end.
TEST_P(HistoryTest, RowsAreGroupedIntoIntervalsStampedAsAsked) {
    // One day per case; the Level tag's values only.
    AddValue(1001, At(3, 9, 52, 0), 100);     // before the half interval the period reaches back
    // With 15 minutes and middle stamps, the 10:00 row covers 9:52:30 to 10:07:30 and takes 3 and
    // 1, mean 2.00. The 10:15 row runs on to 10:22:30 and takes 2 and 4, mean 3.00. The value 100
    // would spoil the first mean if the period reached back too far.
    AddValue(1001, At(3, 9, 53, 0), 3);       // in the half interval before the period
    AddValue(1001, At(3, 10, 7, 29), 1);      // middle stamp: the 10:00 row
    AddValue(1001, At(3, 10, 7, 31), 2);      // middle stamp: the 10:15 row
    AddValue(1001, At(3, 10, 22, 0), 4);      // in the half interval after the period
    AddValue(1001, At(4, 10, 14, 59), 1);     // start stamp: 10:00
    // A value exactly on an edge belongs to the interval that starts there, so the two rows hold
    // 1.00 and 2.00 and not a shared mean.
    AddValue(1001, At(4, 10, 15, 0), 2);      // start stamp: exactly the next edge
    // With end stamps, a value 50 ms past the edge still counts to the interval ending at 10:00,
    // while one 200 ms past it falls into the next. With start stamps both lie in the 10:00 row,
    // which gives 1.50.
    AddValue(1001, At(5, 10, 0, 0, 50), 1);   // end stamp: 10:00
    AddValue(1001, At(5, 10, 0, 0, 200), 2);  // end stamp: 10:15
    // The period asked for is the whole day, but the rows run from the first value to the last.
    // Empty rows fill only the gap between them, and without viewmode 2 they are left out.
    AddValue(1001, At(6, 10, 0, 0), 1);       // empty rows between 10:00 and 11:00
    AddValue(1001, At(6, 11, 0, 0), 2);
    AddValue(1001, At(7, 10, 0, 0), 1);       // no grouping: one row per time
    // Shares its time with a Level value, so both stand in one row. The Level value a second later
    // gets a row of its own with the Flow field empty.
    AddValue(1002, At(7, 10, 0, 0), 5);
    AddValue(1001, At(7, 10, 0, 1), 2);
    struct Case {
        const char* parameters;
        const char* rows;
    };
    // The periods are local times written as yyyymmddhhmmss and groupby counts minutes. A groupby
    // that is no number means no grouping, and then the bit for empty rows has no effect, as there
    // are no intervals to fill.
    const Case cases[] = {
        {"sop=20240603100000&eop=20240603101500&groupby=15",
         "2024-06-03 10:00:00\t2.00\t\t\t\r2024-06-03 10:15:00\t3.00\t\t\t\r"},
        {"sop=20240604100000&eop=20240604103000&groupby=15&viewmode=4",
         "2024-06-04 10:00:00\t1.00\t\t\t\r2024-06-04 10:15:00\t2.00\t\t\t\r"},
        {"sop=20240605000000&eop=20240606000000&groupby=15&viewmode=12",  // 4 wins over 8
         "2024-06-05 10:00:00\t1.50\t\t\t\r"},
        {"sop=20240605000000&eop=20240606000000&groupby=15&viewmode=8",
         "2024-06-05 10:00:00\t1.00\t\t\t\r2024-06-05 10:15:00\t2.00\t\t\t\r"},
        {"sop=20240606000000&eop=20240607000000&groupby=15&viewmode=2",
         "2024-06-06 10:00:00\t1.00\t\t\t\r2024-06-06 10:15:00\t\t\t\t\r2024-06-06 10:30:00\t\t\t\t\r"
         "2024-06-06 10:45:00\t\t\t\t\r2024-06-06 11:00:00\t2.00\t\t\t\r"},
        {"sop=20240606000000&eop=20240607000000&groupby=15",
         "2024-06-06 10:00:00\t1.00\t\t\t\r2024-06-06 11:00:00\t2.00\t\t\t\r"},
        {"sop=20240607000000&eop=20240608000000",
         "2024-06-07 10:00:00\t1.00\t5\t\t\r2024-06-07 10:00:01\t2.00\t\t\t\r"},
        {"sop=20240607000000&eop=20240608000000&groupby=x&viewmode=2",
         "2024-06-07 10:00:00\t1.00\t5\t\t\r2024-06-07 10:00:01\t2.00\t\t\t\r"},
        {"", ""},  // no period: start and end are now
    };
    for (const Case& c : cases) EXPECT_EQ(TextRows(c.parameters), c.rows) << c.parameters;
}

// Start stamps put the values from 10:01 to 10:03 into the 10:00 row and the one at 10:20 into the
// 10:15 row. The same 1, 2 and 3 go to three tags, so the differing cells 2.00, 6 and 3 come from
// the tag types alone.
TEST_P(HistoryTest, EachTagTypeAggregatesItsIntervalAndTheAlarmStateCarriesRight) {
    for (double v : {1.0, 2.0, 3.0}) {
        AddValue(1001, At(3, 10, 1, static_cast<int>(v)), v);
        AddValue(1002, At(3, 10, 1, static_cast<int>(v)), v);
        AddValue(1003, At(3, 10, 1, static_cast<int>(v)), v);
    }
    // The plain mean of 350 and 10 is 180, due south. As directions they lie 10 degrees either
    // side of north.
    AddValue(1004, At(3, 10, 2, 0), 350);
    AddValue(1004, At(3, 10, 3, 0), 10);
    AddValue(1005, At(3, 10, 3, 0), 7);    // not in the history group
    AddValue(1001, At(3, 10, 20, 0), 50);  // alone in its row and in alarm
    auto result = browser.Get("/history.htm?locid=101&sop=20240603100000&eop=20240603110000&groupby=15&viewmode=4");
    ASSERT_EQ(result->status, 200) << result->body;
    EXPECT_EQ(result->get_header_value("Content-Type"), "text/html; charset=utf-8");
    EXPECT_EQ(result->get_header_value("Cache-Control"), "max-age=4, must-revalidate");
    const std::string& page = result->body;
    // Searching backwards from position 0 can match only at the start, so this checks that the
    // page begins with the given text.
    EXPECT_EQ(page.rfind("<html>\r\n<head>\r\n<title>Tank 1</title>\r\n"
                         "<link rel=\"stylesheet\" type=\"text/css\" href=\"history.css\">\r\n"
                         "</head>\r\n<body>\r\n<table cellspacing=\"0px\" cellpadding=\"0px\" >"
                         "<tr class=\"HEADER\"><td class=\"HEADERTS\" id=\"labts\">&nbsp;</td>"
                         "<td class=\"HEADERTAG\">Level<br/>m</td><td class=\"HEADERTAG\">Flow, in<br/>m&quot;3, total</td>"
                         "<td class=\"HEADERTAG\">Counter<br/>m</td><td class=\"HEADERTAG\">Wind<br/>m</td></tr>\r\n",
                         0),
              0u)
        << page;
    // Mean, sum, last value; the wind near north, not south. Level is in alarm, but the
    // time cell takes the state of the last valued cell.
    const std::string first = "<tr><td class=\"TS\">03-Jun-2024 10:00:00</td><td class=\"TAG_ALARM\">2.00</td>"
                              "<td class=\"TAG\">6</td><td class=\"TAG\">3</td><td class=\"TAG\">";
    const std::size_t at = page.find(first);
    ASSERT_NE(at, std::string::npos) << page;
    // Cuts out the wind cell, from the end of the matched text to the next tag. Rounding may land
    // on either side of north, so both 0 and 360 are accepted.
    const std::string wind = page.substr(at + first.size(), page.find('<', at + first.size()) - at - first.size());
    EXPECT_TRUE(wind == "0" || wind == "360") << wind;
    // 50 is above the high limit of 1.5. The empty cells to its right keep the alarm class, and as
    // no later cell has a value to end it, the time cell shows the alarm too.
    EXPECT_NE(page.find("<tr><td class=\"TS_ALARM\">03-Jun-2024 10:15:00</td><td class=\"TAG_ALARM\">50.00</td>"
                        "<td class=\"TAG_ALARM\">&nbsp;</td><td class=\"TAG_ALARM\">&nbsp;</td>"
                        "<td class=\"TAG_ALARM\">&nbsp;</td></tr>\n</table>\r\n</body></html>"),
              std::string::npos)
        << page;
    EXPECT_EQ(page.find("Recent only"), std::string::npos);
}

TEST_P(HistoryTest, TextFormsEndLinesWithCarriageReturnsAndCsvQuotesItsFields) {
    AddValue(1001, At(3, 10, 0, 0), 1.5);
    AddValue(1002, At(3, 10, 0, 0), 7);
    auto csv = browser.Get("/history.csv?locid=101&sop=20240603000000&eop=20240604000000");
    ASSERT_EQ(csv->status, 200) << csv->body;
    EXPECT_EQ(csv->get_header_value("Content-Type"), "text/csv; charset=utf-8");
    // Only the fields that contain a comma or a quote are put in quotes. Tags without a value
    // leave their field empty, so each line has the same number of fields.
    EXPECT_EQ(csv->body,
              "Timestamp,Level,\"Flow, in\",Counter,Wind\r"
              "yyyy-mm-dd hh:mm:ss,m,\"m\"\"3, total\",m,m\r"
              "2024-06-03 10:00:00,1.50,7,,\r");
    auto text = browser.Get("/history.txt?locid=101&sop=20240603000000&eop=20240604000000");
    EXPECT_EQ(text->get_header_value("Content-Type"), "text/plain; charset=utf-8");
    EXPECT_EQ(text->body,
              "Timestamp\tLevel\tFlow, in\tCounter\tWind\r"
              "yyyy-mm-dd hh:mm:ss\tm\tm\"3, total\tm\tm\r"
              "2024-06-03 10:00:00\t1.50\t7\t\t\r");
    auto sheet = browser.Get("/history.xls?locid=101&sop=20240603000000&eop=20240604000000");
    EXPECT_EQ(sheet->get_header_value("Content-Type"), "application/vnd.ms-excel");
    EXPECT_EQ(sheet->body.find("history.css"), std::string::npos);
    // 1.50 equals the high limit and is not in alarm: a value has to go beyond the limit.
    EXPECT_NE(sheet->body.find("<td class=\"TS\">03-Jun-2024 10:00:00</td><td class=\"TAG\">1.50</td>"
                               "<td class=\"TAG\">7</td><td class=\"TAG\">&nbsp;</td>"),
              std::string::npos)
        << sheet->body;
}

// Names a spreadsheet program would run as formulas are made text there; numbers,
// negative ones too, stay numbers.
TEST_P(HistoryTest, FormulaLikeNamesAreTextInCsvAndTheSpreadsheet) {
    // The names change after the server has started, so the documents must show the names as they
    // stand at the request.
    db->Execute("UPDATE tags SET TAGNAME='=HYPERLINK(\"x\")' WHERE TAGID=1003");
    db->Execute("UPDATE tags SET TAGNAME='@SUM(A1)' WHERE TAGID=1004");
    AddValue(1001, At(3, 10, 0, 0), -1.5);
    auto csv = browser.Get("/history.csv?locid=101&sop=20240603000000&eop=20240604000000");
    // The apostrophe goes in front of the name before the CSV quoting, so it stands inside the
    // quotes. The second name has no comma or quote and stays unquoted.
    EXPECT_EQ(csv->body.substr(0, csv->body.find('\r')),
              "Timestamp,Level,\"Flow, in\",\"'=HYPERLINK(\"\"x\"\")\",'@SUM(A1)");
    EXPECT_NE(csv->body.find("2024-06-03 10:00:00,-1.50,"), std::string::npos) << csv->body;
    auto sheet = browser.Get("/history.xls?locid=101&sop=20240603000000&eop=20240604000000");
    EXPECT_NE(sheet->body.find("<td class=\"HEADERTAG\">&#39;=HYPERLINK(&quot;x&quot;)<br/>m</td>"
                               "<td class=\"HEADERTAG\">&#39;@SUM(A1)<br/>m</td>"),
              std::string::npos)
        << sheet->body;
    // The cell is in alarm because -1.5 is below the low limit of 0. It carries no apostrophe.
    EXPECT_NE(sheet->body.find("<td class=\"TAG_ALARM\">-1.50</td>"), std::string::npos) << sheet->body;
    auto page = browser.Get("/history.htm?locid=101&sop=20240603000000&eop=20240604000000");
    EXPECT_NE(page->body.find(">=HYPERLINK(&quot;x&quot;)<br/>"), std::string::npos) << "the page shows names as they are";
}

TEST_P(HistoryTest, NoVisibleTagGivesTheEmptyPageAndAFailureItsStatus) {
    const std::string empty =
        "<html><head><link rel=\"stylesheet\" type=\"text/css\" href=\"content.css\"></head><body></body></html>";
    // Even the CSV address answers with the empty HTML page and its content type when there is no
    // tag to show.
    for (const char* form : {"htm", "csv"}) {
        auto result = browser.Get(std::string("/history.") + form + "?locid=102&sop=20240603000000&eop=20240604000000");
        EXPECT_EQ(result->status, 200);
        EXPECT_EQ(result->get_header_value("Content-Type"), "text/html; charset=utf-8") << form;
        EXPECT_EQ(result->body, empty) << form;
    }
    // Without the table the reading fails. The status goes out ahead of the body, so a 500 is
    // possible only if the failure is noticed before the document begins.
    db->Execute("DROP TABLE measurements");
    auto failed = browser.Get("/history.csv?locid=101&sop=20240603000000&eop=20240604000000");
    EXPECT_EQ(failed->status, 500);
    EXPECT_EQ(failed->body.rfind("E017. ", 0), 0u) << failed->body;
}

TEST_P(HistoryTest, AReadingCutShortSaysSoInTheDocument) {
    AddValue(1001, At(3, 10, 0, 0), 1);
    AddValue(1001, At(3, 10, 1, 0), 2);
    // A limit of zero is used up before the first row, so neither of the two values appears, while
    // both header lines still do.
    SetHistoryReadLimit(std::chrono::nanoseconds(0));
    auto text = browser.Get("/history.txt?locid=101&sop=20240603000000&eop=20240604000000");
    EXPECT_EQ(text->body.substr(text->body.find("hh:mm:ss")),
              "hh:mm:ss\tm\tm\"3, total\tm\tm\r"
              "The history was cut: reading took too long, later rows are missing.\r");
    auto page = browser.Get("/history.htm?locid=101&sop=20240603000000&eop=20240604000000");
    // The notice spans the time column and the four tag columns.
    EXPECT_NE(page->body.find("<tr><td class=\"CUT\" colspan=\"5\">The history was cut"), std::string::npos) << page->body;
}

// The rows go out while they are read, and one document has a bounded number of them
// (two hours of empty one-minute intervals here), with a line saying that it was cut.
TEST_P(HistoryTest, DocumentsStreamAndAreCutAtTheRowLimit) {
    AddValue(1001, At(3, 10, 0, 0), 1);
    AddValue(1001, At(3, 12, 0, 0), 2);
    // Viewmode 6 is 2 and 4 together: empty rows, stamped with their start.
    const std::string query = "?locid=101&sop=20240603000000&eop=20240604000000&groupby=1&viewmode=6";
    auto whole = browser.Get("/history.txt" + query);
    ASSERT_EQ(whole->status, 200);
    EXPECT_EQ(whole->get_header_value("Transfer-Encoding"), "chunked");
    // Two header lines, then one row for each minute from 10:00 to 12:00 with both ends counted,
    // which makes 121.
    EXPECT_EQ(std::count(whole->body.begin(), whole->body.end(), '\r'), 2 + 121);

    SetHistoryRowLimit(50);
    auto text = browser.Get("/history.txt" + query);
    // Two header lines, the 50 rows allowed and the line that tells of the cut.
    EXPECT_EQ(std::count(text->body.begin(), text->body.end(), '\r'), 2 + 50 + 1);
    EXPECT_TRUE(text->body.ends_with("The history was cut: it has more than 50 rows, later rows are missing.\r"))
        << text->body.substr(text->body.size() - 200);
    auto page = browser.Get("/history.htm" + query);
    EXPECT_NE(page->body.find("<tr><td class=\"CUT\" colspan=\"5\">The history was cut: it has more than 50 rows"),
              std::string::npos);
    // A cut page still closes its table and body, so it stays a complete HTML document.
    EXPECT_TRUE(page->body.ends_with("</table>\r\n</body></html>"));
}

// Every form names its content type in one header line, as does a file sent as it is.
TEST_P(HistoryTest, EachDocumentNamesItsContentTypeOnce) {
    AddValue(1001, At(3, 10, 0, 0), 1);
    const std::vector<std::pair<std::string, std::string>> forms = {{"htm", "text/html; charset=utf-8"},
                                                                    {"txt", "text/plain; charset=utf-8"},
                                                                    {"csv", "text/csv; charset=utf-8"},
                                                                    {"xls", "application/vnd.ms-excel"}};
    for (const auto& [form, type] : forms) {
        auto result = browser.Get("/history." + form + "?locid=101&sop=20240603000000&eop=20240604000000");
        ASSERT_EQ(result->status, 200) << form;
        // The count is checked apart from the value, because reading a header by name returns one
        // line and would not show a second.
        EXPECT_EQ(result->get_header_value_count("Content-Type"), 1u) << form;
        EXPECT_EQ(result->get_header_value("Content-Type"), type) << form;
        EXPECT_EQ(result->get_header_value_count("Cache-Control"), 1u) << form;
    }
    // A file from the web folder is not built by the history page, so its headers are checked as
    // well.
    WriteWebFile("page.htm", "<html></html>");
    auto file = browser.Get("/page.htm");
    ASSERT_EQ(file->status, 200);
    EXPECT_EQ(file->get_header_value_count("Content-Type"), 1u);
    EXPECT_EQ(file->get_header_value_count("Cache-Control"), 1u);
}

// TEST_P only defines the tests. They run for the parameters given by an instantiation such as
// this one.
QORV_INSTANTIATE_DATABASE_TEST(HistoryTest);

}  // namespace
