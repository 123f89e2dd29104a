// The History page: grouping, gap rows, the per-type reduction, the reading guard, and
// the page in the window on the fixture database.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTreeWidget>
#include <stdexcept>

#include "datastore/sql/connection.h"
#include "datastore/values/tag_value_store.h"
#include "desktop/mainwindow/forms/main_form.h"
#include "desktop/mainwindow/tags/tag_record.h"
#include "desktop/pages/history/history_page.h"
#include "desktop/pages/period/period_model.h"
#include "desktop/pages/view/page_text.h"
#include "desktop/pages/view/page_view.h"
#include "tests/desktop/support/page_window_test.h"
#include "tests/support/summer_time_zone.h"

namespace {

// Adds a day fraction to a whole-day date, so a minute is 1/1440 and a second 1/86400, the steps
// that the tests below add by hand.
TDateTime OnAutumnDay(int h, int mi = 0, int s = 0) {
    return EncodeDate(2026, 10, 25) + EncodeTime(h, mi, s);  // the day summer time ends in Berlin
}

// Drops the date and any part of a second, so a comparison of stamps covers only the time of day.
QString Stamp(TDateTime value) {
    return FormatDateTime(QStringLiteral("hh:nn:ss"), value);
}

// The default limits of plus and minus 1e9 keep ordinary test values out of alarm; a test that
// wants an alarm passes limits of its own. The caller must keep the returned tag in a variable,
// because the page input holds pointers to tags.
TAG Tag(int id, const char* name, int type, double lo = -1e9, double hi = 1e9, double maxRange = 100) {
    TAG tag;
    tag.TagID = id;
    tag.TagName = QString::fromUtf8(name);
    tag.DispUnit = QStringLiteral("u");
    tag.TagType = type;
    tag.Decimals = 1;
    tag.LoLim = lo;
    tag.HiLim = hi;
    tag.MaxRange = maxRange;
    return tag;
}

// The page of the samples, values written with one decimal.
THistoryPageResult Page(std::vector<TAG*> tags, const std::vector<THistorySample>& samples, int groupBy,
                        int viewmode, std::function<bool()> timeUp = {}) {
    THistoryInput input;
    input.title = QStringLiteral("Site");
    input.tags = std::move(tags);
    input.grouping = THistoryGrouping(groupBy, viewmode);
    std::size_t next = 0;
    // Captures the position and the samples by reference, which holds because HistoryPageText runs
    // before this function returns. Samples are handed out in the order given, so a test lists
    // them by time, and false marks the end.
    input.next = [&](THistorySample& sample) {
        if (next >= samples.size()) {
            return false;
        }
        sample = samples[next++];
        return true;
    };
    // Stays an empty function unless the test passes a guard, so most tests also cover a page read
    // without a time limit.
    input.timeUp = std::move(timeUp);
    input.valueText = [](const TAG& tag, double value) { return QString::number(value, 'f', tag.Decimals); };
    return HistoryPageText(input);
}

// The stamps of the page's rows.
QStringList RowStamps(const QString& page) {
    QStringList stamps;
    // The class name is left open at its end, so plain TS rows and TS_ALARM rows both count. Title
    // and header rows carry a class on the tr itself and don't match.
    for (qsizetype at = page.indexOf("<tr><td class=\"TS"); at >= 0; at = page.indexOf("<tr><td class=\"TS", at + 1)) {
        // The first '>' after the match closes the tr, so the search starts inside the td tag to
        // land on the cell's text.
        const qsizetype start = page.indexOf('>', page.indexOf("<td", at) + 1) + 1;
        stamps << page.mid(start + 12, 8);  // "dd-mmm-yyyy " then the time
    }
    return stamps;
}

TEST(HistoryGrouping, AlignmentsPlaceValuesInTheirRows) {
    qorv::testing::TSummerTimeZone zone;
    // With groups of 60 minutes, left alignment takes the hour a value falls in, right alignment
    // the hour that ends it, and 0 the nearest hour. A value exactly on the hour keeps that hour
    // under left and right. The value 0.001 s before 11:00 must not be rounded up into the next
    // row. With both flags set left wins: 10:40 gives 10:00, where right or centre would give
    // 11:00.
    const struct {
        int viewmode;
        TDateTime value;
        const char* row;
    } cases[] = {
        {kViewAlignLeft, OnAutumnDay(10, 0, 30), "10:00:00"},  {kViewAlignLeft, OnAutumnDay(10, 59, 30), "10:00:00"},
        {kViewAlignLeft, OnAutumnDay(11, 0, 30), "11:00:00"},  {kViewAlignLeft, OnAutumnDay(11, 0, 0), "11:00:00"},
        {kViewAlignLeft, OnAutumnDay(10, 59, 59) + 0.999 / 86400, "10:00:00"},
        {kViewAlignRight, OnAutumnDay(9, 59, 30), "10:00:00"}, {kViewAlignRight, OnAutumnDay(10, 0, 30), "11:00:00"},
        {kViewAlignRight, OnAutumnDay(10, 0, 0), "10:00:00"},  {0, OnAutumnDay(10, 29), "10:00:00"},
        {0, OnAutumnDay(10, 31), "11:00:00"},                  {kViewAlignLeft | kViewAlignRight, OnAutumnDay(10, 40), "10:00:00"},
    };
    for (const auto& c : cases) {
        const THistoryGrouping grouping(60, c.viewmode);
        // The value is shifted for the alignment first and RowOf then finds the row of the shifted
        // value, so the two calls belong together in this order.
        EXPECT_EQ(Stamp(grouping.RowOf(grouping.Shifted(c.value))), QLatin1String(c.row))
            << c.viewmode << " " << Stamp(c.value).toStdString();
    }
    // Widening is in days: a centred 60-minute group reaches 30 minutes past its row's time, while
    // a right-aligned one needs no half group. Without grouping there is no regular step between
    // rows, so the gaps flag has no effect.
    EXPECT_DOUBLE_EQ(THistoryGrouping(60, 0).Widening(), 30 / 1440.0);
    EXPECT_EQ(THistoryGrouping(60, kViewAlignRight).Widening(), 0);
    EXPECT_FALSE(THistoryGrouping(0, kViewShowGaps).ShowGaps());
}

TEST(HistoryPageText, UngroupedRowsShareTimesAndLeaveMissingCellsEmpty) {
    qorv::testing::TSummerTimeZone zone;
    // The angle brackets in the first name must come out escaped in the header. The limit of 15 on
    // the second tag puts its value of 20 in alarm, which marks both that cell and the row's
    // stamp.
    TAG a = Tag(1, "A<1>", 1), b = Tag(2, "B", 1, 0, 15);
    // Three samples give two rows, since the first two share a time. The first tag has nothing at
    // 11:00, so its cell holds a non-breaking space and the second tag's value stays in its own
    // column.
    const auto result = Page({&a, &b}, {{OnAutumnDay(10), 1, 5}, {OnAutumnDay(10), 2, 7}, {OnAutumnDay(11), 2, 20}}, 0, 0);
    const QString expected =
        PageStart("Site", "history.css") + "<body>\r\n" +
        "<table cellspacing=\"0px\" cellpadding=\"0px\" ><tr class=\"TITLE\"><td class=\"TITLE\" colspan=\"3\">Site"
        "</td></tr>\r\n<tr class=\"HEADER\"><td class=\"HEADERTS\" id=\"labts\">&nbsp;</td><td class=\"HEADERTAG\">"
        "A&lt;1&gt;<br/>u</td><td class=\"HEADERTAG\">B<br/>u</td></tr>\r\n" +
        "<tr><td class=\"TS\">25-Oct-2026 10:00:00</td><td class=\"TAG\">5.0</td><td class=\"TAG\">7.0</td></tr>\n" +
        "<tr><td class=\"TS_ALARM\">25-Oct-2026 11:00:00</td><td class=\"TAG\">&nbsp;</td>"
        "<td class=\"TAG_ALARM\">20.0</td></tr>\n" +
        "</table>\r\n</body></html>";
    EXPECT_EQ(result.text, expected);
    EXPECT_EQ(result.rows, 2);
}

TEST(HistoryPageText, GapRowsOnlyWithTheGapsFlag) {
    qorv::testing::TSummerTimeZone zone;
    TAG a = Tag(1, "A", 1);
    // Left alignment puts these in the 10:00 and 13:00 groups, leaving 11:00 and 12:00 without
    // values; only the flag makes rows of those two.
    const std::vector<THistorySample> samples = {{OnAutumnDay(10, 10), 1, 1}, {OnAutumnDay(13, 20), 1, 2}};
    EXPECT_EQ(RowStamps(Page({&a}, samples, 60, kViewAlignLeft | kViewShowGaps).text),
              QStringList({"10:00:00", "11:00:00", "12:00:00", "13:00:00"}));
    EXPECT_EQ(RowStamps(Page({&a}, samples, 60, kViewAlignLeft).text), QStringList({"10:00:00", "13:00:00"}));
}

TEST(HistoryPageText, EachTypeReducesItsGroupAndTheStampFollowsTheLastAlarm) {
    // The level's limit equals its mean, (1 + 4) / 2 = 2.5, although the single value 4 is above
    // it: the limit is applied to the reduced value, and reaching it is no alarm. The counter
    // falls from 100 to 90 to tell the last value from the highest.
    TAG quantity = Tag(1, "Q", 2), counter = Tag(2, "C", 3), level = Tag(3, "L", 1, 0, 2.5),
        angle = Tag(4, "W", 6, 0, 400, 400);
    const auto result = Page({&quantity, &counter, &level, &angle},
                             {{OnAutumnDay(10, 5), 1, 1.5}, {OnAutumnDay(10, 5), 2, 100}, {OnAutumnDay(10, 5), 3, 1}, {OnAutumnDay(10, 5), 4, 350},
                              {OnAutumnDay(10, 35), 1, 2.5}, {OnAutumnDay(10, 35), 2, 90}, {OnAutumnDay(10, 35), 3, 4}, {OnAutumnDay(10, 35), 4, 10}},
                             60, kViewAlignLeft);
    // Quantity 4.0 (sum), Counter 90.0 (last), Level 2.5 (mean, not above its high limit 2.5).
    EXPECT_TRUE(result.text.contains("<td class=\"TAG\">4.0</td><td class=\"TAG\">90.0</td>"
                                     "<td class=\"TAG\">2.5</td>"))
        << result.text.toStdString();
    // The mean of 350 and 10 points north, not south.
    const qsizetype at = result.text.lastIndexOf("<td class=\"TAG");
    const QString cell = result.text.mid(at, result.text.indexOf("</td>", at) - at);
    const double direction = cell.mid(cell.indexOf('>') + 1).toDouble();
    // A mean at north may be written near 0 or near 360, so both sides are accepted. A plain
    // arithmetic mean would give 180.
    EXPECT_TRUE(direction < 1 || direction > 359) << cell.toStdString();
    // North is compared as 360 or 0 within 0..400: above a high limit of 400? no; the
    // last tag with values is not in alarm, so the stamp is plain.
    EXPECT_TRUE(result.text.contains("<tr><td class=\"TS\">"));
}

TEST(HistoryPageText, NoDataNoTableAndAReadingFailureClosesThePage) {
    TAG a = Tag(1, "A", 1);
    // Without samples the page is still a complete document, but has neither title row nor header.
    const auto empty = Page({&a}, {}, 60, 0);
    EXPECT_EQ(empty.text, PageStart("Site", "history.css") + "<body>\r\n</body></html>");
    // Without tags there are no columns, so the sample is ignored and the same empty page results.
    EXPECT_EQ(Page({}, {{OnAutumnDay(10), 1, 5}}, 0, 0).text, empty.text);

    THistoryInput input;
    input.title = QStringLiteral("Site");
    input.tags = {&a};
    int calls = 0;
    input.next = [&](THistorySample& sample) {
        // The first two calls deliver 10:01 and 10:02 and the third throws, so the failure comes
        // after rows have begun.
        if (++calls > 2) {
            throw std::runtime_error("connection lost");
        }
        sample = {OnAutumnDay(10, calls), 1, 1.0 * calls};
        return true;
    };
    input.valueText = [](const TAG&, double value) { return QString::number(value); };
    const auto cut = HistoryPageText(input);
    EXPECT_TRUE(cut.text.contains("<td class=\"TAG\">1</td>"));
    EXPECT_FALSE(cut.text.contains("</table>")) << "the table stops where it is";
    // The exception doesn't leave HistoryPageText: what was read before it stays, and the document
    // is still closed.
    EXPECT_TRUE(cut.text.endsWith("</body></html>"));
}

TEST(HistoryPageText, TheGuardStopsReadingAndWritesTheGroupCollected) {
    // A Quantity sums its group and each sample is 1, so a cell shows how many values were read
    // into it: 60 + 29 = 89, the number of times the guard said no.
    TAG a = Tag(1, "A", 2);
    std::vector<THistorySample> samples;
    for (int minute = 0; minute < 180; ++minute) {
        samples.push_back({OnAutumnDay(10, 0) + minute / 1440.0, 1, 1});
    }
    int asked = 0;
    // Time is up at the 90th value: 10:00 is complete, 11:00 holds 29 values.
    const auto result = Page({&a}, samples, 60, kViewAlignLeft, [&] { return ++asked > 89; });
    EXPECT_TRUE(result.cut);
    EXPECT_EQ(RowStamps(result.text), QStringList({"10:00:00", "11:00:00"}));
    EXPECT_TRUE(result.text.contains("<td class=\"TAG\">60.0</td>"));
    EXPECT_TRUE(result.text.contains("<td class=\"TAG\">29.0</td>"));
}

TEST(HistoryPageText, ALongTableIsWrittenInPartsUnderAHeaderOfItsOwn) {
    TAG a = Tag(1, "Level", 1), b = Tag(2, "A rather long tag name", 1);
    std::vector<THistorySample> samples;
    // Two full parts and one row more, so the third part holds a single row.
    const int rows = 2 * kHistoryRowsPerPart + 1;
    for (int i = 0; i < rows; ++i) {
        // The tags take turns and each minute has one sample, so every sample makes a row with one
        // filled cell.
        samples.push_back({EncodeDate(2026, 6, 1) + i / 1440.0, 1 + i % 2, 1000.0 + i});
    }
    const QString text = Page({&a, &b}, samples, 0, 0).text;
    EXPECT_EQ(text.count("<div class=\"HISTHEAD\">"), 1);
    EXPECT_EQ(text.count("<div class=\"HISTPART\">"), 3);
    EXPECT_EQ(text.count("<div"), text.count("</div>"));
    EXPECT_EQ(text.count("<table"), text.count("</table>"));
    // The header's table holds no rows; every table shares the columns' widths.
    const QString head = text.mid(text.indexOf("HISTHEAD"), text.indexOf("HISTPART\">") - text.indexOf("HISTHEAD"));
    EXPECT_TRUE(head.contains("A rather long tag name")) << head.toStdString();
    // The header's own stamp cell has the class HEADERTS, which this search doesn't match.
    EXPECT_FALSE(head.contains("class=\"TS")) << head.toStdString();
    // One column group for the header's table and one for each of the three parts.
    EXPECT_EQ(text.count("<colgroup><col class=\"C0\"/><col class=\"C1\"/><col class=\"C2\"/></colgroup>"), 4);
    // The long name widens its column: 22 characters, a fifth more and three.
    EXPECT_TRUE(text.contains("col.C2 {width:29ch;}")) << text.left(800).toStdString();
    // No row is lost or repeated where one part ends and the next begins.
    EXPECT_EQ(RowStamps(text).size(), rows);
}

// The page in the window on the fixture's location.
class HistoryPageTest : public qorv::testing::PageWindowTest {
protected:
    // The base opens the database, so it goes first; the fixture's own measurements are then
    // removed so that a page shows only what the test stores.
    void SetUp() override {
        PageWindowTest::SetUp();
        db->Execute("DELETE FROM MEASUREMENTS");
    }
};

// Half a group on each side widens the reading from 10:00-11:00 to 9:30-11:30. The 10:00 row then
// sums 1 + 2 = 3 and the 11:00 row 4 + 8 = 12. The two values of 1000 lie just outside, at 9:25
// and 11:31, and would show up as rows of 9:00 and 12:00.
TEST_P(HistoryPageTest, CentredGroupsReadHalfAGroupBeyondThePeriod) {
    qorv::testing::TSummerTimeZone zone;
    // Tag 1003 is a Quantity: each row shows the sum of its group.
    const struct {
        TDateTime time;
        double value;
    } values[] = {{OnAutumnDay(9, 25), 1000}, {OnAutumnDay(9, 35), 1}, {OnAutumnDay(10, 10), 2}, {OnAutumnDay(10, 31), 4}, {OnAutumnDay(11, 29), 8},
                  {OnAutumnDay(11, 31), 1000}};
    for (const auto& v : values) {
        ASSERT_TRUE(StoreTagValue(db, 1003, v.time, v.value, false, 0));
    }
    auto form = StartAtLocation();
    // Period, grouping and alignment are set before the page is activated, because activating it
    // writes the file that is read below.
    form->startOfPeriod = OnAutumnDay(10);
    form->endOfPeriod = OnAutumnDay(11);
    form->groupBy = 60;
    form->viewmode = 0;  // centre
    form->SetActivePage(TContentPage::History);
    THistoryPage* page = THistoryPage::Of(*form);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->View().ShownFile(), form->historyPageFileA);
    const QString text = FileText(form->historyPageFileA);
    EXPECT_EQ(RowStamps(text), QStringList({"10:00:00", "11:00:00"})) << text.toStdString();
    // 3 lies below the tag's low limit of 10: the cell and the stamp are in alarm.
    EXPECT_TRUE(text.contains("<td class=\"TS_ALARM\">25-Oct-2026 10:00:00</td><td class=\"TAG\">&nbsp;</td>"
                              "<td class=\"TAG\">&nbsp;</td><td class=\"TAG_ALARM\">3.00</td>"))
        << text.toStdString();
    EXPECT_TRUE(text.contains("<td class=\"TS\">25-Oct-2026 11:00:00</td><td class=\"TAG\">&nbsp;</td>"
                              "<td class=\"TAG\">&nbsp;</td><td class=\"TAG\">12.00</td>"));
    EXPECT_FALSE(text.contains("1000"));
    // A history read to its end leaves no message, unlike the cut one in the next test.
    EXPECT_TRUE(form->StatusLabel->text().isEmpty());

    ASSERT_TRUE(page->View().WaitUntilLoaded(60000));
    // Title, header and two rows of values.
    EXPECT_EQ(page->View().RunScript(QStringLiteral("document.querySelectorAll('tr').length"), 60000).toInt(), 4);
    Screenshot(*form, "history_page.png");
}

TEST_P(HistoryPageTest, ACutHistorySaysSoInTheStatusLine) {
    for (int minute = 0; minute < 10; ++minute) {
        ASSERT_TRUE(StoreTagValue(db, 1002, OnAutumnDay(10, minute), minute, false, 0));
    }
    auto form = StartAtLocation();
    THistoryPage* page = THistoryPage::Of(*form);
    ASSERT_NE(page, nullptr);
    double seconds = 0;
    // Moves on at every call, so the time limit is reached without waiting. It is set before the
    // page is activated, since the reading happens then.
    page->wallClock = [&] { return seconds += 100; };  // each row takes 100 s
    form->startOfPeriod = OnAutumnDay(0);
    form->endOfPeriod = OnAutumnDay(23);
    // Ungrouped, each of the ten values would have its own row, and the period holds them all;
    // four rows can only come from the cut.
    form->groupBy = 0;
    form->SetActivePage(TContentPage::History);
    const QString text = FileText(form->historyPageFileA);
    EXPECT_EQ(RowStamps(text).size(), 4) << text.toStdString();
    EXPECT_TRUE(form->StatusLabel->text().contains("cut")) << form->StatusLabel->text().toStdString();
}

TEST_P(HistoryPageTest, ALongPageKeepsItsHeaderInViewAndItsColumnsInLine) {
    const int rows = kHistoryRowsPerPart * 2 + 1;
    // One transaction for all the inserts spares a commit for each value.
    db->BeginTrans();
    for (int minute = 0; minute < rows; ++minute) {
        ASSERT_TRUE(StoreTagValue(db, 1002, EncodeDate(2026, 6, 1) + minute / 1440.0, minute, false, 0));
    }
    db->CommitTrans();
    auto form = StartAtLocation();
    // At a row a minute the day has room for 1440, so this test needs kHistoryRowsPerPart below
    // 720.
    form->startOfPeriod = EncodeDate(2026, 6, 1);
    form->endOfPeriod = EncodeDate(2026, 6, 2);
    form->groupBy = 0;
    form->resize(1100, 600);
    form->show();
    form->SetActivePage(TContentPage::History);
    THistoryPage* page = THistoryPage::Of(*form);
    ASSERT_TRUE(page->View().WaitUntilLoaded(60000));
    const auto number = [&](const char* script) {
        return page->View().RunScript(QString::fromLatin1(script), 60000).toDouble();
    };
    EXPECT_EQ(number("document.querySelectorAll('tr td.TS, tr td.TS_ALARM').length"), rows);
    // The closing 0 gives the script a number as its result.
    number("window.scrollTo(0, 15000); 0");
    // Proves that the page did scroll; otherwise the header at the top in the next check would
    // mean nothing.
    EXPECT_GT(number("window.scrollY"), 1000);
    // The position is relative to the visible area, so 0 means the header stayed at the top edge.
    EXPECT_EQ(number("document.querySelector('div.HISTHEAD').getBoundingClientRect().top"), 0);
    // A value of the last part sits under its column's header.
    EXPECT_NEAR(number("document.querySelectorAll('div.HISTHEAD td.HEADERTAG')[1].getBoundingClientRect().left"),
                number("document.querySelector('div.HISTPART:last-of-type tr').children[2].getBoundingClientRect().left"),
                1);
    Screenshot(*form, "history_page_long.png");
}

QORV_INSTANTIATE_DATABASE_TEST(HistoryPageTest);

}  // namespace
