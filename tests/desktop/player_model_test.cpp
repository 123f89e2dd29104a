/*
 * Drives the player's viewport model by hand: a test sets the period and a window's state, presses
 * the play controls and calls Tick itself, then reads speed, label, start, scroll position and
 * enabled flags back. Both windows live in one viewport, each with its own state, while they share
 * the period and the width. The period has to be set before SetViewport, because that call clamps
 * the starts into it.
 */
#include <gtest/gtest.h>

#include "desktop/player/player_viewport.h"

namespace {

constexpr TDateTime kStart = 46000;  // a day number; the model works on plain day counts
constexpr TDateTime kEnd = kStart + 10;
constexpr TPlayerWindow kTop = TPlayerWindow::Top;
constexpr TPlayerWindow kBottom = TPlayerWindow::Bottom;

// A viewport over a ten-day period, both windows in use, one day wide.
TPlayerViewport TenDays(TDateTime topStart = kStart, int count = 1, int unit = 2) {
    TPlayerViewport viewport;
    viewport.SetPeriod(kStart, kEnd);
    viewport.State(kTop).inUse = viewport.State(kBottom).inUse = true;
    viewport.State(kTop).start = topStart;
    // Called last, since SetViewport clamps the starts against the period and pauses both windows.
    viewport.SetViewport(count, unit);
    return viewport;
}

TEST(PlayerModel, FastForwardDoublesUpToSixteenThenStartsAgain) {
    TPlayerViewport viewport = TenDays();
    QList<int> speeds;
    QStringList labels;
    // Five presses, one more than there are speeds, so that the last shows the return to 2 instead
    // of 32 or a stop.
    for (int i = 0; i < 5; ++i) {
        viewport.FastForward(kTop);
        EXPECT_TRUE(viewport.State(kTop).timerOn);
        speeds << viewport.State(kTop).speed;
        viewport.Tick(kTop);
        labels << viewport.State(kTop).speedText;
    }
    EXPECT_EQ(speeds, QList<int>({2, 4, 8, 16, 2}));
    EXPECT_EQ(labels[3], "16x forward");
    EXPECT_EQ(viewport.State(kBottom).speedText, "Paused");  // the other window is left alone
}

TEST(PlayerModel, BackThenFastBackGivesMinusOneThenMinusTwo) {
    TPlayerViewport viewport = TenDays(kStart + 5);
    viewport.Backward(kTop);
    EXPECT_EQ(viewport.State(kTop).speed, -1);
    viewport.FastBackward(kTop);
    EXPECT_EQ(viewport.State(kTop).speed, -2);
    viewport.Tick(kTop);
    EXPECT_EQ(viewport.State(kTop).speedText, "2x backward");
    // At a width of one day each unit of speed moves the start by 0.01 day a tick, so one tick at
    // -2 takes off 0.02.
    EXPECT_DOUBLE_EQ(viewport.State(kTop).start, kStart + 5 - 0.02);
    EXPECT_TRUE(viewport.State(kTop).stopEnabled);
    EXPECT_FALSE(viewport.State(kTop).scrollEnabled);
    // The doubling goes on from the -2 reached above; after -16 it starts again at -2, not at the
    // single speed -1.
    for (int expected : {-4, -8, -16, -2}) {
        viewport.FastBackward(kTop);
        EXPECT_EQ(viewport.State(kTop).speed, expected);
    }
    viewport.Stop(kTop);
    EXPECT_EQ(viewport.State(kTop).speedText, "Paused");
    EXPECT_FALSE(viewport.State(kTop).timerOn);
}

TEST(PlayerModel, PlayLimitsStopAtThePeriodStartAndEnd) {
    TPlayerViewport viewport = TenDays(kStart + 0.015);
    viewport.Backward(kTop);
    // From 0.015 day in, the first tick leaves 0.005 and the second would pass the start, so the
    // start becomes exactly kStart and play stops. The count of 10 keeps a play that does not stop
    // from hanging the test.
    for (int i = 0; i < 10 && viewport.State(kTop).speed != 0; ++i) {
        viewport.Tick(kTop);
    }
    EXPECT_EQ(viewport.State(kTop).start, kStart);
    EXPECT_EQ(viewport.State(kTop).speedText, "Paused");
    EXPECT_FALSE(viewport.State(kTop).timerOn);
    EXPECT_FALSE(viewport.State(kTop).backEnabled);
    EXPECT_EQ(viewport.State(kTop).scrollPosition, 0);

    // Forward play runs on past the last full window until the left edge meets the end.
    viewport.State(kTop).start = kEnd - 1.5;
    viewport.FastForward(kTop);
    // At speed 2 the 1.5 days take about 75 ticks of 0.02 day, well within the 200 allowed.
    for (int i = 0; i < 200 && viewport.State(kTop).speed != 0; ++i) {
        viewport.Tick(kTop);
    }
    EXPECT_EQ(viewport.State(kTop).start, kEnd);
    EXPECT_EQ(viewport.State(kTop).speedText, "Paused");
    EXPECT_FALSE(viewport.State(kTop).forwardEnabled);
    EXPECT_EQ(viewport.State(kTop).scrollPosition, TPlayerViewport::kScrollMax);
    EXPECT_EQ(viewport.State(kTop).axisMin, kEnd);
    EXPECT_EQ(viewport.State(kTop).axisMax, kEnd + 1);
}

TEST(PlayerModel, SetViewportPausesAndClampsBothWindowsIntoThePeriod) {
    TPlayerViewport viewport;
    viewport.SetPeriod(kStart, kEnd);
    viewport.State(kTop).start = kStart - 3;
    viewport.State(kTop).speed = 4;
    viewport.State(kBottom).start = kEnd;
    viewport.SetViewport(2, 2);
    EXPECT_EQ(viewport.State(kTop).start, kStart);
    EXPECT_EQ(viewport.State(kTop).speed, 0);
    EXPECT_EQ(viewport.State(kBottom).start, kEnd - 2);
    // A period shorter than the window leaves the start before the period.
    viewport.SetViewport(20, 2);
    // The limit at the end wins over the one at the start: kEnd - 20 is kStart - 10, and it is not
    // raised to kStart.
    EXPECT_EQ(viewport.State(kTop).start, kEnd - 20);
}

TEST(PlayerModel, ScrollBarMapsPositionsToTimesAndBack) {
    TPlayerViewport viewport = TenDays();
    viewport.Scroll(kTop, 2500);
    // Over ten days a thousand positions make one day, so 2500 is 2.5 days; the axis ends one
    // window width later, at 3.5.
    EXPECT_DOUBLE_EQ(viewport.State(kTop).start, kStart + 2.5);
    EXPECT_EQ(viewport.State(kTop).scrollPosition, 2500);
    EXPECT_DOUBLE_EQ(viewport.State(kTop).axisMax, kStart + 3.5);

    // A period of no length leaves the position and the axis as they were.
    viewport.SetPeriod(kStart, kStart);
    viewport.Step(kTop);
    EXPECT_EQ(viewport.State(kTop).scrollPosition, 2500);
    EXPECT_DOUBLE_EQ(viewport.State(kTop).axisMax, kStart + 3.5);
}

TEST(PlayerModel, LabelFormatsFollowTheWidth) {
    const struct {
        int count, unit;
        const char *top, *bottom, *qtTop;
    } cases[] = {
        {5, 0, "d-mmm hh:nn:ss", "hh:nn:ss d-mmm", "d-MMM hh:mm:ss"},
        {3, 1, "d-mmm hh:nn", "hh:nn d-mmm", "d-MMM hh:mm"},
        {3, 2, "d-mmm h'h'", "h'h' d-mmm", "d-MMM h'h'"},
        {15, 2, "yyyy d-mmm", "d-mmm yyyy", "yyyy d-MMM"},
    };
    for (const auto& c : cases) {
        TPlayerViewport viewport = TenDays(kStart, c.count, c.unit);
        EXPECT_EQ(viewport.TopFormat(), c.top) << c.count << " " << c.unit;
        EXPECT_EQ(viewport.BottomFormat(), c.bottom) << c.count << " " << c.unit;
        // Minutes are nn in the model's formats but mm for Qt, and the month mmm becomes MMM; text
        // in single quotes, such as 'h', must pass unchanged.
        EXPECT_EQ(TPlayerViewport::QtDateFormat(viewport.TopFormat()), c.qtTop);
    }
}

TEST(PlayerModel, OnlyBottomListsGiveTheBottomWindowTheWholeHeight) {
    const bool bottomOnly[4] = {false, false, true, true};
    // Entries 0 and 1 belong to the top window, 2 and 3 to the bottom one.
    const TPlayerLayout layout = PlayerLayout(bottomOnly);
    EXPECT_FALSE(layout.topTimeAxis);
    EXPECT_TRUE(layout.bottomTimeAxis);
    EXPECT_EQ(layout.bottomStartPercent, 0);
    EXPECT_FALSE(layout.gridShown[3]);  // the left axis of the window draws the grid
    EXPECT_TRUE(layout.gridShown[1]);

    TPlayerViewport viewport;
    viewport.SetPeriod(kStart, kEnd);
    viewport.State(kTop).inUse = layout.topTimeAxis;
    viewport.State(kBottom).inUse = layout.bottomTimeAxis;
    // Day 4 of 10 leaves room on both sides, so the controls of the top window are off because it
    // is not in use, not because it stands at a limit.
    viewport.State(kTop).start = viewport.State(kBottom).start = kStart + 4;
    viewport.SetViewport(1, 2);
    const TPlayerWindowState& top = viewport.State(kTop);
    EXPECT_FALSE(top.scrollEnabled || top.backEnabled || top.stopEnabled || top.forwardEnabled);
    const TPlayerWindowState& bottom = viewport.State(kBottom);
    EXPECT_TRUE(bottom.scrollEnabled && bottom.backEnabled && bottom.forwardEnabled);

    const bool both[4] = {true, false, false, true};
    EXPECT_EQ(PlayerLayout(both).topEndPercent, 47);
    EXPECT_EQ(PlayerLayout(both).bottomStartPercent, 53);
    const bool topOnly[4] = {false, true, false, false};
    EXPECT_EQ(PlayerLayout(topOnly).topEndPercent, 100);
    EXPECT_FALSE(PlayerLayout(topOnly).bottomTimeAxis);
}

}  // namespace
