/*
 * Checks how calculated tags get their values, from the window arithmetic and the text helpers up
 * to whole stores in a database. The plain tests call the functions directly. The
 * CalculatedTagsTest cases create tags, link them with SetInputs, fill the history with
 * InsertHistory, which calculates nothing, and then mostly call StoreTagValue, which runs the
 * scripts of the tags that depend on the stored one. A script reads its inputs from aInputData,
 * and History and Recent show what it stored. Tags and links must exist before the store that is
 * to trigger them, and an input's InputRefCount must count its dependants.
 */
#include <gtest/gtest.h>

#include <QSqlQuery>
#include <cmath>

#include "datastore/values/calculated_tags.h"
#include "datastore/sql/sqlite_functions.h"
#include "datastore/values/tag_value_store.h"
#include "datastore/common/utilities.h"
#include "datastore/values/value_batch.h"
#include "tests/datastore/store_fixture.h"

namespace {

using qorv::testing::SameTime;
using qorv::testing::StoreTest;
using qorv::testing::TTagRow;

// Times are counted in days, so an hour is 1/24 and a minute 1/1440 of the unit.
constexpr double kHour = 1.0 / 24;
constexpr double kMinute = 1.0 / 1440;

// Midnight of one fixed day. The tests add hours to it, so that no result depends on when they
// run.
TDateTime Day() {
    return EncodeDate(2024, 3, 1);
}

TEST(CalculationWindowTest, PeriodGridAndWindowsOfEachCalcMode) {
    // 10:30 lies exactly between two grid times of the one-hour period: modes 1 and 3 go down to
    // 10:00, while mode 2 takes the nearest one and rounds the half up to 11:00.
    const TDateTime t = Day() + 10.5 * kHour;  // 10:30
    struct {
        int calcMode;
        double window, shift;
        double time, start, end;  // hours of the day
    } cases[] = {
        {3, kHour, 0, 10, 9, 10},   // right-aligned: the period that just ended
        {1, kHour, 0, 10, 10, 11},  // the period grid
        {1, kHour, 15 * kMinute, 10, 10.25, 11.25},
        {1, kHour, -15 * kMinute, 10, 9.75, 10.75},
        {2, kHour, 0, 11, 10.5, 11.5},   // centred on the nearest grid time
        {0, kHour, 0, 10.5, 9.5, 10.5},  // rolling window before the value (+1 ms)
        {4, kHour, 0, 10.5, 9.5, 10.5},
        {3, 0, 0, 10.5, 10.5, 10.5},  // no window
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "CALCMODE " << c.calcMode << " window " << c.window << " shift " << c.shift);
        const TCalcWindow window = WindowOfInputTime(t, c.calcMode, c.window, c.shift);
        // Modes 0 and 4 move both ends by one millisecond (a day has 86400000), so the window here
        // runs from 09:30:00.001 to 10:30:00.001 and keeps its length. The result time itself
        // isn't moved.
        const double ms = c.calcMode == 0 || c.calcMode == 4 ? 1.0 / 86400000 : 0;
        EXPECT_TRUE(SameTime(window.Time, Day() + c.time * kHour));
        EXPECT_TRUE(SameTime(window.Start, Day() + c.start * kHour + ms));
        EXPECT_TRUE(SameTime(window.End, Day() + c.end * kHour + ms));
    }
    // A stored time keeps its place; its window follows the mode.
    const TCalcWindow stored = WindowOfStoredTime(t, 1, kHour, 15 * kMinute);
    // WindowOfInputTime would move 10:30 to the grid time 10:00. A time that is already stored
    // must not move, or a recalculation would write a second row beside the old one.
    EXPECT_TRUE(SameTime(stored.Time, t));
    EXPECT_TRUE(SameTime(stored.Start, t + 15 * kMinute));
    // 75 minutes are the shift of 15 plus the window of 60: the window runs from 10:45 to 11:45.
    EXPECT_TRUE(SameTime(stored.End, t + 75 * kMinute));
    // Arithmetic just below a grid time still lands on it, in whole seconds.
    EXPECT_TRUE(
        SameTime(WindowOfInputTime(Day() + 11 * kHour - 1e-12, 3, kHour, 0).Time, Day() + 11 * kHour));
}

TEST(MedianSpanTest, TakesTheMiddleValues) {
    // Sorted, the values are 1, 2, 3, 10. With an even count, span 0 still takes the two middle
    // ones, so the value is (2 + 3) / 2 and the outlier 10 has no part in it.
    const TMedianSpan lowest = MedianSpanOf({10, 1, 3, 2}, 0);
    EXPECT_EQ(lowest.Value, 2.5);
    EXPECT_EQ(lowest.Minimum, 2);
    EXPECT_EQ(lowest.Maximum, 3);

    // Half of ten values takes six: indexes 2 to 7.
    const TMedianSpan half = MedianSpanOf({9, 0, 8, 1, 7, 2, 6, 3, 5, 4}, 50);
    EXPECT_EQ(half.Minimum, 2);
    EXPECT_EQ(half.Maximum, 7);
    // The value is the mean of the six values taken: (2 + 3 + 4 + 5 + 6 + 7) / 6 = 27 / 6.
    EXPECT_EQ(half.Value, 4.5);

    // A small span of a single value must still take that value and not round down to none.
    const TMedianSpan single = MedianSpanOf({42}, 10);
    EXPECT_EQ(single.Value, 42);
}

TEST(CalculationScriptTextTest, TagCodesBecomeJavaScriptStrings) {
    EXPECT_EQ(JavaScriptStringLiteral(QStringLiteral("T1")), QStringLiteral("'T1'"));
    EXPECT_EQ(JavaScriptStringLiteral(QStringLiteral("a'b\\c\nd\x01")),
              QStringLiteral("'a\\'b\\\\c\\nd\\u0001'"));
    // NaN must be spelled as JavaScript spells it, since the text becomes part of a script.
    EXPECT_EQ(JavaScriptNumber(std::nan("")), QStringLiteral("NaN"));
    EXPECT_EQ(JavaScriptNumber(2.5), QStringLiteral("2.5"));
}

class CalculatedTagsTest : public StoreTest {
protected:
    // The array element of one input for the window.
    QString Element(int inputId, TDateTime start, TDateTime end, int calcMode = 0, double span = 100,
                    bool recentOnly = false) {
        // Looking up the speeder first shows that the tag exists. The checks in this helper are
        // EXPECT ones because the fatal ASSERT macros only work in functions that return void.
        TInsertSpeeder* speeder = db->GetInsertSpeeder(inputId);
        EXPECT_NE(speeder, nullptr);
        // Only id, code and type are filled in, which is why the limits at the end of an element
        // made here are all 0.
        auto input = std::make_shared<TInputTag>();
        input->TagId = inputId;
        input->TagCode = QStringLiteral("T%1").arg(inputId);
        input->TagType =
            Scalar(QStringLiteral("SELECT TAGTYPE FROM TAGS WHERE TAGID=%1").arg(inputId)).toInt();
        QString text;
        EXPECT_TRUE(CollectInputData(db, {input}, start, end, calcMode, span, text, recentOnly))
            << qPrintable(db->LastError);
        return text;
    }
    QVariant Scalar(const QString& sql) { return qorv::testing::Scalar(db, sql); }
    // The value (member 2) of an element.
    static double ValueOf(const QString& element) {
        // Counting commas works because the codes made by Element hold none and the nested list of
        // values comes later in the element.
        return element.section(QLatin1Char(','), 2, 2).toDouble();
    }
    // The expected texts must hold a time exactly as the array writes it, so they are made with
    // TrimFloatText as well.
    static QString Time(TDateTime time) { return TrimFloatText(time); }
};

TEST_P(CalculatedTagsTest, AnInputWithoutValuesGivesZerosAtTheWindowStart) {
    AddTag({.TagId = 1,
            .TagCode = QStringLiteral("T1"),
            .MinRange = -1,
            .LoLoLim = 1,
            .LoLim = 2,
            .Target = 3,
            .HiLim = 4,
            .HiHiLim = 5,
            .MaxRange = 6});
    auto input = std::make_shared<TInputTag>(TInputTag{1, 0, QStringLiteral("T1"), -1, 1, 2, 3, 4, 5, 6});
    QString text;
    const TDateTime start = Day() + 9 * kHour;
    ASSERT_TRUE(CollectInputData(db, {input}, start, start + kHour, 3, 100, text, false));
    // The members are id, code, value, minimum, maximum, count, time of the minimum, time of the
    // maximum, list of values and the seven limits. Without values the count is 0, yet the list
    // holds one 0, so a script that reads its first item gets a number. Both times fall back to
    // the start of the window.
    EXPECT_EQ(text, QStringLiteral("[1,'T1',0,0,0,0,%1,%1,[0],-1,1,2,3,4,5,6]").arg(Time(start)));
}

TEST_P(CalculatedTagsTest, WindowValuesGiveMeanExtremesAndTheirTimes) {
    AddTag({.TagId = 1});
    // Both values are negative, so a maximum that was searched from 0 upwards would show as 0
    // instead of -3.
    InsertHistory(1, Day() + 9.25 * kHour, -3);
    InsertHistory(1, Day() + 9.5 * kHour, -7);
    const QString element = Element(1, Day() + 9 * kHour, Day() + 10 * kHour, 3);
    // The mean is (-3 - 7) / 2 = -5. The first time belongs to the minimum -7 at 09:30, the second
    // to the maximum -3 at 09:15, so here the later time comes first.
    EXPECT_EQ(element, QStringLiteral("[1,'T1',-5,-7,-3,2,%1,%2,[-3,-7],0,0,0,0,0,0,0]")
                           .arg(Time(Day() + 9.5 * kHour), Time(Day() + 9.25 * kHour)));

    // Median span 0 over 1, 2, 3, 10 takes 2 and 3.
    AddTag({.TagId = 2});
    const double values[] = {1, 10, 3, 2};
    for (int i = 0; i < 4; ++i) {
        InsertHistory(2, Day() + 9 * kHour + (i + 1) * 10 * kMinute, values[i]);
    }
    const QString span = Element(2, Day() + 9 * kHour, Day() + 10 * kHour, 3, 0);
    // The span narrows the value, the minimum and the maximum to 2.5, 2 and 3, but the count stays
    // at all 4 values.
    EXPECT_TRUE(span.startsWith(QStringLiteral("[2,'T2',2.5,2,3,4,"))) << qPrintable(span);
}

TEST_P(CalculatedTagsTest, ACounterTakesThePreviousValueAndItsLastValue) {
    AddTag({.TagId = 1, .TagType = 3});
    InsertHistory(1, Day() + 10 * kHour, 5);
    InsertHistory(1, Day() + 10 * kHour + 10 * kMinute, 8);
    const TDateTime at = Day() + 10 * kHour + 10 * kMinute;
    // Start and end are the same time, so the 10:00 value lies outside the window and gets in only
    // because the tag is a counter (type 3). The value is the last one, 8, and not the mean 6.5,
    // and a script can take 8 - 5 as the increase.
    const QString element = Element(1, at, at);
    EXPECT_TRUE(element.startsWith(QStringLiteral("[1,'T1',8,5,8,2,"))) << qPrintable(element);
    EXPECT_TRUE(element.contains(QStringLiteral(",[5,8],"))) << qPrintable(element);
}

TEST_P(CalculatedTagsTest, AnglesAverageOnTheCircle) {
    struct {
        std::vector<double> angles;
        double mean;
    } cases[] = {{{10, 20}, 15}, {{350, 10}, 0}, {{0}, 0}, {{90, 180}, 135}};
    int tagId = 0;
    for (const auto& c : cases) {
        // Each case gets a tag of its own, so that the angles of one case don't enter the mean of
        // the next.
        AddTag({.TagId = ++tagId, .TagType = 6});
        for (std::size_t i = 0; i < c.angles.size(); ++i) {
            InsertHistory(tagId, Day() + 9 * kHour + (i + 1) * kMinute, c.angles[i]);
        }
        // The plain mean of 350 and 10 would be 180, the opposite direction. The tolerance allows
        // for rounding in sine and cosine, but 360 in place of 0 would fail.
        EXPECT_NEAR(ValueOf(Element(tagId, Day() + 9 * kHour, Day() + 10 * kHour, 3)), c.mean, 1e-6)
            << "tag " << tagId;
    }
}

TEST_P(CalculatedTagsTest, SqliteGetsSinAndCosWhereTheLibraryLacksThem) {
    EXPECT_TRUE(EnsureSqlMathFunctions(db));
    // What follows registers functions on a SQLite connection and has no counterpart on
    // PostgreSQL.
    if (IsPostgreSQL()) {
        return;
    }
    ASSERT_TRUE(RegisterSqliteMathFunctions(db->Database()));
    QSqlQuery query(db->Database());
    ASSERT_TRUE(query.exec(QStringLiteral("SELECT SIN(1.0), COS(0.0), SIN(NULL)")) && query.next());
    EXPECT_DOUBLE_EQ(query.value(0).toDouble(), std::sin(1.0));
    EXPECT_DOUBLE_EQ(query.value(1).toDouble(), 1.0);
    // NULL must stay NULL. Read as a number it would give SIN(0) = 0 and turn a missing value into
    // a real one.
    EXPECT_TRUE(query.value(2).isNull());
}

TEST_P(CalculatedTagsTest, ARightAlignedPeriodIsStoredAtItsEnd) {
    // The reference count is set by hand to match SetInputs below. With 0, storing tag 1 would
    // calculate nothing.
    AddTag({.TagId = 1, .InputRefCount = 1});
    AddTag({.TagId = 2,
            .CalcMode = 3,
            .CalcWindow = kHour,
            .CalcScript = QStringLiteral("return aInputData[0][5];")});
    SetInputs(2, {1});
    InsertHistory(1, Day() + 9.5 * kHour, 1);
    InsertHistory(1, Day() + 9.75 * kHour, 2);
    // This value triggers the calculation but isn't part of it: at 10:30 the period that has ended
    // is 09:00 to 10:00, so the result is dated 10:00 and the 3 isn't counted.
    ASSERT_TRUE(StoreTagValue(db, 1, Day() + 10.5 * kHour, 3, false, 1)) << qPrintable(db->LastError);
    const auto history = History(2);
    ASSERT_EQ(history.size(), 1u);
    EXPECT_TRUE(SameTime(history[0].Time, Day() + 10 * kHour));
    EXPECT_EQ(history[0].Value, 2);  // the two values of 09:00 to 10:00
}

TEST_P(CalculatedTagsTest, StoredValuesBetweenTheInputsNeighboursAreRecalculated) {
    AddTag({.TagId = 1, .InputRefCount = 1});
    AddTag({.TagId = 2, .CalcScript = QStringLiteral("return aInputData[0][2] * 10;")});
    SetInputs(2, {1});
    InsertHistory(1, Day() + 10 * kHour, 1);
    InsertHistory(1, Day() + 11 * kHour, 3);
    // The rows start as 0, which the script can't give for the inputs 1, 2 and 3. A row that is
    // still 0 afterwards was not calculated again.
    for (const double hour : {10.2, 10.7, 11.2}) {
        InsertHistory(2, Day() + hour * kHour, 0);
    }
    ASSERT_TRUE(StoreTagValue(db, 1, Day() + 10.5 * kHour, 2, false, 1)) << qPrintable(db->LastError);
    const auto history = History(2);
    // The three old rows are updated in place and one is added, at the time of the new input
    // value.
    ASSERT_EQ(history.size(), 4u);
    EXPECT_EQ(history[0].Value, 10);  // 10:12 from the 10:00 value
    EXPECT_EQ(history[1].Value, 20);  // 10:30, the new value itself
    EXPECT_EQ(history[2].Value, 20);  // 10:42 from the new value
    EXPECT_EQ(history[3].Value, 0);   // 11:12 lies beyond the next input value
}

TEST_P(CalculatedTagsTest, RecentOnlyCalculatesWithoutWindowOnly) {
    AddTag({.TagId = 1, .LogFlags = 1, .InputRefCount = 2});
    AddTag({.TagId = 2, .CalcScript = QStringLiteral("return aInputData[0][2] + 1;")});
    AddTag({.TagId = 3, .CalcMode = 3, .CalcWindow = kHour, .CalcScript = QStringLiteral("return 1;")});
    SetInputs(2, {1});
    SetInputs(3, {1});
    ASSERT_TRUE(StoreTagValue(db, 1, Day() + 10 * kHour, 4, false, 1)) << qPrintable(db->LastError);
    EXPECT_TRUE(History(2).empty());
    // The input has LogFlags 1, so the result 4 + 1 = 5 goes to the recent row of tag 2 and leaves
    // its history empty.
    ASSERT_EQ(Recent(2).size(), 1u);
    EXPECT_EQ(Recent(2)[0].Value, 5);
    // Tag 3 has a window of an hour and isn't calculated at all, although its script would return
    // 1 whatever the input holds.
    EXPECT_TRUE(Recent(3).empty());
}

TEST_P(CalculatedTagsTest, CircularInputsStopAtLevelTenAndDisabledTagsAreLeftOut) {
    AddTag({.TagId = 1, .InputRefCount = 2, .CalcScript = QStringLiteral("return aInputData[0][2] + 1;")});
    AddTag({.TagId = 2, .InputRefCount = 1, .CalcScript = QStringLiteral("return aInputData[0][2] + 1;")});
    AddTag({.TagId = 3, .CalcDisabled = 1, .CalcScript = QStringLiteral("return 1;")});
    SetInputs(1, {2});
    SetInputs(2, {1});
    SetInputs(3, {1});
    // The stored 0 is level 1 and each level adds 1, so level n stores n - 1. Tag 1 has the odd
    // levels and ends at level 9 with 8, tag 2 the even ones and ends at level 10 with 9. Without
    // the limit the two would call each other for ever.
    ASSERT_TRUE(StoreTagValue(db, 1, Day() + 10 * kHour, 0, false, 1)) << qPrintable(db->LastError);
    // Levels 1 to 10 alternate between the two tags: tag 2 stores 1, 3, ..., 9.
    EXPECT_EQ(Recent(1)[0].Value, 8);
    EXPECT_EQ(Recent(2)[0].Value, 9);
    // Tag 3 is one of the two references that tag 1 counts, yet as a disabled tag it gets no row.
    EXPECT_TRUE(Recent(3).empty());
}

TEST_P(CalculatedTagsTest, ScriptResultsThatAreNoNumberStoreNothing) {
    AddTag({.TagId = 1, .InputRefCount = 1});
    AddTag({.TagId = 2, .CalcScript = QStringLiteral("return \"abc\";")});
    SetInputs(2, {1});
    // A result that is no number isn't a failure: the store succeeds and only the row of tag 2 is
    // left out.
    EXPECT_TRUE(StoreTagValue(db, 1, Day() + 10 * kHour, 1, false, 1)) << qPrintable(db->LastError);
    EXPECT_TRUE(History(2).empty());

    const TDateTime at = Day() + 11 * kHour;
    // The script handed over here is run in place of the tag's own. One that can't be parsed makes
    // the call fail, unlike a script that runs and returns text.
    EXPECT_FALSE(CalculateTag(db, 2, at, at, at, 0, 100, QStringLiteral("return (;"), false, 1));
    EXPECT_TRUE(db->LastError.contains(QStringLiteral("SyntaxError"))) << qPrintable(db->LastError);
    EXPECT_TRUE(db->LastError.endsWith(QStringLiteral(" (TagID: 2)"))) << qPrintable(db->LastError);
}

TEST_P(CalculatedTagsTest, ABrokenScriptIsReportedOncePerRunAndTheOtherDependantsAreCalculated) {
    AddTag({.TagId = 1, .InputRefCount = 2});
    AddTag({.TagId = 2, .CalcScript = QStringLiteral("return (;")});
    AddTag({.TagId = 3, .CalcScript = QStringLiteral("return aInputData[0][2] * 2;")});
    SetInputs(2, {1});
    SetInputs(3, {1});
    std::vector<std::pair<int, QString>> reports;
    db->CalculationFailureLog = [&](int tagId, const QString& error) { reports.emplace_back(tagId, error); };

    // The input is stored and counts as stored; tag 3 is calculated; tag 2 is reported once.
    for (int minute = 0; minute < 3; ++minute) {
        // Each of the three stores runs the broken script again. The store still returns true,
        // because the input's own value was saved.
        EXPECT_TRUE(StoreTagValue(db, 1, Day() + 10 * kHour + minute * kMinute, minute + 1, false, 1));
    }
    EXPECT_EQ(db->SaveFailures, 0);
    EXPECT_EQ(History(1).size(), 3u);
    EXPECT_TRUE(History(2).empty());
    ASSERT_EQ(History(3).size(), 3u);
    EXPECT_EQ(History(3)[2].Value, 6);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].first, 2);
    EXPECT_TRUE(reports[0].second.contains(QStringLiteral("SyntaxError"))) << qPrintable(reports[0].second);
    EXPECT_TRUE(reports[0].second.endsWith(QStringLiteral("(TagID: 2)"))) << qPrintable(reports[0].second);

    // A direct recalculation still says that one failed, after calculating the others.
    const TDateTime later = Day() + 11 * kHour;
    // InsertHistory writes the row without calculating, so the results below come from
    // RecalculateDependants alone: 10 * 2 = 20 for tag 3.
    InsertHistory(1, later, 10);
    EXPECT_FALSE(RecalculateDependants(db, 1, later, false, 1));
    EXPECT_TRUE(db->LastError.endsWith(QStringLiteral("(TagID: 2)"))) << qPrintable(db->LastError);
    EXPECT_EQ(History(3).back().Value, 20);

    // Mended, the tag is calculated again; its next failure starts a new run.
    const auto setScript = [&](const char* script) {
        TADOQuery query(db);
        query.SetSQL(QStringLiteral("UPDATE TAGS SET CALCSCRIPT=:script WHERE TAGID=2"));
        SetBlobParam(query.Parameters, QStringLiteral("script"), QByteArray(script));
        query.ExecSQL();
        // Speeders cache what was read from the tags, so they are dropped after the update and the
        // next store reads the tag afresh.
        db->FreeInsertSpeeders();
    };
    setScript("return 1;");
    EXPECT_TRUE(StoreTagValue(db, 1, later + kMinute, 1, false, 1));
    EXPECT_EQ(History(2).size(), 1u);
    setScript("return (;");
    EXPECT_TRUE(StoreTagValue(db, 1, later + 2 * kMinute, 1, false, 1));
    // The first run covers the three stores and the direct recalculation and gave one report. The
    // successful calculation ended it, so this failure is reported as the second.
    EXPECT_EQ(reports.size(), 2u);
}

// The script sees each number as the text of the input array has it (six decimals) and
// a failing script names its source line, however the script is run.
TEST_P(CalculatedTagsTest, ScriptsSeeTheInputArrayAndTheirErrorsNameTheLine) {
    AddTag({.TagId = 1, .InputRefCount = 1});
    // The script returns 1 only if every check holds. The strict comparisons also fail on a wrong
    // type, such as a number that arrives as text.
    AddTag({.TagId = 2,
            .CalcScript = QStringLiteral(
                "var e = aInputData[0];\r\n"
                "return (aInputData.length === 1 && e[0] === 1 && e[1] === 'T1' && e[2] === 2 &&\r\n"
                " e[5] === 1 && e[8].length === 1 && e[8][0] === 2 && e.length === 16) ? 1 : 0;")});
    SetInputs(2, {1});
    for (int run = 0; run < 2; ++run) {
        // The seventh decimal is lost in the text of the array, so the script sees exactly 2. A
        // value passed on at full precision would fail e[2] === 2.
        ASSERT_TRUE(StoreTagValue(db, 1, Day() + (10 + run) * kHour, 2.0000004, false, 1))
            << qPrintable(db->LastError);
    }
    const auto history = History(2);
    ASSERT_EQ(history.size(), 2u);
    EXPECT_EQ(history[0].Value, 1);
    EXPECT_EQ(history[1].Value, 1);

    const TDateTime at = Day() + 12 * kHour;
    for (int run = 0; run < 2; ++run) {
        EXPECT_FALSE(CalculateTag(db, 2, at, at, at, 0, 100, QStringLiteral("var a = 1;\r\nreturn missing + a;"),
                                  false, 1));
        EXPECT_EQ(db->LastError,
                  QStringLiteral("return missing + a; ReferenceError: missing is not defined\r\n\n (TagID: 2)"));
    }
}

TEST_P(CalculatedTagsTest, ATagCodeWithQuotesCannotChangeTheScript) {
    // The code ends in a single backslash. Put into the script unescaped, its quote would close
    // the string and the rest would run as return 666, and the backslash would swallow the closing
    // quote.
    const QString code = QStringLiteral("a'];return 666;//\\");
    AddTag({.TagId = 1, .TagCode = code, .InputRefCount = 1});
    AddTag({.TagId = 2,
            .CalcScript = QStringLiteral("return aInputData[0][1] == \"a'];return 666;//\\\\\" ? 1 : 0;")});
    SetInputs(2, {1});
    ASSERT_TRUE(StoreTagValue(db, 1, Day() + 10 * kHour, 5, false, 1)) << qPrintable(db->LastError);
    ASSERT_EQ(History(2).size(), 1u);
    // 1 means that the script got the code character for character; 666 would mean that the code
    // had run.
    EXPECT_EQ(History(2)[0].Value, 1);
}

// Inside a batch the inputs' values wait on PostgreSQL; the calculation must see them.
TEST_P(CalculatedTagsTest, CalculationsInsideABatchSeeTheBatchsValues) {
    AddTag({.TagId = 1, .InputRefCount = 1});
    AddTag({.TagId = 2, .InputRefCount = 1});
    AddTag({.TagId = 3, .CalcScript = QStringLiteral("return aInputData[0][2] + aInputData[1][2];")});
    SetInputs(3, {1, 2});
    TValueBatch batch(db);
    for (int i = 0; i < 3; ++i) {
        const TDateTime at = Day() + (10 + i) * kHour;
        ASSERT_TRUE(StoreTagValue(db, 1, at, i, false, 1)) << qPrintable(db->LastError);
        ASSERT_TRUE(StoreTagValue(db, 2, at, 10 * i, false, 1)) << qPrintable(db->LastError);
    }
    ASSERT_TRUE(batch.Commit()) << qPrintable(db->LastError);
    // Both inputs trigger tag 3, so it is calculated six times but keeps one row for each time. At
    // 12:00 the store of tag 1 comes before tag 2 has its new value; the store of tag 2 then
    // calculates the same time again as 2 + 20 = 22.
    const auto history = History(3);
    ASSERT_EQ(history.size(), 3u);
    EXPECT_EQ(history[2].Value, 22);
}

// Inside a batch (where PostgreSQL reads a calculation's inputs together with the
// batch's waiting rows) every calculation mode stores what single stores store, also
// when a value lands between stored results and those are calculated again.
TEST_P(CalculatedTagsTest, ABatchCalculatesWhatSingleStoresCalculate) {
    // The hours are out of order on purpose: 10.0 comes after 10.25 and 10.5 after 11.0, so that
    // values land between results already stored.
    const std::vector<std::pair<double, double>> values = {
        {9.0, 1}, {9.5, 4}, {10.25, 2}, {10.0, 8}, {11.0, 3}, {10.5, 5}, {12.0, 6}};
    AddTag({.TagId = 1});
    InsertHistory(1, Day() + 8 * kHour, 7);
    for (int mode = kCalcInstant; mode <= kCalcRolling; ++mode) {
        // The ids of the modes never meet: mode 2 uses 30 and 31 for the single stores and 35 and
        // 36 for the batch. Tag 1 is the second input of them all.
        const int single = 10 * (mode + 1);
        const int batched = single + 5;
        for (const int first : {single, batched}) {
            AddTag({.TagId = first, .InputRefCount = 1});
            // The weights keep the parts apart in one number: a mean of 2.5 over two values with a
            // second input of 7 gives 2.5 + 200 + 7000 = 7202.5. A wrong mean, count or second
            // input therefore shows in the result.
            AddTag({.TagId = first + 1,
                    .CalcMode = mode,
                    .CalcWindow = 1.0 / 24,
                    .CalcScript = QStringLiteral(
                        "return aInputData[0][2] + aInputData[0][5] * 100 + aInputData[1][2] * 1000;")});
            SetInputs(first + 1, {first, 1});
        }
        for (const auto& [hour, value] : values) {
            ASSERT_TRUE(StoreTagValue(db, single, Day() + hour * kHour, value, false, 1)) << qPrintable(db->LastError);
        }
        {
            // The batch lives in a block of its own, so it is over before the histories are
            // compared.
            TValueBatch batch(db);
            for (const auto& [hour, value] : values) {
                ASSERT_TRUE(StoreTagValue(db, batched, Day() + hour * kHour, value, false, 1))
                    << qPrintable(db->LastError);
            }
            ASSERT_TRUE(batch.Commit()) << qPrintable(db->LastError);
        }
        const auto expected = History(single + 1);
        const auto got = History(batched + 1);
        // Two empty histories would agree as well, so the single stores must have calculated
        // something.
        EXPECT_FALSE(expected.empty()) << mode;
        ASSERT_EQ(got.size(), expected.size()) << mode;
        for (std::size_t i = 0; i < expected.size(); ++i) {
            EXPECT_TRUE(SameTime(got[i].Time, expected[i].Time)) << mode << " " << i;
            EXPECT_EQ(got[i].Value, expected[i].Value) << mode << " " << i;
        }
        // The recent rows, which a batch writes once at its end, too.
        for (const int offset : {0, 1}) {
            // Offset 0 is the input tag and offset 1 the tag calculated from it.
            const auto recentExpected = Recent(single + offset);
            const auto recentGot = Recent(batched + offset);
            ASSERT_EQ(recentExpected.size(), 1u) << mode << " " << offset;
            ASSERT_EQ(recentGot.size(), 1u) << mode << " " << offset;
            EXPECT_TRUE(SameTime(recentGot[0].Time, recentExpected[0].Time)) << mode << " " << offset;
            EXPECT_EQ(recentGot[0].Value, recentExpected[0].Value) << mode << " " << offset;
        }
    }
}

// An input without history is read from its recent row, which may still wait in the
// batch: the calculation must see it. (Tag 1 counts no reference, so storing it
// calculates nothing, which would write its recent row.)
TEST_P(CalculatedTagsTest, ABatchsWaitingRecentRowsServeAsInputs) {
    AddTag({.TagId = 1});
    AddTag({.TagId = 2, .InputRefCount = 1});
    AddTag({.TagId = 3, .CalcScript = QStringLiteral("return aInputData[0][2] + aInputData[1][2];")});
    SetInputs(3, {1, 2});
    TValueBatch batch(db);
    ASSERT_TRUE(StoreTagValue(db, 1, Day() + 9 * kHour, 5, true, 1)) << qPrintable(db->LastError);
    // This store is the one that calculates tag 3, as 5 + 1. If the waiting row of tag 1 were
    // missed, that input would count as 0 and the result would be 1.
    ASSERT_TRUE(StoreTagValue(db, 2, Day() + 10 * kHour, 1, false, 1)) << qPrintable(db->LastError);
    ASSERT_TRUE(batch.Commit()) << qPrintable(db->LastError);
    const auto history = History(3);
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0].Value, 6);
}

// The TEST_P cases run only through this instantiation, which supplies their databases.
QORV_INSTANTIATE_DATABASE_TEST(CalculatedTagsTest);

}  // namespace
