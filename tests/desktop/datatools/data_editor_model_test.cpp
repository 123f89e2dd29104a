/*
 * Follows a tag's points from the database into memory, through edits and back. The fixture writes
 * five history rows, Open or OpenDay loads them into a TDataEditorTag, and the edits change values
 * and state bits there until Save writes them in one transaction. Live and FindPoint show the
 * points in memory, Values and Count what is stored, so a test can tell an edit from a saved one.
 * Base lines are tags without a database, filled by hand. The zoom test at the end is plain
 * arithmetic and needs no store.
 */
#include <gtest/gtest.h>

#include <QList>
#include <QPointF>
#include <memory>

#include "datastore/values/measurement_store.h"
#include "desktop/datatools/dataeditor/data_editor_series.h"
#include "desktop/datatools/dataeditor/data_editor_tag.h"
#include "desktop/datatools/dataeditor/zoom_window.h"
#include "datastore/values/original_values.h"
#include "tests/datastore/sql_test_helpers.h"
#include "tests/datastore/store_fixture.h"

// The visual data editor's point model on a small history: loading, the editing
// operations and the save into MEASUREMENTS and ORIGINALVALUES.
namespace {

using qorv::testing::Scalar;
using qorv::testing::StoreTest;
using qorv::testing::TStoredValue;

// Stands in for a chart line: it keeps the last list handed over and counts the calls, so a test
// can tell one bulk replacement from a point by point fill.
class DataEditorCapturedSeries : public TDataEditorSeries {
public:
    void ReplacePoints(const QList<QPointF>& points) override {
        line = points;
        ++fills;
    }
    QList<QPointF> line;
    int fills = 0;
};

class DataEditorModelTest : public StoreTest {
protected:
    // Tag 1 holds 1 .. 5 at 10:00 .. 14:00, its recent value at 14:00.
    void SetUp() override {
        StoreTest::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        AddTag({.TagId = 1});
        for (int i = 0; i < 5; ++i) {
            InsertHistory(1, At(10 + i, 0), i + 1);
        }
        // Must match the newest history row, since one test deletes that row and expects the
        // recent value to move with it.
        InsertRecent(1, At(14, 0), 5);
    }
    // The default of one decimal matters to the expected values: 2.25 is saved as 2.3 and 3.04
    // loads as 3.0. With dependants set, Save also recalculates the tags that use this one as
    // input.
    std::unique_ptr<TDataEditorTag> Open(double start, double end, int decimals = 1, bool dependants = false) {
        return std::make_unique<TDataEditorTag>(db, 1, start, end, 0, 0, 100, 100, decimals, dependants);
    }
    std::unique_ptr<TDataEditorTag> OpenDay(bool dependants = false) {
        return Open(At(0, 0), At(23, 0), 1, dependants);
    }
    // Has no database and starts empty, so its points come from AddIfMissing or AddMeasurement
    // alone. It serves as base line, as merge reference and for lookups.
    static std::unique_ptr<TDataEditorTag> BaseLine() {
        return std::make_unique<TDataEditorTag>(nullptr, 0, 0, 0, 0, 0, 100, 100, 2, false);
    }
    // Reads the stored rows, not the model, so edits show up here after a successful Save.
    std::vector<double> Values(int tagId = 1) {
        std::vector<double> values;
        for (const TStoredValue& value : History(tagId)) {
            values.push_back(value.Value);
        }
        return values;
    }
    // Walks the range with a position kept inside the tag, as NextInRange gets no point to start
    // from; another walk on the same tag must not run in between. Points marked deleted do not
    // appear. The upper bound 1e9 lies far beyond the times used here.
    static std::vector<double> Live(TDataEditorTag& tag) {
        std::vector<double> values;
        for (TDataEditorPoint* p = tag.FirstInRange(0, 1e9); p; p = tag.NextInRange(0, 1e9)) {
            values.push_back(p->Value);
        }
        return values;
    }
    int Count(const QString& sql) { return Scalar(db, sql).toInt(); }
};

TEST_P(DataEditorModelTest, LoadExcludesThePeriodStartAndIncludesItsEnd) {
    auto tag = Open(At(10, 0), At(13, 0));
    ASSERT_TRUE(tag->Loaded);
    // Of 1 to 5, the 1 at exactly 10:00 is outside and the 4 at exactly 13:00 inside, so adjoining
    // periods do not share a point.
    EXPECT_EQ(Live(*tag), (std::vector<double>{2, 3, 4}));
    EXPECT_EQ(tag->FirstTime(), At(11, 0));
    EXPECT_EQ(tag->LastTime(), At(13, 0));
    // The value range starts at the limits and only widens.
    EXPECT_EQ(tag->MinValue, 0);
    EXPECT_EQ(tag->MaxValue, 100);
    tag->SetValue(At(12, 0), 250);
    // Setting the point back to 3 leaves the maximum at 250, although no point has that value any
    // more.
    tag->SetValue(At(12, 0), 3);
    EXPECT_EQ(tag->MaxValue, 250);
}

TEST_P(DataEditorModelTest, AddMeasurementKeepsTheFirstValueOfATime) {
    auto tag = BaseLine();
    tag->AddMeasurement(1, 5);
    // The second call hands back the existing point with its 5 instead of null or a new point.
    EXPECT_EQ(tag->AddMeasurement(1, 7)->Value, 5);
    EXPECT_EQ(tag->Points.size(), 1u);
}

TEST_P(DataEditorModelTest, AnOriginalWithoutMeasurementIsADeletedPoint) {
    // Leaves the measurements at 10:00 and 11:00, so the originals at 12:00 and 13:00 have no row
    // beside them.
    db->Execute(QStringLiteral("DELETE FROM MEASUREMENTS WHERE TIMEOFMEASUREMENT>'2024-03-01 11:30:00'"));
    // The last argument is the FLAG column: 0 keeps the first value of a changed or deleted point,
    // 1 marks a point that an edit inserted.
    ASSERT_TRUE(SaveOriginalValue(db, 1, At(12, 0), 3.04, 0));
    ASSERT_TRUE(SaveOriginalValue(db, 1, At(13, 0), 9, 1));
    ASSERT_TRUE(SaveOriginalValue(db, 1, At(11, 0), 20, 0));
    auto tag = OpenDay();
    ASSERT_TRUE(tag->Loaded);
    TDataEditorPoint* point = tag->FindPoint(At(12, 0));
    ASSERT_NE(point, nullptr);
    EXPECT_TRUE(point->IsDeleted());
    // The value is rounded to the tag's one decimal, while the original keeps what was stored.
    EXPECT_EQ(point->Value, 3.0);
    EXPECT_EQ(point->OriginalValue, 3.04);
    // The data line skips deleted points; the original line skips inserted ones.
    DataEditorCapturedSeries data, originals;
    tag->FillSeries(&data, false);
    tag->FillSeries(&originals, true);
    EXPECT_EQ(data.line, (QList<QPointF>{{At(10, 0), 1}, {At(11, 0), 2}}));
    // 11:00 shows its first value 20 rather than the current 2, the deleted 12:00 is back, and
    // 13:00 is missing because of its flag 1.
    EXPECT_EQ(originals.line, (QList<QPointF>{{At(10, 0), 1}, {At(11, 0), 20}, {At(12, 0), 3.04}}));
    EXPECT_EQ(data.fills, 1);
}

TEST_P(DataEditorModelTest, FindPointOnEmptyListsAndOutsideTheSpan) {
    auto base = BaseLine();
    EXPECT_EQ(base->FindPoint(5), nullptr);
    // The order matters: 2 falls between 1 and 3, and 4 between 3 and 5, which is what clears
    // Sorted.
    for (double time : {3.0, 1.0, 2.0, 5.0, 4.0}) {
        base->AddIfMissing(time, time * 10);
    }
    EXPECT_FALSE(base->Sorted);  // points were added inside the span
    for (double time : {1.0, 2.0, 3.0, 4.0, 5.0}) {
        // The first lookup sorts the list on demand, which is why Sorted is true after this loop.
        ASSERT_NE(base->FindPoint(time), nullptr) << time;
        EXPECT_EQ(base->FindPoint(time)->Value, time * 10);
    }
    EXPECT_TRUE(base->Sorted);
    EXPECT_EQ(base->FindPoint(0.5), nullptr);
    EXPECT_FALSE(base->Sorted);  // a time before the first point
    // A time between two points gives null, not a neighbour.
    EXPECT_EQ(base->FindPoint(2.5), nullptr);
    EXPECT_EQ(base->FindPoint(6), nullptr);
    // The range holds the points 2 and 3. LastInRange starts at 3, PrevInRange steps to 2 and then
    // returns null, as 1 lies outside.
    EXPECT_EQ(base->LastInRange(1.5, 3.5)->Time, 3);
    EXPECT_EQ(base->PrevInRange(1.5, 3.5)->Time, 2);
    EXPECT_EQ(base->PrevInRange(1.5, 3.5), nullptr);
}

TEST_P(DataEditorModelTest, BaseLineDeletesAboveOrBelowAndPullsOntoIt) {
    // Data 1 .. 5 at 10:00 .. 14:00; the base lies flat at 2 from 10:00 to 12:00 (the
    // loaded times) and stops there, so the points after 12:00 stay whatever the mode.
    // The point 2 at 11:00 lies exactly on the base.
    const struct {
        // Mode 1 deletes points above the base (the 3 at 12:00), mode 2 those below it (the 1 at
        // 10:00), and mode 3 moves both onto it. The point on the base survives modes 1 and 2.
        int mode;
        std::vector<double> expected;
    } cases[] = {
        {1, {1, 2, 4, 5}},
        {2, {2, 3, 4, 5}},
        {3, {2, 2, 2, 4, 5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        // Each mode needs a freshly loaded tag, since the edits stay in the model; nothing is
        // saved, so the stored rows remain 1 to 5.
        auto tag = OpenDay();
        auto base = BaseLine();
        // Takes the time from the loaded point rather than from At, so that the base ends on
        // exactly the same double and the point at 12:00 still counts as covered.
        base->AddIfMissing(tag->Points[0]->Time, 2);
        base->AddIfMissing(tag->Points[2]->Time, 2);
        tag->ApplyBaseLine(base.get(), c.mode, tag->Points[0]->Time, At(23, 0));
        EXPECT_TRUE(tag->Modified);
        EXPECT_EQ(Live(*tag), c.expected);
    }
}

TEST_P(DataEditorModelTest, BaseLineModeThreeGivesTheExactInterpolation) {
    auto tag = OpenDay();
    auto base = BaseLine();
    base->AddIfMissing(tag->Points[0]->Time, 0);
    // The base climbs from 0 at 10:00 to 1 at 13:00, so 11:00, one hour of three, must get 1/3.
    base->AddIfMissing(tag->Points[3]->Time, 1);
    tag->ApplyBaseLine(base.get(), 3, tag->Points[0]->Time, At(23, 0));
    // A third, not rounded to the tag's one decimal.
    EXPECT_NEAR(tag->Points[1]->Value, 1.0 / 3, 1e-6);
    EXPECT_TRUE(tag->Points[1]->State & TDataEditorPoint::psChanged);
    // 14:00 lies past the last base point and keeps its value.
    EXPECT_EQ(tag->Points[4]->Value, 5);

    // Without a base point at or before the start nothing changes.
    auto untouched = OpenDay();
    // The base begins at 10:00, after the start of 9:00. Otherwise mode 1 would have deleted the 1
    // at 10:00, which lies above the base value 0.
    untouched->ApplyBaseLine(base.get(), 1, At(9, 0), At(23, 0));
    EXPECT_FALSE(untouched->Modified);
}

TEST_P(DataEditorModelTest, MergeRevivesDeletedPointsAndLeavesLiveOnes) {
    auto reference = BaseLine();
    // Three cases: 11:00 is live and keeps its 2, the deleted 12:00 comes back with the
    // reference's 30, and 12:30 has no point and is inserted with 35.
    reference->AddIfMissing(At(11, 0), 20);
    reference->AddIfMissing(At(12, 0), 30);
    reference->AddIfMissing(At(12, 30), 35);
    auto tag = OpenDay();
    tag->DeletePoint(At(12, 0));
    tag->MergeFrom(reference.get(), At(10, 0), At(23, 0));
    EXPECT_EQ(Live(*tag), (std::vector<double>{1, 2, 30, 35, 4, 5}));
    EXPECT_TRUE(tag->FindPoint(At(12, 30))->IsInserted());
}

TEST_P(DataEditorModelTest, RestoreOriginalsByPointState) {
    ASSERT_TRUE(SaveOriginalValue(db, 1, At(11, 0), 7, 0));  // edited before: stored 2, first 7
    ASSERT_TRUE(SaveOriginalValue(db, 1, At(12, 0), 3, 1));  // inserted by an earlier edit
    auto tag = OpenDay();
    tag->SetValue(At(10, 0), 9);      // changed since loading only
    tag->SetValue(At(15, 0), 6);      // inserted since loading
    // Cleared by hand, so that the check further down proves that RestoreOriginals itself sets it.
    tag->Modified = false;
    tag->RestoreOriginals(At(0, 0), At(23, 0));
    // The point was not stored yet, so it vanishes instead of staying in the list marked as
    // deleted.
    EXPECT_EQ(tag->FindPoint(At(15, 0)), nullptr);
    // The state tells what Save still has to do. 10:00 is back at its stored 1 and needs nothing;
    // 11:00 must be written, as the database still holds 2; the row at 12:00 must go, as an edit
    // had inserted it; 13:00 was not touched.
    const struct {
        int hour;
        double value;
        std::uint32_t state;
    } expected[] = {{10, 1, 0},
                    {11, 7, TDataEditorPoint::psChanged},
                    {12, 3, TDataEditorPoint::psDeleted},
                    {13, 4, 0}};
    for (const auto& e : expected) {
        SCOPED_TRACE(e.hour);
        TDataEditorPoint* point = tag->FindPoint(At(e.hour, 0));
        ASSERT_NE(point, nullptr);
        EXPECT_EQ(point->Value, e.value);
        // Compares the whole state, so a leftover bit fails as well.
        EXPECT_EQ(point->State, e.state);
    }
    EXPECT_TRUE(tag->Modified);
    ASSERT_TRUE(tag->Save());
    EXPECT_EQ(Values(), (std::vector<double>{1, 7, 4, 5}));
    // The flag-1 row of 12:00 goes together with its measurement.
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM ORIGINALVALUES WHERE FLAG=1")), 0);
}

TEST_P(DataEditorModelTest, SaveWritesEditsAndKeepsTheFirstValues) {
    auto tag = OpenDay();
    tag->SetValue(At(11, 0), 2.25);   // rounded to 2.3
    tag->DeletePoint(At(12, 0));
    tag->SetValue(At(15, 0), 6);      // inserted
    tag->SetValue(At(16, 0), 7);      // inserted, then deleted: never written
    tag->DeletePoint(At(16, 0));
    ASSERT_TRUE(tag->Save()) << qPrintable(db->LastError);
    EXPECT_FALSE(tag->Modified);
    EXPECT_EQ(Values(), (std::vector<double>{1, 2.3, 4, 5, 6}));
    // The first values of the changed 11:00 and the deleted 12:00. The single flag-1 row below
    // belongs to 15:00; 16:00 left none.
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM ORIGINALVALUES WHERE FLAG=0")), 2);
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM ORIGINALVALUES WHERE FLAG=1")), 1);
    // A deleted point stays in the list with its state after the save, while a written one returns
    // to state 0.
    EXPECT_EQ(tag->FindPoint(At(12, 0))->State, TDataEditorPoint::psDeleted);
    EXPECT_EQ(tag->FindPoint(At(11, 0))->State, 0u);

    // A second save only deletes the deleted point again.
    InsertHistory(1, At(12, 0), 3);
    // Since the point at 12:00 is still marked as deleted, this save removes the row that was put
    // back there.
    ASSERT_TRUE(tag->Save());
    EXPECT_EQ(Values(), (std::vector<double>{1, 2.3, 4, 5, 6}));

    // Deleting the point an earlier save inserted removes its flag-1 row.
    tag->DeletePoint(At(15, 0));
    ASSERT_TRUE(tag->Save());
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM ORIGINALVALUES WHERE FLAG=1")), 0);
    EXPECT_EQ(Values(), (std::vector<double>{1, 2.3, 4, 5}));
}

TEST_P(DataEditorModelTest, OnlyInsertedThenDeletedPointsSaveWithoutWrites) {
    auto tag = OpenDay();
    tag->SetValue(At(16, 0), 7);
    tag->DeletePoint(At(16, 0));
    ASSERT_TRUE(tag->Save());
    EXPECT_EQ(Values(), (std::vector<double>{1, 2, 3, 4, 5}));
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM ORIGINALVALUES")), 0);
}

TEST_P(DataEditorModelTest, AFailingKeepRollsBackTheSaveAndKeepsTheStates) {
    auto tag = OpenDay();
    tag->SetValue(At(11, 0), 8);
    tag->SetValue(At(13, 0), 9);
    // Without the table the first value of 11:00 cannot be kept, which makes the save fail.
    db->Execute(QStringLiteral("DROP TABLE ORIGINALVALUES"));
    EXPECT_FALSE(tag->Save());
    EXPECT_FALSE(db->InTransaction());
    EXPECT_EQ(Values(), (std::vector<double>{1, 2, 3, 4, 5}));
    EXPECT_TRUE(tag->Modified);
    // The edit must survive the failure so that it can be saved again.
    EXPECT_EQ(tag->FindPoint(At(11, 0))->State, TDataEditorPoint::psChanged);
    // The flag must not claim a row that the rollback removed.
    EXPECT_FALSE(tag->FindPoint(At(11, 0))->HasOriginalRow);
}

TEST_P(DataEditorModelTest, AFailingRecalculationRollsBackEveryWrite) {
    // Marks tag 1 as input of one other tag; together with the inputs set below this makes tag 2
    // its dependant.
    db->Execute(QStringLiteral("UPDATE TAGS SET INPUTREFCNT=1 WHERE TAGID=1"));
    AddTag({.TagId = 2, .CalcScript = QStringLiteral("return aInputData[0][2] * 10;")});
    SetInputs(2, {1});
    auto tag = OpenDay(true);
    tag->SetValue(At(11, 0), 8);
    ASSERT_TRUE(tag->Save()) << qPrintable(db->LastError);
    // The new 8 at 11:00 times 10, so the recalculation ran as part of the save.
    EXPECT_EQ(History(2).back().Value, 80);

    db->Execute(QStringLiteral("UPDATE TAGS SET CALCSCRIPT='throw new Error(\"no\");' WHERE TAGID=2"));
    tag->SetValue(At(10, 0), 6);
    tag->SetValue(At(12, 0), 7);
    EXPECT_FALSE(tag->Save());
    // The 8 comes from the first save; 6 and 7 were undone with the failed one.
    EXPECT_EQ(Values(), (std::vector<double>{1, 8, 3, 4, 5}));
    // The first value of 11:00 from the successful save; those of 10:00 and 12:00 were rolled
    // back.
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM ORIGINALVALUES")), 1);
    EXPECT_TRUE(tag->Modified);
    EXPECT_TRUE(tag->FindPoint(At(10, 0))->IsDirty());
}

TEST_P(DataEditorModelTest, DeletingTheNewestPointMovesTheRecentValueBack) {
    auto tag = OpenDay();
    tag->DeletePoint(At(14, 0));
    ASSERT_TRUE(tag->Save()) << qPrintable(db->LastError);
    ASSERT_EQ(Recent(1).size(), 1u);
    // The recent value was 5 at 14:00 and falls back to the newest remaining row, 4 at 13:00.
    EXPECT_EQ(Recent(1)[0].Value, 4);
    EXPECT_TRUE(qorv::testing::SameTime(Recent(1)[0].Time, At(13, 0)));
}

QORV_INSTANTIATE_DATABASE_TEST(DataEditorModelTest);

// The zoom windows of the editor's axes.
TEST(DataEditorZoomWindow, ZoomSteps) {
    TZoomWindow time;
    time.Reset(0, 100);
    time.SetPosition(30);
    EXPECT_EQ(time.Position, 30);  // clamped to the maximum of 100 ...
    time.SetPosition(500);
    EXPECT_EQ(time.Position, 100);
    time.SetPosition(-5);
    EXPECT_EQ(time.Position, 0);  // ... and to 0

    // The time axis keeps its left edge.
    time.SetPosition(30);
    time.ZoomIn(false);
    // Zooming in doubles position and maximum alike, so 30 of 100 becomes 60 of 200. The left edge
    // stays at 30 and the visible width halves to 50.
    EXPECT_EQ(time.Position, 60);
    EXPECT_EQ(time.Maximum, 200);
    EXPECT_DOUBLE_EQ(time.VisibleFromLow(), 30);
    EXPECT_DOUBLE_EQ(time.VisibleToLow(), 80);
    // Out from the first level: the whole range.
    time.ZoomOut(false);
    EXPECT_EQ(time.Position, 0);
    EXPECT_DOUBLE_EQ(time.VisibleToLow(), 100);
    EXPECT_FALSE(time.CanZoomOut());

    // Twelve steps at most; out from a deeper level halves the position.
    int steps = 0;
    while (time.CanZoomIn()) {
        time.ZoomIn(false);
        ++steps;
    }
    EXPECT_EQ(steps, 12);
    // 100 doubled twelve times.
    EXPECT_EQ(time.Maximum, 409600);
    time.SetPosition(1001);
    time.ZoomOut(false);
    EXPECT_EQ(time.Maximum, 204800);
    // Half of 1001, rounded down to a whole position.
    EXPECT_EQ(time.Position, 500);

    // The value axis keeps its bottom edge, in and out.
    TZoomWindow value;
    value.Reset(-50, 50);
    value.SetPosition(20);
    const double bottom = value.VisibleFromHigh();
    value.ZoomIn(true);
    // Twice 20 plus 100. The next step gives twice 140 plus 100, which is 380, and zooming out
    // reverses it: 380 less 100, halved, is 140. Doubling alone, as on the time axis, would not
    // hold the bottom edge.
    EXPECT_EQ(value.Position, 140);
    EXPECT_DOUBLE_EQ(value.VisibleFromHigh(), bottom);
    value.ZoomIn(true);
    EXPECT_EQ(value.Position, 380);
    value.ZoomOut(true);
    EXPECT_EQ(value.Position, 140);
    EXPECT_DOUBLE_EQ(value.VisibleFromHigh(), bottom);
    // Only negative values: the window still ends at the highest.
    value.Reset(-30, -10);
    // Reset also drops the earlier zoom level and position, so the window covers the full new
    // range, and the upper end is not pulled up to 0.
    EXPECT_DOUBLE_EQ(value.VisibleToHigh(), -10);
    EXPECT_DOUBLE_EQ(value.VisibleFromHigh(), -30);
}

}  // namespace
