// The Recent values page: its text from tag records and recent values, the row states,
// and the page in the window on the fixture database, shown by the web engine.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QTreeWidget>

#include "datastore/sql/connection.h"
#include "datastore/values/tag_value_store.h"
#include "desktop/mainwindow/forms/main_form.h"
#include "desktop/mainwindow/tags/tag_record.h"
#include "desktop/pages/recent/recent_page.h"
#include "desktop/pages/recent/recent_page_text.h"
#include "desktop/pages/view/page_text.h"
#include "desktop/pages/view/page_view.h"
#include "tests/desktop/support/page_window_test.h"
#include "tests/support/date_time_parts.h"
#include "tests/support/summer_time_zone.h"

namespace {

using qorv::testing::At;

// Sets the fields these tests need and leaves the rest of TAG as constructed. The target comes
// before the four limits, which run from low-low to high-high. timeLim is in days, so 1 / 24.0 is
// one hour, and 0 means no limit. Name and unit are read as UTF-8, which lets a test write the
// degree sign as two escaped bytes.
TAG Tag(int id, const char* name, const char* unit, int type, int decimals, double minRange, double maxRange,
        double timeLim, double target, double loLo, double lo, double hi, double hiHi) {
    TAG tag;
    tag.TagID = id;
    tag.TagName = QString::fromUtf8(name);
    tag.DispUnit = QString::fromUtf8(unit);
    tag.TagType = type;
    tag.Decimals = decimals;
    tag.MinRange = minRange;
    tag.MaxRange = maxRange;
    tag.TimeLim = timeLim;
    tag.Target = target;
    tag.LoLoLim = loLo;
    tag.LoLim = lo;
    tag.HiLim = hi;
    tag.HiHiLim = hiHi;
    return tag;
}

// Passed to RecentPageText as its number formatter. QString::number writes a decimal point
// whatever the locale, so the expected page does not depend on the machine; with one decimal, 5
// gives 5.0.
QString PlainNumber(const TAG& tag, double value) {
    return QString::number(value, 'f', tag.Decimals);
}

// The title has to come already escaped, since it is joined in as it is. StyleSheetUrl supplies
// the address, so no folder is fixed in the expected text.
QString Head(const QString& title) {
    return QStringLiteral("<!DOCTYPE html>\r\n<html>\r\n<head>\r\n<title>") + title +
           QStringLiteral("</title>\r\n<link rel=\"stylesheet\" type=\"text/css\" href=\"") +
           StyleSheetUrl(QStringLiteral("recentvalues.css")) + QStringLiteral("\">\r\n");
}

TEST(RecentPageText, GoldenPageOfAStaleAPendingAndAnAngleTag) {
    // Times are plain day counts and must not shift with the zone: two hours before noon is 10:00
    // on the day the clocks change, and 100 days back is still 12:00, on 19 December in winter
    // time.
    qorv::testing::TSummerTimeZone zone;
    const TDateTime now = At(2026, 3, 29, 12);  // summer time began at 02:00
    // Level has a gauge and a limit of one hour, Counter an empty unit and no time limit, Wind an
    // angle whose range passes 360, and the last tag no value at all.
    const TAG level = Tag(11, "Level <&>", "m", 1, 1, 0, 10, 1 / 24.0, 5, 1, 2, 8, 9);
    const TAG counter = Tag(12, "Counter", "", 3, 0, 0, 1000, 0, 0, 0, 0, 1000, 1000);
    const TAG wind = Tag(13, "Wind", "\xC2\xB0", 6, 0, 0, 400, 1, 0, 340, 350, 390, 395);
    const TAG silent = Tag(14, "No value yet", "bar", 1, 0, 0, 10, 0, 0, 0, 0, 10, 10);
    // The rows hold pointers to the records above, which therefore have to outlive them.
    std::vector<TRecentRow> rows(4);
    rows[0] = {&level, TRecentValue{now - 2 / 24.0, 9.5, 0}};          // stale, above high-high
    rows[1] = {&counter, TRecentValue{now - 100, 250, kPendingLo}};    // never stale: no time limit
    rows[2] = {&wind, TRecentValue{now - 1 / 1440.0, 10, 0}};          // 10 is compared as 370
    rows[3] = {&silent, std::nullopt};

    // Compared character by character, so gaps between attributes and line ends count too. Level
    // is stale and beyond 9, which marks its tag, value and timestamp cells, yet its HIHILIM cell
    // stays plain. Counter's 250 is within its limits; kPendingLo alone turns its LOLIM cell to
    // LOLIM_ALARM. Level, of type 1, gets a gauge at 9.5 of 10, or 95%, and the other two rows a
    // blank cell. The tag without a value has no row.
    const QString expected =
        Head(QStringLiteral("Plant &lt;North&gt;")) + QStringLiteral("<body>") +
        QStringLiteral("<table cellspacing=\"0px\" cellpadding=\"0px\">"
                       "<tr class=\"TITLE\"><td class=\"TITLE\" colspan=\"10\">Plant &lt;North&gt;</td></tr>\r\n"
                       "<tr><td class=\"HEADERTAG\" id=\"labname\">Tag</td>"
                       "<td class=\"HEADERGAUGE\" id=\"labgauge\">Value</td>"
                       "<td class=\"HEADERTAG\" id=\"labvalue\">&nbsp;</td>"
                       "<td class=\"HEADERTAG\" id=\"labunit\">Unit</td>"
                       "<td class=\"HEADERTAG\" id=\"labts\">Timestamp</td>"
                       "<td class=\"HEADERTAG\" id=\"labtarget\">Target</td>"
                       "<td class=\"HEADERTAG\" id=\"lablolo\">Low-low</td>"
                       "<td class=\"HEADERTAG\" id=\"lablo\">Low limit</td>"
                       "<td class=\"HEADERTAG\" id=\"labhi\">High limit</td>"
                       "<td class=\"HEADERTAG\"id=\"labhihi\">High-high</td></tr>\r\n") +
        QStringLiteral("<tr><td id=\"TAG11\"class=\"TAG_ALARM\">Level &lt;&amp;&gt;</td>"
                       "<td class=\"GAUGE\"><div class=\"GAUGEBODY\"><div id=\"GAUGE11\"class=\"GAUGEERROR\" "
                       "style=\"width:95%\"></div></div></td>"
                       "<td id=\"VALUE11\"class=\"VALUE_ALARM\">9.5</td>"
                       "<td id=\"UNIT11\" class=\"UNIT\">m</td>"
                       "<td id=\"TIMESTAMP11\"class=\"TIMESTAMP_ALARM\">29-Mar-2026 10:00:00</td>"
                       "<td id=\"TARGET11\"class=\"TARGET\">5.0</td>"
                       "<td id=\"LOLOLIM11\"class=\"LOLOLIM\">1.0</td>"
                       "<td id=\"LOLIM11\"class=\"LOLIM\">2.0</td>"
                       "<td id=\"HILIM11\"class=\"HILIM\">8.0</td>"
                       "<td id=\"HIHILIM11\"class=\"HIHILIM\">9.0</td></tr>\r\n") +
        QStringLiteral("<tr><td id=\"TAG12\"class=\"TAG\">Counter</td><td class=\"GAUGE\">&nbsp;</td>"
                       "<td id=\"VALUE12\"class=\"VALUE\">250</td>"
                       "<td id=\"UNIT12\" class=\"UNIT\">&nbsp;</td>"
                       "<td id=\"TIMESTAMP12\"class=\"TIMESTAMP\">19-Dec-2025 12:00:00</td>"
                       "<td id=\"TARGET12\"class=\"TARGET\">0</td>"
                       "<td id=\"LOLOLIM12\"class=\"LOLOLIM\">0</td>"
                       "<td id=\"LOLIM12\"class=\"LOLIM_ALARM\">0</td>"
                       "<td id=\"HILIM12\"class=\"HILIM\">1000</td>"
                       "<td id=\"HIHILIM12\"class=\"HIHILIM\">1000</td></tr>\r\n") +
        QStringLiteral("<tr><td id=\"TAG13\"class=\"TAG\">Wind</td><td class=\"GAUGE\">&nbsp;</td>"
                       "<td id=\"VALUE13\"class=\"VALUE\">10</td>"
                       "<td id=\"UNIT13\" class=\"UNIT\">\u00B0</td>"
                       "<td id=\"TIMESTAMP13\"class=\"TIMESTAMP\">29-Mar-2026 11:59:00</td>"
                       "<td id=\"TARGET13\"class=\"TARGET\">0</td>"
                       "<td id=\"LOLOLIM13\"class=\"LOLOLIM\">340</td>"
                       "<td id=\"LOLIM13\"class=\"LOLIM\">350</td>"
                       "<td id=\"HILIM13\"class=\"HILIM\">390</td>"
                       "<td id=\"HIHILIM13\"class=\"HIHILIM\">395</td></tr>\r\n") +
        QStringLiteral("</table></body>");
    EXPECT_EQ(RecentPageText(QStringLiteral("Plant <North>"), rows, now, &PlainNumber), expected);

    // No visible tag: the head and an empty body, no table.
    EXPECT_EQ(RecentPageText(QStringLiteral("Empty"), {}, now, &PlainNumber),
              Head(QStringLiteral("Empty")) + QStringLiteral("<body></body>"));
}

TEST(RecentPageText, GaugeAndLimitStates) {
    const TDateTime now = At(2026, 6, 1, 12);
    // The limits are 1, 2, 8 and 9 throughout. 2.345 of 0..10 is 23.45 percent and shows as 23; -3
    // and 12 are held to 0 and 100. A reversed range and one of no width give 0. 1.5 passes the
    // low limit but not low-low, so it warns without an error, while -3 does both.
    const struct {
        double minRange, maxRange, value;
        int percent;
        bool warning, error;
    } cases[] = {
        {0, 10, 5, 50, false, false},     {0, 10, 2.345, 23, false, false}, {0, 10, -3, 0, true, true},
        {0, 10, 12, 100, true, true},     {10, 0, 5, 0, false, false},      {5, 5, 5, 0, false, false},
        {0, 10, 1.5, 15, true, false},    {0, 10, 8.5, 85, true, false},
    };
    for (const auto& c : cases) {
        const TAG tag = Tag(1, "t", "", 1, 0, c.minRange, c.maxRange, 0, 0, 1, 2, 8, 9);
        const TRecentState state = RecentStateOf(tag, c.value, now - 1000, now);
        EXPECT_EQ(state.gaugePercent, c.percent) << c.minRange << ".." << c.maxRange << " " << c.value;
        EXPECT_EQ(state.warning, c.warning) << c.value;
        EXPECT_EQ(state.error, c.error) << c.value;
        EXPECT_FALSE(state.stale) << "no time limit, never stale";
    }
    // An angle of a 0..400 range: 10 is 370 against the limits.
    const TAG angle = Tag(2, "a", "", 6, 0, 0, 400, 0, 0, 340, 350, 390, 395);
    // Taken as plain 10 the value would lie below the low-low limit of 340 and be an error; as 370
    // it is between 350 and 390. 40 is outside the limits either way, as 40 or as 400, so the
    // shift does not hide a real alarm.
    EXPECT_FALSE(RecentStateOf(angle, 10, now, now).warning);
    EXPECT_TRUE(RecentStateOf(angle, 40, now, now).error);
}

// The page in the window: rows from the database, the view showing the file.
using RecentPageTest = qorv::testing::PageWindowTest;

TEST_P(RecentPageTest, ThePageShowsTheDatabaseValuesAndFallsBackToFileB) {
    // The literal is split before C because C is a hex digit and would be read as part of the
    // escape in front of it.
    db->Execute("UPDATE PARAMS SET DISPUNIT='\xC2\xB0" "C', DISPFACTOR=1, DISPOFFSET=0");
    db->Execute("UPDATE TAGS SET TAGNAME='Tank <1> & co' WHERE TAGID=1001");
    // Tag 1002 keeps its record and loses just its recent value, the case that must give no row.
    db->Execute("DELETE FROM RECENTVALUES WHERE TAGID=1002");
    auto form = StartAtLocation();
    form->SetActivePage(TContentPage::Recent);
    TRecentPage* page = TRecentPage::Of(*form);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->View().ShownFile(), form->recentPageFileA);
    EXPECT_TRUE(form->TagRefreshTimer.isActive());
    EXPECT_GT(form->nextRefreshAt, Now());

    const QString text = FileText(form->recentPageFileA);
    // Read as raw bytes, since the mark is the three bytes ahead of the markup. The head expected
    // above names no encoding, so the mark is what tells the browser to read UTF-8; without it the
    // two bytes of the degree sign could show as two characters.
    QFile written(form->recentPageFileA);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_TRUE(written.readAll().startsWith("\xEF\xBB\xBF")) << "UTF-8 with its mark";
    EXPECT_TRUE(text.contains("<td id=\"TAG1001\"class=\"TAG\">Tank &lt;1&gt; &amp; co</td>")) << text.toStdString();
    EXPECT_TRUE(text.contains("id=\"TAG1003\""));
    EXPECT_FALSE(text.contains("id=\"TAG1002\"")) << "no recent value, no row";

    // The page loads in the engine's own time, so the scripts have to wait for it; before that the
    // elements may not exist.
    ASSERT_TRUE(page->View().WaitUntilLoaded(60000));
    EXPECT_EQ(page->View().RunScript(QStringLiteral("document.getElementById('UNIT1001').textContent"), 60000)
                  .toString(),
              QString::fromUtf8("\xC2\xB0" "C"));
    // textContent gives the text after the browser has undone the escapes, so the name must come
    // back exactly as it is in the database.
    EXPECT_EQ(page->View().RunScript(QStringLiteral("document.getElementById('TAG1001').textContent"), 60000)
                  .toString(),
              QStringLiteral("Tank <1> & co"));
    Screenshot(*form, "recent_page.png");

    // File A cannot be written (a folder of that name): the page goes to file B.
    QFile::remove(form->recentPageFileA);
    ASSERT_TRUE(QDir().mkpath(form->recentPageFileA));
    page->BuildRecentPage();
    EXPECT_EQ(page->View().ShownFile(), form->recentPageFileB);
    EXPECT_TRUE(FileText(form->recentPageFileB).contains("id=\"TAG1003\""));
    // The view now shows another file, so the wait is needed again.
    ASSERT_TRUE(page->View().WaitUntilLoaded(60000));
    EXPECT_EQ(page->View().RunScript(QStringLiteral("document.getElementById('UNIT1003').textContent"), 60000)
                  .toString(),
              QString::fromUtf8("\xC2\xB0" "C"));
    // rmdir removes a folder only when it is empty, as this one is.
    QDir().rmdir(form->recentPageFileA);
}

TEST_P(RecentPageTest, ATagHiddenFromTheRecentGroupGetsNoRow) {
    // Visible on the map and in the history, not in the Recent values group.
    db->Execute("UPDATE TAGS SET DISPLAYRIGHT=3855 WHERE TAGID=1003");
    auto form = StartAtLocation();
    form->SetActivePage(TContentPage::Recent);
    const QString text = FileText(form->recentPageFileA);
    // Tag 1001 keeps its row, which shows that the page was built and that 1003 alone is missing
    // for its right.
    EXPECT_TRUE(text.contains("id=\"TAG1001\""));
    EXPECT_FALSE(text.contains("id=\"TAG1003\""));
}

TEST_P(RecentPageTest, TheRefreshTimerRebuildsThePageWithNewValues) {
    auto form = StartAtLocation();
    form->SetActivePage(TContentPage::Recent);
    // The value must be absent at first, or finding it later would prove nothing.
    EXPECT_FALSE(FileText(form->recentPageFileA).contains(">77.25<"));
    ASSERT_TRUE(StoreTagValue(db, 1001, Now(), 77.25, false, 0));
    // Not yet due: the page stays as it is.
    form->TagRefreshTimerTimer();
    EXPECT_FALSE(FileText(form->recentPageFileA).contains(">77.25<"));
    // A due time of 0 is long past, so the next call of the handler rebuilds the page; in the call
    // above the due time was still ahead and the file was left alone.
    form->nextRefreshAt = 0;
    form->TagRefreshTimerTimer();
    EXPECT_TRUE(FileText(form->recentPageFileA).contains("<td id=\"VALUE1001\"class=\"VALUE\">77.25</td>"));
    EXPECT_TRUE(form->TagRefreshTimer.isActive());
}

TEST_P(RecentPageTest, TagsThatFailToReadGetNoRowAndTheReasonIsShown) {
    auto form = StartAtLocation();
    // Dropped after the form has opened, so that opening succeeds and the failure falls on the
    // page's own read.
    db->Execute("DROP TABLE RECENTVALUES");
    form->SetActivePage(TContentPage::Recent);
    const QString text = FileText(form->recentPageFileA);
    EXPECT_TRUE(text.contains("id=\"labhihi\"")) << "the table head is written";
    // A row is written whole or not at all: a failed read must not leave an open row before the
    // closing tags.
    EXPECT_FALSE(text.contains("<tr><td id=\"TAG")) << "no row, not even half of one";
    EXPECT_TRUE(text.endsWith("</table></body>"));
    EXPECT_FALSE(ui.messages.isEmpty());
}

QORV_INSTANTIATE_DATABASE_TEST(RecentPageTest);

}  // namespace
