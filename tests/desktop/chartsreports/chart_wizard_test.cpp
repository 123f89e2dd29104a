// The new-chart wizard's draft: axis layout, queries, series and parameters per tag.
#include <gtest/gtest.h>

#include "datastore/common/report_parameter.h"
#include "desktop/chartsreports/charts/chart_definition_draft.h"
#include "desktop/chartsreports/charts/chart_definition_preview.h"
#include "desktop/chartsreports/charts/chart_wizard.h"
#include "desktop/chartsreports/dialogs/chart_tag_selector_dlg.h"
#include "tests/desktop/chartsreports/chartsreports_test.h"
#include "tests/desktop/support/desktop_fixture.h"
#include "tests/support/chart_readability.h"

namespace {

// Builds the slot map from (slot, tag) pairs. Pairs that repeat a slot append to it, so their
// order is the order of the tags on that axis: {{2, 1}, {2, 2}} puts T1 before T2 on slot 2. The
// case names below give the slots as 0 left top, 1 left bottom, 2 right top and 3 right bottom.
TWizardSlots WizardTestSlots(std::initializer_list<std::pair<int, int>> slotAndTag) {
    TWizardSlots axisTags;
    for (const auto& [slot, tag] : slotAndTag) {
        axisTags[slot].append({QStringLiteral("T%1").arg(tag), tag});
    }
    return axisTags;
}

// T1 and T3 share the unit m and T4 has none, which the title checks below rely on. The fourth
// value decides how a series is drawn: the tests expect T2, with 2, as bars and T3, with 3, as
// stairs. Changing a row changes the expected titles and kinds.
const QList<TWizardTag> kWizardTestTags = {
    {1, QStringLiteral("T1"), QStringLiteral("A level"), 1, QStringLiteral("m")},
    {2, QStringLiteral("T2"), QStringLiteral("B speed"), 2, QStringLiteral("m/s")},
    {3, QStringLiteral("T3"), QStringLiteral("C depth"), 3, QStringLiteral("m")},
    {4, QStringLiteral("T4"), QStringLiteral("D count"), 5, QString()},
};

}  // namespace

TEST(ChartWizardTest, AxisLayoutFollowsTheFilledSlots) {
    // Custom[0] is the left bottom axis and Custom[1] the right bottom one. Once a bottom slot is
    // filled, both sides split together: the top axes end at 47 and the bottom ones start at 53,
    // even when one side is empty, as in RT+RB. The right-hand grids are expected only in the
    // cases with no tag on the left, so that two sets of grid lines do not overlap.
    const struct {
        const char* trace;
        TWizardSlots axisTags;
        double leftEnd, rightEnd, custom0Start, custom1Start;
        bool rightGrid, custom1Grid;
    } cases[] = {
        {"LT", WizardTestSlots({{0, 1}}), 100, 100, 53, 1, false, false},
        {"LT+LB", WizardTestSlots({{0, 1}, {1, 2}}), 47, 47, 53, 53, false, false},
        {"RT+RB", WizardTestSlots({{2, 1}, {3, 2}}), 47, 47, 53, 53, true, true},
        {"all", WizardTestSlots({{0, 1}, {1, 2}, {2, 3}, {3, 4}}), 47, 47, 53, 53, false, false},
        {"none", TWizardSlots(), 100, 100, 1, 1, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.trace);
        TChartDefinitionDraft draft;
        BuildWizardDraft(c.axisTags, kWizardTestTags, QString(), draft);
        EXPECT_EQ(draft.Chart.Left.EndPosition, c.leftEnd);
        EXPECT_EQ(draft.Chart.Right.EndPosition, c.rightEnd);
        EXPECT_EQ(draft.Chart.Custom[0].StartPosition, c.custom0Start);
        EXPECT_EQ(draft.Chart.Custom[1].StartPosition, c.custom1Start);
        EXPECT_EQ(draft.Chart.Right.Grid, c.rightGrid);
        EXPECT_EQ(draft.Chart.Custom[1].Grid, c.custom1Grid);
        // From here on the expected values are the same in every case, including the one without
        // tags: this part of the design must not depend on the filled slots.
        EXPECT_TRUE(draft.Chart.Bottom.DateTime);
        EXPECT_EQ(draft.Chart.Bottom.LabelFormat, QStringLiteral("hh':'nn d'-'mmm'-'yy"));
        EXPECT_TRUE(draft.Chart.Bottom.MultiLineLabels);
        EXPECT_EQ(draft.Chart.MarginLeft, 16);
        EXPECT_EQ(draft.Chart.Custom[1].TitleSize, 13);
        EXPECT_TRUE(draft.Chart.Left.TitleBold);
        EXPECT_EQ(draft.Chart.LegendColor, QColor(0xE0, 0xE0, 0xE0));
        EXPECT_TRUE(draft.Chart.LegendCheckBoxes);
        EXPECT_EQ(draft.DisplayRight, 0x0F);
    }
}

TEST(ChartWizardTest, TagsGiveQueriesSeriesParametersAndUnitTitles) {
    TChartDefinitionDraft draft;
    // RT: m, m/s, m (units added once); LT: one tag, titled by its series; tag 1 also on RT.
    BuildWizardDraft(WizardTestSlots({{2, 1}, {2, 2}, {2, 3}, {0, 4}}), kWizardTestTags, QStringLiteral("L103"),
                     draft);
    // Queries and series run in parallel, one pair per tag and slot. The right top tags come
    // before the left top one although its slot number is lower, so tags 1 to 3 become S1 to S3
    // and tag 4 becomes S4. The sizes are asserted because the lines below index into the lists.
    ASSERT_EQ(draft.Queries.size(), 4);
    ASSERT_EQ(draft.Chart.Series.size(), 4);
    EXPECT_EQ(draft.Chart.Right.Title, QStringLiteral("m  m/s"));
    // One LOCATIONCODE, which comes first, plus one tag code parameter for each of the four placed
    // tags.
    ASSERT_EQ(draft.Parameters.size(), 5);
    EXPECT_EQ(draft.Parameters[0]->Name, QStringLiteral("LOCATIONCODE"));
    EXPECT_EQ(draft.Parameters[0]->Value, QStringLiteral("L103"));
    // The name is TAGCODE, the axis letters and a three-digit number: RT and 001 for the first tag
    // at right top.
    EXPECT_EQ(draft.Parameters[1]->Name, QStringLiteral("TAGCODERT001"));
    EXPECT_EQ(draft.Parameters[1]->Description, QStringLiteral("Tag code of 1e tag at Right Top axis"));
    // The query finds its tag through the parameter's name, so the two spellings must agree. The
    // newline in the searched text makes sure that the name ends there and is not the start of a
    // longer one.
    EXPECT_TRUE(draft.Queries[0].Sql.contains(QLatin1String("WHERE tags.tagCode=:TAGCODERT001\n")));
    EXPECT_EQ(draft.Queries[0].Name, QStringLiteral("A level"));
    const TChartSeries& bar = draft.Chart.Series[1];
    EXPECT_EQ(bar.Name, QStringLiteral("S2"));
    EXPECT_EQ(bar.Kind, TSeriesKind::Bar);
    EXPECT_EQ(bar.Color, QColor(0xE7298A));
    EXPECT_EQ(bar.Title, QStringLiteral("B speed (m/s)"));
    EXPECT_TRUE(draft.Chart.Series[2].Stairs);
    const TChartSeries& last = draft.Chart.Series[3];
    EXPECT_EQ(last.VerticalAxis, QStringLiteral("left"));
    EXPECT_EQ(last.YField, QStringLiteral("MeasuredValue"));
    // An axis with a single tag takes its series' title and colour. Tag 4 has no unit, so no
    // brackets follow the name, unlike "B speed (m/s)" above.
    EXPECT_EQ(draft.Chart.Left.Title, QStringLiteral("D count"));
    EXPECT_EQ(draft.Chart.Left.TitleColor, last.Color);
    EXPECT_EQ(BoundQueryIndex(draft, QStringLiteral("S4")), 3);
}

// The axis letters in the parameter name keep the two uses of tag 1 apart, so each slot has a
// query of its own. The three parameters are the location code and one tag code per slot.
TEST(ChartWizardTest, ATagOnTwoSlotsGetsTwoOfEverything) {
    TChartDefinitionDraft draft;
    BuildWizardDraft(WizardTestSlots({{0, 1}, {3, 1}}), kWizardTestTags, QString(), draft);
    ASSERT_EQ(draft.Queries.size(), 2);
    EXPECT_EQ(draft.Chart.Series[1].VerticalAxis, QStringLiteral("custom1"));
    ASSERT_EQ(draft.Parameters.size(), 3);
    EXPECT_EQ(draft.Parameters[2]->Name, QStringLiteral("TAGCODERB001"));
    EXPECT_EQ(draft.Parameters[0]->Value, QString());
}

// The wizard's charts at the wizard's default instrument size, the web server's default
// picture size, the dialog's preview and a large picture: every axis label shows and
// every plot keeps a usable height.
TEST(ChartWizardTest, ItsChartsShowTheirAxisLabelsAtEverySizeFromTheDefaultUp) {
    // The case name also ends the name given to ReadabilityOf, hence no spaces or plus signs as in
    // the layout test. The last case puts two tags on both left top and right bottom, so that
    // shared axes are measured too.
    const struct {
        const char* trace;
        TWizardSlots axisTags;
    } cases[] = {
        {"lt", WizardTestSlots({{0, 1}})},
        {"lt_lb", WizardTestSlots({{0, 1}, {1, 2}})},
        {"all_four", WizardTestSlots({{0, 1}, {0, 3}, {1, 2}, {2, 3}, {3, 4}, {3, 1}})},
    };
    for (const auto& c : cases) {
        TChartDefinitionDraft draft;
        BuildWizardDraft(c.axisTags, kWizardTestTags, QString(), draft);
        for (int s = 0; s < draft.Chart.Series.size(); ++s) {
            for (int hour = 0; hour < 72; ++hour) {
                // Three days of hourly points: the x value counts days, and dividing by 24.0 keeps
                // the hours as fractions. The factor 1000 sets the series far apart, which gives
                // the axes labels of different lengths. Series 2 at hour 10 gets x = 46000.4167
                // and y = 2000 + 12.5 * 1 = 2012.5.
                draft.Chart.Series[s].Points.append({46000 + hour / 24.0, 1000.0 * s + 12.5 * (hour % 9)});
            }
        }
        for (const QSize size : {QSize(320, 240), QSize(600, 480), QSize(800, 606), QSize(900, 600)}) {
            SCOPED_TRACE(std::string(c.trace) + " " + std::to_string(size.width()));
            const qorv::testing::TChartReadability seen = qorv::testing::ReadabilityOf(
                draft.Chart, size.width(), size.height(), QStringLiteral("wizard_chart_") + QLatin1String(c.trace));
            EXPECT_EQ(seen.elided, QStringList());
            // A fifth of the picture for the lowest plot: at 320 x 240 that is 48 pixels.
            EXPECT_GE(seen.smallestPlotHeight, size.height() / 5.0);
        }
    }
}

namespace {

using qorv::testing::ChartsReportsTest;

// A fixture of its own lets these cases run against the test databases, while the plain
// ChartWizardTest cases above need none.
class ChartWizardDbTest : public ChartsReportsTest {};

// No tags picked: the wizard's reads run on the database and leave the bare design.
TEST_P(ChartWizardDbTest, NoTagsPickedGivesTheBareDesign) {
    // Functions queued in ui.dialogs answer the dialogs as they open, and what they return is the
    // dialog's result. Here the tag selector is refused, yet the draft must still receive the
    // standard margins.
    ui.dialogs.push_back([](QDialog&) { return int(QDialog::Rejected); });
    TChartDefinitionDraft draft;
    draft.LocationId = 101;
    RunNewChartWizard(nullptr, db, nullptr, draft);
    EXPECT_EQ(ui.dialogsRun, QStringList{QStringLiteral("TChartTagSelectorDlg")});
    EXPECT_TRUE(ui.messages.isEmpty()) << ui.messages.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(draft.Queries.isEmpty());
    EXPECT_TRUE(draft.Parameters.isEmpty());
    EXPECT_TRUE(draft.Chart.Series.isEmpty());
    EXPECT_EQ(draft.Chart.MarginTop, 16);
}

// Tags of another location: LOCATIONCODE names it, so the chart of location 101 shows them.
TEST_P(ChartWizardDbTest, TagsOfAnotherLocationAreShownThroughItsCode) {
    // Moving the tag away from location 101 means that its measurements can be reached only
    // through the code of location 103.
    Exec(QStringLiteral("UPDATE TAGS SET LOCID=103 WHERE TAGID=1001"));
    ui.dialogs.push_back([this](QDialog& shown) {
        auto& selector = dynamic_cast<TChartTagSelectorDlg&>(shown);
        // The answer for the location picker has to be queued before LocBtnClick opens that picker
        // from inside the tag selector.
        PickLocation(103);
        selector.LocBtnClick();
        for (int axis = 0; axis < kChartAxes; ++axis) {
            for (int row = 0; row < selector.tagsGrids[axis]->topLevelItemCount(); ++row) {
                QTreeWidgetItem* item = selector.tagsGrids[axis]->topLevelItem(row);
                // Every row is set one way or the other, so ticks that the selector may have made
                // itself do not survive. Only "Level" at right top stays ticked, which gives the
                // single TAGCODERT001 below.
                item->setCheckState(0, axis == 2 && item->text(3) == "Level" ? Qt::Checked : Qt::Unchecked);
            }
        }
        selector.OkBtnClick();
        return selector.result();
    });
    TChartDefinitionDraft draft;
    draft.LocationId = 101;
    RunNewChartWizard(nullptr, db, nullptr, draft);
    EXPECT_TRUE(ui.messages.isEmpty()) << ui.messages.join(QLatin1Char('|')).toStdString();
    ASSERT_EQ(draft.Parameters.size(), 2);
    EXPECT_EQ(draft.Parameters[0]->Value, QStringLiteral("L103"));
    EXPECT_EQ(draft.Parameters[1]->Name, QStringLiteral("TAGCODERT001"));
    const TDateTime day = qorv::testing::FixtureValuesDay(db);
    TChartTemplate chart;
    QString error;
    ASSERT_TRUE(RunChartPreview(db, draft, day, day + 1, day + 1, chart, error)) << error.toStdString();
    ASSERT_EQ(chart.Series.size(), 1);
    EXPECT_EQ(chart.Series[0].Points.size(), Count(QStringLiteral("SELECT COUNT(*) FROM MEASUREMENTS WHERE TAGID=1001")));
    // Without this check, zero points would also match a count of zero.
    EXPECT_FALSE(chart.Series[0].Points.isEmpty());
}

// The generated query shows the chart's own location while LOCATIONCODE is empty or
// "-", and the location of the code otherwise.
TEST_P(ChartWizardDbTest, GeneratedQueryReadsTheTagOfTheCodedOrOwnLocation) {
    const TDateTime day = qorv::testing::FixtureValuesDay(db);
    const int stored = Count(QStringLiteral("SELECT COUNT(*) FROM MEASUREMENTS WHERE TAGID=1001"));
    // With no stored values, the cases that expect points could not be told from those that expect
    // none.
    ASSERT_GT(stored, 0);
    const struct {
        const char* locationCode;
        int chartLocation;
        int points;
    } cases[] = {
        {"", 101, stored}, {"-", 101, stored}, {"L101", 103, stored}, {"", 103, 0}, {"L103", 101, 0},
    };
    TWizardSlots axisTags;
    // The text T1001 matters as much as the id, since the generated query looks the tag up by its
    // code within a location.
    axisTags[0].append({QStringLiteral("T1001"), 1001});
    const QList<TWizardTag> tags = {{1001, QStringLiteral("T1001"), QStringLiteral("Level"), 0, QString()}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.locationCode) + " at " + std::to_string(c.chartLocation));
        TChartDefinitionDraft draft;
        draft.LocationId = c.chartLocation;
        // The wizard gives a null text for the own location, as a stored empty value loads.
        BuildWizardDraft(axisTags, tags, *c.locationCode ? QString::fromLatin1(c.locationCode) : QString(), draft);
        TChartTemplate chart;
        QString error;
        ASSERT_TRUE(RunChartPreview(db, draft, day, day + 1, day + 1, chart, error)) << error.toStdString();
        ASSERT_EQ(chart.Series.size(), 1);
        EXPECT_EQ(chart.Series[0].Points.size(), c.points);
    }
}

QORV_INSTANTIATE_DATABASE_TEST(ChartWizardDbTest);

}  // namespace
