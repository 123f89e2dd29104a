#pragma once

#include <QString>

#include "datastore/common/date_time.h"

class TReportDefinitionDraft;
class TVardelDatabase;

// Fills the draft for `draft.ReportId` of `draft.LocationId`: the location's code and
// name; a new report gets the design defaults ("text/html", Anybody, the start date
// yesterday, the schedule date today, days, the design stylesheet); a stored one its
// row, the link or template state, the shared parts from the link id's row (the identity
// stylesheet for an empty one), its parameters and the link id's queries by name. A
// report whose template is gone loads as its own. False with the message in `error`
// when a step failed; the draft then holds what was read.
bool LoadReportDefinition(TVardelDatabase* connection, TReportDefinitionDraft& draft, TDateTime today,
                          QString& error);
