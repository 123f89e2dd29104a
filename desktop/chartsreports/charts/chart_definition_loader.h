#pragma once

#include <QString>

class TChartDefinitionDraft;
class TVardelDatabase;

// Loads the chart `draft.ChartId` names (above 0: that chart; below 0: a copy of it)
// into the draft: its row, the template link, the parameters, the queries with their
// SQL as written and the series bindings, and the template. A template in the earlier
// binary format, or one that cannot be read, leaves the default template. False with
// the message when something failed; the draft then keeps what was loaded before.
// A new chart (id 0) starts from the default template.
bool LoadChartDefinition(TVardelDatabase* connection, TChartDefinitionDraft& draft, QString& error);
