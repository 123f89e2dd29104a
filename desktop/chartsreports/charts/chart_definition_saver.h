#pragma once

#include <QString>
#include <functional>

class TChartDefinitionDraft;
class TVardelDatabase;

// Writes the draft in one transaction: the CHARTS row (a new chart or a copy takes a
// new id, ORDERNR and LINKID the same; a stored chart is deleted and inserted again),
// the template into the template chart's CHARTFILE, CHARTQUERIES (text as written) and
// CHARTSERIES under the template id, CHARTPARAMS under the chart id and, for a linked
// chart, under the template id with the linked values. The draft is never changed, so
// a save that failed can be retried as it stands. Returns the chart's id; on failure
// rolls back and returns 0 with the message, CR LF and the failed statement in `error`.
// The name and the fixed period are checked by the caller. First every query is run
// once read-only (RefusedStoredQuery): a writing one is refused, nothing is written.
int SaveChartDefinition(TVardelDatabase* connection, const TChartDefinitionDraft& draft, QString& error);

// Called with the name of each step done inside the save's transaction ("row",
// "template", "queries", "series", "parameters"); tests throw from it to inject a
// failure. Empty: none.
void SetChartSaveCheckpoint(std::function<void(const QString& step)> checkpoint);
