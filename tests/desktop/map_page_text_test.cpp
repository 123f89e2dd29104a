/*
 * Checks the parts of the Map page that need neither window nor browser. Recent rows are turned
 * into flags on a TAG by ApplyMapRecentValue, MapTagCells turns those flags into cell texts and
 * classes, and MapPageText writes the model with these cells as one HTML page. The remaining tests
 * cover when the poll asks, waits or rebuilds, and how its JSON answer is read. Times are passed
 * in as arguments, so no test depends on the clock.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "desktop/mainwindow/tags/tag_record.h"
#include "desktop/map/browser/map_poll_schedule.h"
#include "desktop/map/browser/map_scripts.h"
#include "desktop/map/page/map_page_text.h"
#include "desktop/map/values/map_tag_state.h"
#include "tests/support/summer_time_zone.h"

namespace {

using qorv::testing::TSummerTimeZone;

// A formatter simple enough to predict: fixed notation with the tag's decimals, so 120 with one
// decimal gives "120.0".
QString PlainValue(const TAG& tag, double value) {
    return QString::number(value, 'f', tag.Decimals);
}

// The limits are nested as 0, 10, 90, 100, so a value such as 95 lies in the warning band and 120
// beyond it in alarm. Tests override single fields after the call.
TAG MakeTag(int id, const QString& name, double x, double y) {
    TAG tag;
    tag.TagID = id;
    tag.TagName = name;
    tag.JPGX = x;
    tag.JPGY = y;
    tag.DispUnit = QStringLiteral("m");
    tag.Decimals = 1;
    tag.LoLoLim = 0;
    tag.LoLim = 10;
    tag.HiLim = 90;
    tag.HiHiLim = 100;
    return tag;
}

// 2026-07-01 12:00:00 (summer time in the test zone).
constexpr TDateTime kNoon = 46204.5;
// TDateTime counts days: the .5 in kNoon is half a day, and a second is 1/86400.
constexpr TDateTime kSecond = 1.0 / 86400;

// Compares the complete page, so the order of the items, the CRLF line ends and the spacing inside
// tags all count. Any change to the writer's output has to be repeated in the expected text.
TEST(MapPageText, WritesEveryKindOfItemWithEscapedNamesAndNumericHandlers) {
    TSummerTimeZone zone;
    TAG alarm = MakeTag(57, QStringLiteral("Level <high>"), 10.9, 20.2);
    // The row holds the value's time, the value, the time of a pending change and its flags. 120
    // is above the limit of 100, which gives the class VALUE_ALARM.
    ApplyMapRecentValue(alarm, TMapRecentRow{kNoon, 120, 0, 0}, kNoon + kSecond);
    TAG stale = MakeTag(58, QStringLiteral("Tom's pump"), 0, 0);
    // One hour. Together with the absent row below, it makes the tag stale, which marks its name
    // and time cells while the value cell keeps its normal class.
    stale.TimeLim = 1.0 / 24;
    ApplyMapRecentValue(stale, std::nullopt, kNoon);
    TAG manual = MakeTag(59, QStringLiteral("Manual"), 300, 40);
    manual.manualEntry = true;
    // An empty unit leaves out the unit cell altogether.
    manual.DispUnit.clear();
    ApplyMapRecentValue(manual, TMapRecentRow{kNoon, 50, 0, 0}, kNoon);

    TMapPageModel model;
    model.width = 1024;
    model.height = 768;
    // The bytes run opposite to CSS order, so 0x123456 is written as #563412.
    model.colour = 0x123456;  // blue 12, green 34, red 56
    // The order is left, top, width, height, as the expected style shows: left 5, top 6, width
    // 700, height 500.
    model.picture = TMapRect{5, 6, 700, 500};
    model.pictureFile = QStringLiteral("/work/qorvLumetraxmap.jpg");
    // The content type picks the element: a picture becomes img, regardless of letter case, a
    // video embed, and HTML an iframe. The space in the third path must come out as %20 in its
    // URL.
    model.assets = {{MapAssetElement(QStringLiteral("Image/PNG")), {1, 2, 30, 40}, QStringLiteral("/work/ass1.png")},
                    {MapAssetElement(QStringLiteral("video/mp4")), {3, 4, 50, 60}, QStringLiteral("/work/ass2.mp4")},
                    {MapAssetElement(QStringLiteral("text/html")), {7, 8, 90, 100}, QStringLiteral("/work/a b.htm")}};
    model.charts = {{90, {400, 10, 320, 200}, QStringLiteral("/work/chart90.jpg")}};
    model.reports = {{3, {400, 300, 300, 200}, QStringLiteral("/work/rep3.htm")}};
    // The model keeps pointers to the tags, so they must stay alive until the page text has been
    // made.
    for (const TAG* tag : {&alarm, &stale, &manual}) {
        model.tags.push_back({tag, MapTagCells(*tag, &PlainValue)});
    }
    // Positions lose their fraction rather than being rounded: 600.7 becomes 600, as 10.9 became
    // 10 for the first tag.
    model.locations = {{102, QStringLiteral("<b>Bob's</b> station"), 600.7, 500.2}};
    // The supervisor right gives names their click handler (2;id). The operator right lets a click
    // on a manual value send 1;id instead of 4;id.
    model.supervisorRight = true;
    model.operatorRight = true;
    model.background = QColor(0xAB, 0xCD, 0xEF);
    model.styleSheetUrl = QStringLiteral("file:///opt/webdata/map.css");

    // The number before the semicolon in each handler is the kind of request and the one after it
    // the id: 2 for a tag's name, 4 for a value, 1 for a manual value and 3 for a location.
    const QString expected = QStringLiteral(
        "<html>\r\n<head>\r\n"
        "<meta http-equiv=\"X-UA-Compatible\" content=\"IE=EDGE\"/>\r\n"
        "<link rel=\"stylesheet\" type=\"text/css\" href=\"file:///opt/webdata/map.css\">\r\n"
        "<style>\r\n"
        "body {margin:0px;padding:0px;border-style:none;background-color:#ABCDEF;overflow:hidden;}\r\n"
        "</style>\r\n</head>\r\n"
        "<body scroll=\"no\" action=\"\">\r\n"
        "<div id=\"MAPDIV\" style=\"position:absolute; left:0px; top:0px; width:1024px; height:768px; "
        "overflow-x:hidden; overflow-y:hidden;background-color:#563412;\">"
        "\r\n<img id=\"MAPIMG\" style=\"position:absolute; left:5px; top:6px; width:700px; height:500px;\" "
        "src=\"file:///work/qorvLumetraxmap.jpg\"/>\r\n"
        "<img frameborder=\"no\" style=\"position:absolute; width:30px; height:40px; left:1px; top:2px;\" "
        "src=\"file:///work/ass1.png\"></img>\r\n"
        "<embed frameborder=\"no\" style=\"position:absolute; width:50px; height:60px; left:3px; top:4px;\" "
        "src=\"file:///work/ass2.mp4\"></embed>\r\n"
        "<iframe frameborder=\"no\" style=\"position:absolute; width:90px; height:100px; left:7px; top:8px;\" "
        "src=\"file:///work/a%20b.htm\"></iframe>\r\n"
        "<iframe id=\"CHART90\" style=\"position:absolute; width:320px; height:200px; left:400px; top:10px; "
        "overflow:hidden;\" marginheight=\"0\" marginwidth=\"0\"  frameborder=\"no\" allowtransparency=\"true\" "
        "src=\"file:///work/chart90.jpg\"></iframe>\r\n"
        "<iframe id=\"REP3\" style=\"position:absolute; width:300px; height:200px; left:400px; top:300px;\" "
        "frameborder=\"no\" allowtransparency=\"true\" src=\"file:///work/rep3.htm\"></iframe>\r\n"
        // In alarm (above the high-high limit), with its unit.
        "<table id=\"TAG57\" class=\"TAG\" cellspacing=\"0px\" cellpadding=\"0px\" style=\"position:absolute; "
        "left:10px; top:20px;\">"
        "<tr><td id=\"TAGNAME57\" colspan=\"2\" class=\"TAGNAME\" NOWRAP=\"yes\"  style=\"cursor:pointer;\" "
        "onclick=\"document.body.setAttribute('action','2;57');\">Level &lt;high&gt;</td></tr>"
        "<tr><td id=\"TAGTIME57\" style=\"width:*\" colspan=\"2\" class=\"TAGTIME\"  NOWRAP=\"yes\" >"
        "1-Jul-2026 12:00:00</td></tr>"
        "<tr><td id=\"TAGVAL57\" class=\"VALUE_ALARM\" onclick=\"document.body.setAttribute('action','4;57');\">"
        "120.0</td><td id=\"TAGUNIT57\" class=\"UNIT\">m</td></tr></table>\r\n"
        // Stale without any value: its cells are empty.
        "<table id=\"TAG58\" class=\"TAG\" cellspacing=\"0px\" cellpadding=\"0px\" style=\"position:absolute; "
        "left:0px; top:0px;\">"
        "<tr><td id=\"TAGNAME58\" colspan=\"2\" class=\"TAGNAME_ALARM\" NOWRAP=\"yes\"  style=\"cursor:pointer;\" "
        "onclick=\"document.body.setAttribute('action','2;58');\">Tom&#39;s pump</td></tr>"
        "<tr><td id=\"TAGTIME58\" style=\"width:*\" colspan=\"2\" class=\"TAGTIME_ALARM\"  NOWRAP=\"yes\" >"
        "&nbsp;</td></tr>"
        "<tr><td id=\"TAGVAL58\" class=\"VALUE\" onclick=\"document.body.setAttribute('action','4;58');\">"
        "&nbsp;</td><td id=\"TAGUNIT58\" class=\"UNIT\">m</td></tr></table>\r\n"
        // Manual entry: the value asks for a new one; no unit.
        "<table id=\"TAG59\" class=\"TAG\" cellspacing=\"0px\" cellpadding=\"0px\" style=\"position:absolute; "
        "left:300px; top:40px;\">"
        "<tr><td id=\"TAGNAME59\" colspan=\"2\" class=\"TAGNAME\" NOWRAP=\"yes\"  style=\"cursor:pointer;\" "
        "onclick=\"document.body.setAttribute('action','2;59');\">Manual</td></tr>"
        "<tr><td id=\"TAGTIME59\" style=\"width:*\" colspan=\"2\" class=\"TAGTIME\"  NOWRAP=\"yes\" >"
        "1-Jul-2026 12:00:00</td></tr>"
        "<tr><td id=\"TAGVAL59\" class=\"VALUE\" onclick=\"document.body.setAttribute('action','1;59');\">"
        "50.0</td></tr></table>\r\n"
        "<table class=\"LOC\" cellspacing=\"0px\" cellpadding=\"0px\" style=\"position:absolute; left:600px; "
        "top:500px;\">\r\n<tr>"
        "<td class=\"LOCNAME\" onclick=\"document.body.setAttribute('action','3;102');\">"
        "&lt;b&gt;Bob&#39;s&lt;/b&gt; station</td></tr></table>\r\n"
        "</div></body></html>\r\n");
    EXPECT_EQ(MapPageText(model), expected);
}

TEST(MapPageText, WithoutALocationTheMapIsAWhite800By600PageWithNothingOnIt) {
    TMapPageModel model;
    model.background = Qt::white;
    const QString text = MapPageText(model);
    EXPECT_TRUE(text.contains(QStringLiteral("width:800px; height:600px; overflow-x:hidden; "
                                             "overflow-y:hidden;background-color:#FFFFFF;\">")));
    // The closing tags follow the opening map div directly, so nothing stands on the map.
    EXPECT_TRUE(text.endsWith(QStringLiteral("\">" "</div></body></html>\r\n")));
    EXPECT_FALSE(text.contains(QStringLiteral("<img")));
}

// Both rights are left unset in the model. The name cell then ends without onclick, and the manual
// value falls back from 1;59 to 4;59.
TEST(MapPageText, WithoutSupervisorRightNamesHaveNoHandlerAndAManualTagIsOnlyShown) {
    TAG manual = MakeTag(59, QStringLiteral("Manual"), 0, 0);
    manual.manualEntry = true;
    TMapPageModel model;
    model.tags.push_back({&manual, MapTagCells(manual, &PlainValue)});
    // Switches the compatibility line from IE=EDGE to IE=IE7.
    model.edgeModeAllowed = false;  // a report drawn with VML groups
    const QString text = MapPageText(model);
    EXPECT_TRUE(text.contains(QStringLiteral("class=\"TAGNAME\" NOWRAP=\"yes\" >Manual")));
    EXPECT_TRUE(text.contains(QStringLiteral("'4;59'")));
    EXPECT_TRUE(text.contains(QStringLiteral("content=\"IE=IE7\"")));
}

// MakeTag gives the tag the unit "m", yet no unit cell may appear once the value is shown through
// a name table.
TEST(MapPageText, AStateNameHasNoUnitBesideIt) {
    TAG state = MakeTag(60, QStringLiteral("Pump"), 0, 0);
    state.TagType = 5;
    state.nameTableID = 3;
    TMapPageModel model;
    model.tags.push_back({&state, MapTagCells(state, &PlainValue)});
    EXPECT_FALSE(MapPageText(model).contains(QStringLiteral("TAGUNIT60")));
}

// Pins the edges of each state. Limits are strict: exactly 10 is still normal and exactly 100 only
// a warning, while 100.5 is an alarm and a warning at once. A pending change counts as overdue
// between 299 and 301 s, and a time limit of 0 means that age is never a reason for stale.
TEST(MapTagState, RecentRowsGiveTheStatesOfTheTagBox) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* what;
        double value;
        TDateTime age;          // of the value
        int flags;              // pending limit changes
        TDateTime changeAge;    // of the pending change
        double timeLimit;       // days
        bool alarm, warning, overdue, stale;
    } cases[] = {
        {"inside the limits", 50, 0, 0, 0, 0, false, false, false, false},
        {"at the low limit", 10, 0, 0, 0, 0, false, false, false, false},
        {"below the low limit", 9.9, 0, 0, 0, 0, false, true, false, false},
        {"above the high limit", 90.1, 0, 0, 0, 0, false, true, false, false},
        {"at the high-high limit", 100, 0, 0, 0, 0, false, true, false, false},
        {"above the high-high limit", 100.5, 0, 0, 0, 0, true, true, false, false},
        {"below the low-low limit", -1, 0, 0, 0, 0, true, true, false, false},
        {"not a number", nan, 0, 0, 0, 0, true, true, false, false},
        {"a change pending 299 s", 50, 0, 1, 299 * kSecond, 0, false, false, false, false},
        {"a change pending 301 s", 50, 0, 1, 301 * kSecond, 0, false, false, true, false},
        {"an old value without a time limit", 50, 10, 0, 0, 0, false, false, false, false},
        {"a value older than its time limit", 50, 0.5, 0, 0, 0.25, false, false, false, true},
        {"a value within its time limit", 50, 0.2, 0, 0, 0.25, false, false, false, false},
    };
    for (const Case& c : cases) {
        TAG tag = MakeTag(1, QStringLiteral("t"), 0, 0);
        tag.TimeLim = c.timeLimit;
        // Ages are turned into points in time before kNoon, which is also passed as the current
        // time. An age of 0.5 days against a limit of 0.25 is stale, 0.2 is not.
        ApplyMapRecentValue(tag, TMapRecentRow{kNoon - c.age, c.value, kNoon - c.changeAge, c.flags}, kNoon);
        EXPECT_EQ(tag.outOfAlarmRange, c.alarm) << c.what;
        EXPECT_EQ(tag.outOfWarningRange, c.warning) << c.what;
        EXPECT_EQ(tag.overdueChange, c.overdue) << c.what;
        EXPECT_EQ(tag.stale, c.stale) << c.what;
    }
}

TEST(MapTagState, AnOverdueChangeMarksOnlyTheNameAndNoRowKeepsTheLastValue) {
    TAG tag = MakeTag(1, QStringLiteral("t"), 0, 0);
    tag.DispFactor = 2;
    tag.DispOffset = 1;
    // The shown value is 10 * 2 + 1 = 21. The change has been pending for 0.01 days, or 864 s,
    // well past the five-minute mark, and flag 8 counts just as flag 1 does in the table above.
    ApplyMapRecentValue(tag, TMapRecentRow{kNoon, 10, kNoon - 0.01, 8}, kNoon);
    EXPECT_EQ(tag.recentValue, 21);
    TMapTagCells cells = MapTagCells(tag, &PlainValue);
    EXPECT_EQ(cells.nameClass, "TAGNAME_ALARM");
    EXPECT_EQ(cells.timeClass, "TAGTIME");
    EXPECT_EQ(cells.valueText, "21.0");
    // The row went away: only the time limit counts, the value stays.
    tag.TimeLim = 1;
    // Stale although the last value carries the time kNoon itself: without a row there is no value
    // time to compare. The overdue mark is left as it was, too.
    ApplyMapRecentValue(tag, std::nullopt, kNoon);
    EXPECT_TRUE(tag.stale);
    EXPECT_EQ(tag.recentValue, 21);
    EXPECT_TRUE(tag.overdueChange);
}

// For an angle, 10 and 370 are the same direction. Compared as 10 it would lie below the limit of
// 300 and raise an alarm; one turn higher it falls between 320 and 390. The turn serves the
// comparison only, so the stored value stays 10.
TEST(MapTagState, AnAngleIsComparedInTheTurnNearestItsRange) {
    TAG tag = MakeTag(1, QStringLiteral("t"), 0, 0);
    tag.TagType = 6;
    tag.MaxRange = 400;
    tag.LoLoLim = 300;
    tag.LoLim = 320;
    tag.HiLim = 390;
    tag.HiHiLim = 400;
    ApplyMapRecentValue(tag, TMapRecentRow{kNoon, 10, 0, 0}, kNoon);  // reads as 370
    EXPECT_FALSE(tag.outOfAlarmRange);
    EXPECT_FALSE(tag.outOfWarningRange);
    EXPECT_EQ(tag.recentValue, 10);
}

// Two clocks matter here: the age of an open question, limited to a minute, and the age of the
// page, limited to an hour.
TEST(MapPollSchedule, RebuildsAfterAMinuteWithoutADocumentAndEveryHour) {
    const TDateTime built = kNoon;
    // The rebuild case is asked at 1 s and looked at after 62 s, so the question is 61 s old.
    // Without an open question, a page that is not ready is asked first, even after 61 s, and an
    // open question less than a minute old waits even when the page is ready.
    struct Case {
        const char* what;
        bool ready;
        TDateTime askedAt;  // 0: no question open
        TDateTime now;
        TMapPollStep step;
    } cases[] = {
        {"a fresh page is asked", false, 0, built + kSecond, TMapPollStep::Ask},
        {"a page not ready for 61 s is still asked first", false, 0, built + 61 * kSecond, TMapPollStep::Ask},
        {"an open question waits", true, built + 10 * kSecond, built + 11 * kSecond, TMapPollStep::Wait},
        {"a question open over a minute rebuilds", false, built + kSecond, built + 62 * kSecond,
         TMapPollStep::Rebuild},
        {"a ready page under an hour old is asked", true, 0, built + 3599 * kSecond, TMapPollStep::Ask},
        {"a ready page over an hour old rebuilds", true, 0, built + 3601 * kSecond, TMapPollStep::Rebuild},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NextMapPollStep(TMapPollState{c.ready, built, c.askedAt}, c.now), c.step) << c.what;
    }
    // This check counts from the build alone and takes no account of any question.
    EXPECT_FALSE(MapPageLoadOverdue(built, built + 59 * kSecond));
    EXPECT_TRUE(MapPageLoadOverdue(built, built + 61 * kSecond));
}

TEST(MapPollAnswer, AnOverlongRequestStaysOverlongSoTheHandlerRefusesIt) {
    // Cut to the handler's limit it would be a shorter, valid request carried out.
    const QString action = QStringLiteral("9;57;") + QString(6000, QLatin1Char('a'));
    const QString json = QStringLiteral("{\"ready\":true,\"action\":\"%1\"}").arg(action);
    const TMapPollAnswer answer = ParseMapPollAnswer(QVariant(json));
    EXPECT_TRUE(answer.ready);
    // The answer may be shortened, but must stay longer than the limit so that it is still
    // recognised as too long.
    EXPECT_GT(answer.action.size(), kMaxMapActionLength);
    EXPECT_LT(answer.action.size(), action.size());
}

}  // namespace
