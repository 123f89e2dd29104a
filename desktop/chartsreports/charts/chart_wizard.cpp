/*
 * Turns the tags picked for four value axes into a first chart definition. RunNewChartWizard lets
 * the user pick tags, reads the tags of the chosen location and passes both to BuildWizardDraft.
 * That resets the design, shares the chart height among the axes in use, and adds a parameter, a
 * query and a bound series for each tag found on an axis. The slot numbers index the code, caption
 * and axis name tables alike, so these must keep the same order.
 */
#include "desktop/chartsreports/charts/chart_wizard.h"

#include "datastore/common/report_parameter.h"
#include "datastore/sql/connection.h"
#include "datastore/sql/query.h"
#include "datastore/sql/query_error.h"
#include "desktop/chartsreports/archives/parameter_linking.h"
#include "desktop/chartsreports/charts/chart_definition_draft.h"
#include "desktop/chartsreports/charts/chart_definition_rules.h"
#include "desktop/chartsreports/dialogs/chart_tag_selector_dlg.h"
#include "desktop/mainwindow/shell/user_prompt.h"

namespace {

enum { kWizardLT = 0, kWizardLB = 1, kWizardRT = 2, kWizardRB = 3 };

const char* const kWizardSlotCodes[4] = {"LT", "LB", "RT", "RB"};
const char* const kWizardSlotCaptions[4] = {"Left Top", "Left Bottom", "Right Top", "Right Bottom"};
const char* const kWizardSlotAxes[4] = {"left", "custom0", "right", "custom1"};
const QRgb kWizardColors[8] = {0x7570B3, 0xE7298A, 0x66A61E, 0x1B9E77, 0xD95F02, 0xE6AB02, 0xA6761D, 0x666666};

// The parameter name is part of the SQL, so each query reads its own tag code, while LOCATIONCODE
// is shared by all of them. With LOCATIONCODE '-' or empty the tag is looked up at :locationID,
// otherwise at the location with that code. The period includes its start and excludes its end, so
// adjoining periods do not share a measurement.
QString WizardQuerySql(const QString& parameterName) {
    return QStringList{
        QStringLiteral("SELECT timeOfMeasurement, MeasuredValue, minRange, loloLim, loLim, hiLim, hihiLim, maxRange"),
        QStringLiteral("FROM tags, measurements, locations"),
        QStringLiteral("WHERE tags.tagCode=:") + parameterName,
        QStringLiteral("AND measurements.tagID=tags.tagID"),
        QStringLiteral("AND tags.locid=locations.locid"),
        QStringLiteral("AND ((LOCATIONS.LOCID=:locationID AND (:LOCATIONCODE) IN ('-','')) OR (LOCCODE=:LOCATIONCODE))"),
        QStringLiteral("AND timeofmeasurement>=:startofperiod AND timeofmeasurement<:endofperiod")}
        .join(QLatin1Char('\n'));
}

// The starting design: margins, background, the date-time bottom axis, the four value
// axes (custom0 on the left, custom1 on the right) with bold titles, and a legend whose
// entries switch their series.
void PrepareWizardDesign(TChartTemplate& chart) {
    // Drops whatever design the draft had; its queries and parameters are not touched here.
    chart = TChartTemplate();
    chart.MarginLeft = chart.MarginTop = chart.MarginRight = chart.MarginBottom = 16;
    chart.BackgroundColor = QColor(0xF0, 0xF0, 0xF0);
    chart.Bottom.DateTime = true;
    chart.Bottom.LabelFormat = QStringLiteral("hh':'nn d'-'mmm'-'yy");
    chart.Bottom.MultiLineLabels = true;
    // These are starting values: LayOutWizardAxes, which must run afterwards, replaces the end of
    // the two top axes and the start of the two bottom ones.
    for (TChartAxis* axis : {&chart.Left, &chart.Right, &chart.Custom[0], &chart.Custom[1]}) {
        axis->StartPosition = 1;
        axis->EndPosition = 99;
        axis->TitleSize = 13;
        axis->TitleBold = true;
    }
    chart.Custom[1].RightSide = true;
    chart.LegendColor = QColor(0xE0, 0xE0, 0xE0);
    chart.LegendCheckBoxes = true;
}

// Positions count from the top. An axis gives up half the height when the other slot on its side
// is in use, or when both slots on the opposite side are, so that the halves line up. With tags at
// left top and left bottom only, the left axes take up to 47 and from 53; with left top and right
// bottom only, both run the full height.
void LayOutWizardAxes(const TWizardSlots& axisTags, TChartTemplate& chart) {
    const bool lt = !axisTags[kWizardLT].isEmpty(), lb = !axisTags[kWizardLB].isEmpty();
    const bool rt = !axisTags[kWizardRT].isEmpty(), rb = !axisTags[kWizardRB].isEmpty();
    chart.Left.EndPosition = lb || (rt && rb) ? 47 : 100;
    chart.Right.EndPosition = rb || (lt && lb) ? 47 : 100;
    chart.Custom[0].StartPosition = lt || (rt && rb) ? 53 : 1;
    chart.Custom[1].StartPosition = rt || (lt && lb) ? 53 : 1;
    // A right axis in use gets a grid only if no left axis in use covers the same stretch. With
    // left bottom and right top alone both span the full height, so the right one has none; adding
    // right bottom splits them into halves and turns it on.
    chart.Right.Grid = !lt && (!lb || rb);
    chart.Custom[1].Grid = !lb && (!lt || rt);
}

// Counts from 1 in the order of picking, so that 0 can mean that the tag is not in this slot.
int WizardPosition(const TTagSelection& slot, int tagId) {
    for (int i = 0; i < slot.size(); ++i) {
        if (slot[i].tagId == tagId) {
            return i + 1;
        }
    }
    return 0;
}

void AddWizardTag(const TWizardTag& tag, int slotIndex, int position, int slotCount, TChartDefinitionDraft& draft) {
    // The second tag at left top gets TAGCODELT002. Slot code and position together keep the name
    // unique, even for a tag picked on several axes.
    const QString parameterName = QString::asprintf("TAGCODE%s%03d", kWizardSlotCodes[slotIndex], position);
    draft.Parameters.append(new TReportParameter(
        parameterName, 0, tag.Code,
        QString::asprintf("Tag code of %de tag at %s axis", position, kWizardSlotCaptions[slotIndex])));
    AddDraftQuery(draft, tag.Name, WizardQuerySql(parameterName), 60, 0);

    TChartSeries series;
    // Types 2 and 4 become bars; the others become lines, of which 3 and 5 are stepped.
    series.Kind = tag.Type == 2 || tag.Type == 4 ? TSeriesKind::Bar : TSeriesKind::Line;
    series.Stairs = tag.Type == 3 || tag.Type == 5;
    series.LineWidth = 2;
    // Taken before the series is appended, so the first series gets colour 0. From the ninth on,
    // the series keeps its default colour.
    const qsizetype present = draft.Chart.Series.size();
    if (present < 8) {
        series.Color = QColor(kWizardColors[present]);
    }
    // Relies on the query having been added above: the first query gives S1, bound to query index
    // 0.
    series.Name = QStringLiteral("S") + QString::number(draft.Queries.size());
    series.VerticalAxis = QLatin1String(kWizardSlotAxes[slotIndex]);
    series.XField = QStringLiteral("timeOfMeasurement");
    series.YField = QStringLiteral("MeasuredValue");
    series.Title = tag.Unit.isEmpty() ? tag.Name : tag.Name + QStringLiteral(" (") + tag.Unit + QLatin1Char(')');
    draft.Chart.Series.append(series);
    BindSeries(draft, series.Name, static_cast<int>(draft.Queries.size()) - 1);

    TChartAxis* axis = draft.Chart.AxisByName(series.VerticalAxis);
    // Units collect in the axis title, and one the title already contains is not added again: bar,
    // °C, bar gives "bar  °C".
    if (!tag.Unit.isEmpty() && !axis->Title.contains(tag.Unit)) {
        axis->Title = axis->Title.isEmpty() ? tag.Unit : axis->Title + QStringLiteral("  ") + tag.Unit;
    }
    // A lone tag names the axis in full, for instance "Level (m)" instead of "m", and lends it its
    // colour.
    if (slotCount == 1) {
        axis->Title = series.Title;
        axis->TitleColor = series.Color;
    }
}

}  // namespace

// Series follow the order of `tags`, but parameter numbers follow the order of picking. If 7 and
// then 5 were picked at left top and `tags` lists 5 first, a draft without queries gets S1 with
// TAGCODELT002 for 5 and S2 with TAGCODELT001 for 7. A picked tag missing from `tags` adds
// nothing.
void BuildWizardDraft(const TWizardSlots& axisTags, const QList<TWizardTag>& tags, const QString& locationCode,
                      TChartDefinitionDraft& draft) {
    PrepareWizardDesign(draft.Chart);
    LayOutWizardAxes(axisTags, draft.Chart);
    const qsizetype before = draft.Parameters.size();
    for (const TWizardTag& tag : tags) {
        for (int slot = 0; slot < 4; ++slot) {
            const int position = WizardPosition(axisTags[slot], tag.TagId);
            if (position > 0) {
                AddWizardTag(tag, slot, position, static_cast<int>(axisTags[slot].size()), draft);
            }
        }
    }
    // Only queries added here need LOCATIONCODE, so a run that added no tag leaves the parameters
    // unchanged. It goes in front of the tag codes.
    if (draft.Parameters.size() > before) {
        draft.Parameters.insert(
            0, new TReportParameter(QStringLiteral("LOCATIONCODE"), 0, locationCode,
                                    QStringLiteral("Location code of the tag(s) location, if empty the location of "
                                                   "this chart is taken")));
    }
    draft.DisplayRight = 0x0F;  // "Anybody"
}

void RunNewChartWizard(QWidget* owner, TVardelDatabase* connection, QTreeWidget* locationTree,
                       TChartDefinitionDraft& draft) {
    TWizardSlots axisTags;
    int location = draft.LocationId;
    {
        TChartTagSelectorDlg selector(owner, connection, &location, &axisTags[kWizardLT], &axisTags[kWizardLB],
                                      &axisTags[kWizardRT], &axisTags[kWizardRB], locationTree, draft.NotAdministrator);
        // The result is not looked at; what counts is what the selector left in the slots and in
        // `location`. With all slots empty the draft still gets the design and the display right.
        DialogRunner().Exec(selector);
    }
    QList<TWizardTag> tags;
    QString locationCode;
    // Declared outside the try so that the query is released after a database error too. Rows read
    // before the error stay in `tags` and are still used.
    TADOQuery* rows = nullptr;
    try {
        rows = NewQuery(connection, true);
        rows->SetSQL(QStringLiteral("SELECT tags.TAGID, TAGCODE, TAGNAME, TAGTYPE, UNIT FROM tags, params "
                                    "WHERE params.parID=tags.parID AND LocID=%1 ORDER BY tagName")
                         .arg(location));
        rows->Open();
        for (; !rows->Eof(); rows->Next()) {
            tags.append({rows->FieldByName(QStringLiteral("TAGID"))->AsInteger(),
                         rows->FieldByName(QStringLiteral("TAGCODE"))->AsString(),
                         rows->FieldByName(QStringLiteral("TAGNAME"))->AsString(),
                         rows->FieldByName(QStringLiteral("TAGTYPE"))->AsInteger(),
                         rows->FieldByName(QStringLiteral("UNIT"))->AsString()});
        }
    } catch (const EDatabaseError& error) {
        Prompt().ShowMessage(owner, error.Message());
    }
    FreeQuery(connection, rows);
    // An empty code makes the queries fall back to :locationID, so a code is looked up only when
    // the selector moved to another location.
    if (location != draft.LocationId) {
        locationCode = LinkedLocationCode(owner, connection, location);
    }
    BuildWizardDraft(axisTags, tags, locationCode, draft);
}
