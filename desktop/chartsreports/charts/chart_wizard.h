#pragma once

#include <QList>
#include <QString>
#include <array>

#include "desktop/tagconfig/pickers/tag_selection.h"

class TChartDefinitionDraft;
class QTreeWidget;
class QWidget;
class TVardelDatabase;

// The new-chart wizard: the tags picked for the four value axes (left top, left bottom,
// right top, right bottom) become a first chart definition, one query, series and
// tag-code parameter per tag and axis, plus LOCATIONCODE so that the chart can show
// another location.

struct TWizardTag {
    int TagId = 0;
    QString Code;
    QString Name;
    int Type = 0;
    QString Unit;
};

using TWizardSlots = std::array<TTagSelection, 4>;

// Builds the draft's design, queries, series and parameters. `tags` in name order;
// `locationCode` the code of the tags' location when it is not the chart's own (else empty).
void BuildWizardDraft(const TWizardSlots& axisTags, const QList<TWizardTag>& tags, const QString& locationCode,
                      TChartDefinitionDraft& draft);

// Runs the chart tag selector and builds the draft from the tags picked; database errors
// are shown and end the wizard with what it built.
void RunNewChartWizard(QWidget* owner, TVardelDatabase* connection, QTreeWidget* locationTree,
                       TChartDefinitionDraft& draft);
