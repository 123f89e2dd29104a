#include <gtest/gtest.h>

#include "datastore/values/calculated_tags.h"
#include "datastore/values/measurement_store.h"
#include "datastore/values/original_values.h"
#include "tests/datastore/store_fixture.h"

// What the data editors share: the rounding of edited values, the test for a
// calculated tag, and the recent value put back onto the history after an edit.
namespace {

using qorv::testing::SameTime;
using qorv::testing::StoreTest;

TEST(EditedValueRounding, HalvesGoUpAtTheTagsDecimals) {
    const struct {
        double value;
        int decimals;
        double expected;
    } cases[] = {{2.125, 2, 2.13}, {-2.125, 2, -2.12}, {7.5, 0, 8}, {-7.5, 0, -7}, {1.23449, 3, 1.234},
                 {1.2, -1, 1}};
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(RoundEditedValue(c.value, c.decimals), c.expected) << c.value << " " << c.decimals;
    }
}

TEST(CalculationScriptPresence, TwoCharactersOnceTrimmedMakeACalculatedTag) {
    EXPECT_FALSE(HasCalculationScript(QString()));
    EXPECT_FALSE(HasCalculationScript(QStringLiteral("x")));
    EXPECT_FALSE(HasCalculationScript(QStringLiteral("  x \r\n")));
    EXPECT_TRUE(HasCalculationScript(QStringLiteral(" x1 ")));
}

class RecentFromHistoryTest : public StoreTest {};

TEST_P(RecentFromHistoryTest, TheRecentValueFollowsTheNewestRowOrGoes) {
    AddTag({.TagId = 1});
    ASSERT_TRUE(SaveMeasurement(db, 1, At(10, 0), 1, 0, 1, 0, 0, false, 0));
    ASSERT_TRUE(SaveMeasurement(db, 1, At(11, 0), 2, 0, 1, 0, 0, false, 0));
    db->Execute(QStringLiteral("DELETE FROM MEASUREMENTS WHERE TAGID=1 AND MEASUREDVALUE=2"));

    ASSERT_TRUE(RecentValueFromHistory(db, 1)) << qPrintable(db->LastError);
    auto recent = Recent(1);
    ASSERT_EQ(recent.size(), 1u);
    EXPECT_TRUE(SameTime(recent[0].Time, At(10, 0)));
    EXPECT_EQ(recent[0].Value, 1);

    // The connection no longer holds the old recent time: a value between the two
    // becomes the recent value.
    ASSERT_TRUE(SaveMeasurement(db, 1, At(10, 30), 3, 0, 1, 0, 0, false, 0));
    recent = Recent(1);
    ASSERT_EQ(recent.size(), 1u);
    EXPECT_EQ(recent[0].Value, 3);

    db->Execute(QStringLiteral("DELETE FROM MEASUREMENTS WHERE TAGID=1"));
    ASSERT_TRUE(RecentValueFromHistory(db, 1)) << qPrintable(db->LastError);
    EXPECT_TRUE(Recent(1).empty());
    // A tag without a recent row gets one from its history.
    InsertHistory(1, At(9, 0), 4);
    ASSERT_TRUE(RecentValueFromHistory(db, 1));
    recent = Recent(1);
    ASSERT_EQ(recent.size(), 1u);
    EXPECT_EQ(recent[0].Value, 4);
}

QORV_INSTANTIATE_DATABASE_TEST(RecentFromHistoryTest);

}  // namespace
