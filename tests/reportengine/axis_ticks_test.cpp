// Round ticks of axes that scale themselves.
#include <gtest/gtest.h>

#include <QtCharts/QDateTimeAxis>
#include <QtCharts/QValueAxis>

#include "reportengine/charts/axis_ticks.h"
#include "tests/support/summer_time_zone.h"

namespace {

// Times are in milliseconds, as Qt counts them since the epoch.
constexpr double kMinute = 60000;
constexpr double kHour = 60 * kMinute;
constexpr double kDay = 24 * kHour;

void ExpectTicks(const TAxisTicks& got, const TAxisTicks& expected, const std::string& label) {
    // The tolerance follows the step, because the cases run from steps of 0.0005 to steps of days:
    // for a step of 2 hours it is 0.0072 ms.
    const double tolerance = expected.Step * 1e-9;
    EXPECT_NEAR(got.Minimum, expected.Minimum, tolerance) << label;
    EXPECT_NEAR(got.Maximum, expected.Maximum, tolerance) << label;
    EXPECT_NEAR(got.Step, expected.Step, tolerance) << label;
    EXPECT_EQ(got.Count, expected.Count) << label;
}

TEST(AxisTicksTest, ValueTicksFallOnOneTwoFiveSteps) {
    // The limits move outwards to multiples of the step, and Count includes both ends: 0.35 to
    // 2.67 with step 0.5 becomes 0 to 3, which is 3 / 0.5 + 1 = 7 ticks. Limits already on a
    // multiple stay, as 1001 and 1009 do with step 1.
    const struct {
        double low, high;
        TAxisTicks ticks;
        const char* format;
    } cases[] = {
        {0.35, 2.67, {0, 3, 0.5, 7}, "%.1f"},
        {0, 100, {0, 100, 20, 6}, "%.0f"},
        {-3.2, 7.9, {-4, 8, 2, 7}, "%.0f"},
        {5, 5, {4, 6, 0.5, 5}, "%.1f"},  // an empty range is widened by one each way
        {1001, 1009, {1001, 1009, 1, 9}, "%.0f"},
        {0.001, 0.0042, {0.001, 0.0045, 0.0005, 8}, "%.4f"},
        {-250, -10, {-250, 0, 50, 6}, "%.0f"},
    };
    for (const auto& c : cases) {
        const std::string label = std::to_string(c.low) + ".." + std::to_string(c.high);
        const TAxisTicks ticks = ChooseValueTicks(c.low, c.high);
        ExpectTicks(ticks, c.ticks, label);
        // The step alone decides the decimals: 0.5 needs one, 0.0005 needs four, 20 needs none.
        EXPECT_EQ(ValueLabelFormat(ticks.Step), c.format) << label;
    }
}

TEST(AxisTicksTest, TimeTicksFallOnWholeUnits) {
    // Some day far from the epoch, as chart times are.
    const double day = 20000 * kDay;
    // The tick limit drives the choice of step. For 31 days a step of 5 days would need 8 ticks,
    // one over the default of 7, so the step is 6 days and the axis ends at day 36. Ranges of days
    // start at the first day of the data.
    const struct {
        double low, high;
        TAxisTicks ticks;
        const char* format;
        int maxTicks = 7;
    } cases[] = {
        {day, day + 8 * kHour + 35 * kMinute, {day, day + 10 * kHour, 2 * kHour, 6}, "hh:mm"},
        {day, day + 30 * kHour, {day, day + 30 * kHour, 6 * kHour, 6}, "d-MMM hh:mm"},
        {day + 607 * kMinute, day + 641 * kMinute, {day + 600 * kMinute, day + 650 * kMinute, 10 * kMinute, 6},
         "hh:mm"},
        {day + 5 * kHour, day + 5 * kHour, {day + 4 * kHour, day + 6 * kHour, 30 * kMinute, 5}, "hh:mm"},
        {day + 3 * kHour, day + 7 * kDay, {day, day + 8 * kDay, 2 * kDay, 5}, "d-MMM"},
        {day, day + 31 * kDay, {day, day + 36 * kDay, 6 * kDay, 7}, "d-MMM"},
        // Eight days of data, 11 to 18 December, in a small picture: the axis runs 11 to
        // 19, as in a large one, not from a multiple of a round number of days.
        {day + 3 * kHour, day + 7 * kDay + 23 * kHour, {day, day + 8 * kDay, 4 * kDay, 3}, "d-MMM", 3},
        {day + 3 * kHour, day + 7 * kDay + 23 * kHour, {day, day + 8 * kDay, 8 * kDay, 2}, "d-MMM", 2},
        {day + 1 * kDay, day + 3 * kDay, {day + 1 * kDay, day + 3 * kDay, kDay, 3}, "d-MMM", 3},
    };
    for (const auto& c : cases) {
        const std::string label = std::to_string((c.high - c.low) / kHour) + " h";
        const TAxisTicks ticks = ChooseTimeTicks(c.low, c.high, c.maxTicks);
        ExpectTicks(ticks, c.ticks, label);
        // The format depends on the span as well as the step: 2-hour steps over 10 hours show the
        // clock alone, 6-hour steps over 30 hours need the date too.
        EXPECT_EQ(TimeLabelFormat(ticks.Step, ticks.Maximum - ticks.Minimum), c.format) << label;
    }
}

TEST(AxisTicksTest, TimeAxisTicksOnTheLocalClockAcrossTheSpringChange) {
    // Declared first, so that the local times built below belong to this zone.
    const qorv::testing::TSummerTimeZone zone;
    QDateTimeAxis axis;
    // 22:13 to 09:40 on the clock, across the hour that does not exist.
    SetRoundTicks(axis, QDateTime(QDate(2026, 3, 28), QTime(22, 13)), QDateTime(QDate(2026, 3, 29), QTime(9, 40)),
                  false);
    EXPECT_EQ(axis.min(), QDateTime(QDate(2026, 3, 28), QTime(22, 0)));
    EXPECT_EQ(axis.max(), QDateTime(QDate(2026, 3, 29), QTime(10, 0)));
    // From 22:00 to 10:00 the clock shows 12 hours, giving 12 / 2 + 1 = 7 ticks, although just 11
    // hours pass.
    EXPECT_EQ(axis.tickCount(), 7);
    EXPECT_EQ(axis.format(), "hh:mm");

    QValueAxis values;
    SetRoundTicks(values, 1.12, 8.35);
    EXPECT_EQ(values.min(), 1);
    EXPECT_EQ(values.max(), 9);
    EXPECT_EQ(values.tickCount(), 9);
    EXPECT_EQ(values.labelFormat(), "%.0f");
}

}  // namespace
