/*
 * Checks how edits of a tag's history reach the database, without any dialog. The fixture stores a
 * short hourly history, a helper builds the request that the edit form would hand over, and the
 * editor applies it to rows read from that history. The tests then compare the measurements, the
 * kept original values and the recent value. Two rules run through them: a record exactly at the
 * end of the range is left alone, and a failing run leaves nothing behind, not even an open
 * transaction.
 */
#include <gtest/gtest.h>

#include "datastore/values/measurement_store.h"
#include "datastore/values/original_values.h"
#include "desktop/datatools/tagdata/tag_data_editor.h"
#include "tests/datastore/store_fixture.h"

// The writes of the tag data dialog on a small history: edit runs, restores, inserted
// values and the rebuild of a calculated tag, each one transaction.
namespace {

using qorv::testing::SameTime;
using qorv::testing::Scalar;
using qorv::testing::StoreTest;
using qorv::testing::TStoredValue;

// Adds the sample history and short helpers for requests and results to the store fixture.
// Expected lists in the tests are in time order and rest on the values from SetUp(), so a change
// there affects nearly all of them.
class TagDataEditorTest : public StoreTest {
protected:
    // Tag 1 holds 1, 2, 3, 4, 5 at 10:00 .. 14:00 (its recent value at 14:00); the
    // range is 10:00 .. 14:00, so the 14:00 record lies at the right marker.
    void SetUp() override {
        StoreTest::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        AddTag({.TagId = 1});
        // The value is the hour minus 9, so 10:00 holds 1 and 14:00 holds 5.
        for (int i = 0; i < 5; ++i) {
            ASSERT_TRUE(SaveMeasurement(db, 1, At(10 + i, 0), i + 1, 0, 1, 0, 0, false, 0));
        }
        db->Execute(QStringLiteral("INSERT INTO CONVERSIONTABLES (CNVTABLEID, CNVTABLENAME, CNVMODE) "
                                   "VALUES (1, 'Linear', 0)"));
        // The table's two points are 10 to 100 and 20 to 200. The history lies below the first
        // point on purpose: 1 to 4 then convert to 100, the value of that point, and are not
        // extrapolated.
        db->Execute(QStringLiteral("INSERT INTO CONVERSIONTABLEITEMS (CNVTABLEID, DEVVALUE, ENGVALUE) "
                                   "VALUES (1, 10, 100)"));
        db->Execute(QStringLiteral("INSERT INTO CONVERSIONTABLEITEMS (CNVTABLEID, DEVVALUE, ENGVALUE) "
                                   "VALUES (1, 20, 200)"));
    }
    // As the form hands them: the end value is the value itself except for the ramp.
    TEditRequest Range(int operation, double value = 0, double endValue = 0) const {
        if (operation != eoAddSlope) {
            endValue = value;
        }
        TEditRequest request;
        request.Operation = operation;
        request.ApplyToAll = true;
        request.Value = value;
        request.EndValue = endValue;
        request.ConversionTableId = 1;
        request.RangeStart = At(10, 0);
        request.RangeEnd = At(14, 0);
        return request;
    }
    // Reads the history anew on each call, so the editor gets the rows as a freshly loaded grid
    // would show them.
    std::vector<TMeasurementRow> Rows(int tagId = 1) {
        std::vector<TMeasurementRow> rows;
        for (const TStoredValue& value : History(tagId)) {
            rows.push_back({value.Time, value.Value});
        }
        return rows;
    }
    std::vector<double> Values(int tagId = 1) {
        std::vector<double> values;
        for (const TStoredValue& value : History(tagId)) {
            values.push_back(value.Value);
        }
        return values;
    }
    int Count(const QString& sql) { return Scalar(db, sql).toInt(); }
    // Runs one edit on tag 1 with a new editor. The index of the current row matters when
    // ApplyToAll is false, and the last constructor argument leaves out the recalculation of
    // dependent tags.
    bool Run(const TEditRequest& request, int current = 0, int decimals = 2) {
        TTagDataEditor editor(db, 1, decimals, false);
        return editor.RunEdit(request, Rows(), current);
    }
};

TEST_P(TagDataEditorTest, EachOperationChangesTheRangeAndKeepsTheOldValues) {
    // The fifth expected value is the untouched 14:00 record. The ramp replaces the values instead
    // of adding to them, and it runs linearly in time: from 0 to 4 over four hours, 11:00 is a
    // quarter of the way and gets 1, whatever was stored there.
    const struct {
        const char* name;
        TEditRequest request;
        std::vector<double> expected;
    } cases[] = {
        {"set", Range(eoSetValue, 7), {7, 7, 7, 7, 5}},
        {"offset", Range(eoAddOffset, 1.5), {2.5, 3.5, 4.5, 5.5, 5}},
        {"multiply", Range(eoMultiply, 2), {2, 4, 6, 8, 5}},
        {"ramp 0 to 0", Range(eoAddSlope, 0, 0), {0, 0, 0, 0, 5}},
        {"ramp 0 to 4", Range(eoAddSlope, 0, 4), {0, 1, 2, 3, 5}},
        {"table below its first point", Range(eoConvertByTable), {100, 100, 100, 100, 5}},
        {"delete", Range(eoDelete), {5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        db->Execute(QStringLiteral("DELETE FROM MEASUREMENTS"));
        // The kept values have to go as well, or those of the previous case would satisfy the
        // counts at the end of the loop.
        db->Execute(QStringLiteral("DELETE FROM ORIGINALVALUES"));
        for (int i = 0; i < 5; ++i) {
            InsertHistory(1, At(10 + i, 0), i + 1);
        }
        ASSERT_TRUE(Run(c.request)) << qPrintable(db->LastError);
        EXPECT_EQ(Values(), c.expected);
        // The four records from the left marker keep their values; the one at the right
        // marker was not touched.
        EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM ORIGINALVALUES WHERE FLAG=0")), 4);
        // The kept values are 1 + 2 + 3 + 4 = 10, so they are those from before the edit.
        EXPECT_EQ(Count(QStringLiteral("SELECT SUM(MEASUREDVALUE) FROM ORIGINALVALUES")), 10);
    }
}

TEST_P(TagDataEditorTest, EditedValuesAreRoundedToTheTagsDecimals) {
    // Halves are rounded upwards, not away from zero. With two decimals 2.125 gives floor(212.5 +
    // 0.5) = 213 and so 2.13, while -2.125 gives floor(-212.5 + 0.5) = -212 and so -2.12.
    const struct {
        double value;
        int decimals;
        double expected;
    } cases[] = {{2.125, 2, 2.13}, {-2.125, 2, -2.12}, {7.5, 0, 8}};
    for (const auto& c : cases) {
        TEditRequest request = Range(eoSetValue, c.value);
        // Only the current row is edited, here row 1, the 11:00 record with the value 2.
        request.ApplyToAll = false;
        ASSERT_TRUE(Run(request, 1, c.decimals));
        EXPECT_DOUBLE_EQ(History(1)[1].Value, c.expected) << c.value;
    }
    // Three edits of the record kept the value before the first.
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM ORIGINALVALUES")), 1);
    EXPECT_EQ(Scalar(db, QStringLiteral("SELECT MEASUREDVALUE FROM ORIGINALVALUES")).toDouble(), 2);
}

TEST_P(TagDataEditorTest, RestoreBringsBackKeptValuesAndRemovesInsertedOnes) {
    // Two runs turn 1 to 4 into 21 to 24. The second must not overwrite the kept values with 11 to
    // 14, or the restore below would stop halfway.
    ASSERT_TRUE(Run(Range(eoAddOffset, 10)));
    ASSERT_TRUE(Run(Range(eoAddOffset, 10)));
    // A measurement an edit inserted.
    InsertHistory(1, At(12, 30), 99);
    // Flag 1 marks a measurement that did not exist before, so restoring it means deleting it.
    // Flag 0 marks a kept old value.
    ASSERT_TRUE(SaveOriginalValue(db, 1, At(12, 30), 99, 1));

    TEditRequest single = Range(eoRestore);
    single.ApplyToAll = false;
    ASSERT_TRUE(Run(single, 1));
    // Only 11:00 went back, from 22 to 2. The inserted 99 is still there because it was not the
    // current row.
    EXPECT_EQ(Values(), (std::vector<double>{21, 2, 23, 99, 24, 5}));

    ASSERT_TRUE(Run(Range(eoRestore)));
    EXPECT_EQ(Values(), (std::vector<double>{1, 2, 3, 4, 5}));
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM ORIGINALVALUES WHERE FLAG=1")), 0);
    // The kept values stay for a later restore.
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM ORIGINALVALUES WHERE FLAG=0")), 4);
}

TEST_P(TagDataEditorTest, AFailingConversionRollsTheWholeRunBack) {
    // Mode 1 takes the conversion from a script, and this script throws at its first call.
    db->Execute(QStringLiteral("INSERT INTO CONVERSIONTABLES (CNVTABLEID, CNVTABLENAME, CNVMODE, CNVSCRIPT) "
                               "VALUES (2, 'Broken', 1, 'throw new Error(\"broken\");')"));
    TEditRequest request = Range(eoConvertByTable);
    request.ConversionTableId = 2;
    TTagDataEditor editor(db, 1, 2, false);
    EXPECT_FALSE(editor.RunEdit(request, Rows(), 0));
    EXPECT_FALSE(editor.ErrorText.isEmpty());
    EXPECT_EQ(Values(), (std::vector<double>{1, 2, 3, 4, 5}));
    // The saved originals belong to the same transaction as the values and have to disappear with
    // them.
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM ORIGINALVALUES")), 0);
    EXPECT_FALSE(db->InTransaction());
}

TEST_P(TagDataEditorTest, TheRecentValueFollowsTheNewestMeasurement) {
    // Deleting the newest measurement moves the recent value to the one before.
    TEditRequest request = Range(eoDelete);
    request.ApplyToAll = false;
    // Moves the end behind the newest record. With the usual end of 14:00 that record, row 4,
    // would lie at the right marker and outside the range.
    request.RangeEnd = At(15, 0);
    ASSERT_TRUE(Run(request, 4));
    auto recent = Recent(1);
    ASSERT_EQ(recent.size(), 1u);
    EXPECT_TRUE(SameTime(recent[0].Time, At(13, 0)));
    EXPECT_EQ(recent[0].Value, 4);

    // An edit of the grid's last record, the newest measurement, moves it too.
    request = Range(eoSetValue, 8);
    request.RangeEnd = At(15, 0);
    ASSERT_TRUE(Run(request));
    recent = Recent(1);
    ASSERT_EQ(recent.size(), 1u);
    EXPECT_EQ(recent[0].Value, 8);
}

TEST_P(TagDataEditorTest, APostAtAnExistingTimeUpdatesThatRow) {
    TTagDataEditor editor(db, 1, 2, false);
    // The list stays five long: posting 9 at 12:00 replaces the 3 and adds no second record for
    // that time.
    ASSERT_TRUE(editor.PostValue(At(12, 0), 9)) << qPrintable(editor.ErrorText);
    EXPECT_EQ(Values(), (std::vector<double>{1, 2, 9, 4, 5}));
    ASSERT_TRUE(editor.PostValue(At(15, 0), 6));
    // 15:00 is later than the whole history, so the posted value also becomes the recent one.
    EXPECT_EQ(Recent(1)[0].Value, 6);
}

TEST_P(TagDataEditorTest, EditsRecalculateTheTagsThatUseIt) {
    // Gives tag 1 a reference count of 1, to match tag 2, which takes it as its input below.
    db->Execute(QStringLiteral("UPDATE TAGS SET INPUTREFCNT=1 WHERE TAGID=1"));
    AddTag({.TagId = 2, .CalcScript = QStringLiteral("return aInputData[0][2] * 10;")});
    SetInputs(2, {1});
    TTagDataEditor editor(db, 1, 2, true);
    ASSERT_TRUE(editor.RunEdit(Range(eoAddOffset, 1), Rows(), 0)) << qPrintable(editor.ErrorText);
    // The script multiplies the input's value by ten: 1 + 1 gives 20, 4 + 1 gives 50. There is no
    // fifth value, because the 14:00 record was not edited and caused no calculation.
    EXPECT_EQ(Values(2), (std::vector<double>{20, 30, 40, 50}));
}

TEST_P(TagDataEditorTest, RebuildCalculatesAtEveryInputTimeOfTheRange) {
    AddTag({.TagId = 2, .CalcScript = QStringLiteral("return aInputData[0][2] * 10;")});
    SetInputs(2, {1});
    // This value lies inside the range but at no input time, so the rebuild must remove it. The
    // next one, at 16:00, lies outside and must survive.
    InsertHistory(2, At(10, 30), -1);
    InsertHistory(2, At(16, 0), -2);
    TCalculationSettings settings;
    settings.Script = QStringLiteral("return aInputData[0][2] * 10;");
    TTagDataEditor editor(db, 2, 2, false);
    ASSERT_TRUE(editor.RebuildHistory(At(10, 0), At(14, 0), settings)) << qPrintable(db->LastError);
    // Calculated from the inputs at 10:00 to 13:00. The input at 14:00 is left out because the end
    // of the range does not belong to it.
    EXPECT_EQ(Values(2), (std::vector<double>{10, 20, 30, 40, -2}));

    // No input values in the range: the range is emptied.
    ASSERT_TRUE(editor.RebuildHistory(At(15, 0), At(17, 0), settings));
    EXPECT_EQ(Values(2), (std::vector<double>{10, 20, 30, 40}));

    // A failing calculation leaves the history as it was.
    settings.Script = QStringLiteral("throw new Error(\"no\");");
    EXPECT_FALSE(editor.RebuildHistory(At(10, 0), At(14, 0), settings));
    EXPECT_EQ(Values(2), (std::vector<double>{10, 20, 30, 40}));
    EXPECT_FALSE(db->InTransaction());
}

QORV_INSTANTIATE_DATABASE_TEST(TagDataEditorTest);

}  // namespace
