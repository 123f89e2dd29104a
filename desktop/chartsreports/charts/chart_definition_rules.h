#pragma once

#include <QString>
#include <array>

#include "datastore/common/date_time.h"
#include "desktop/chartsreports/charts/chart_definition_draft.h"

// The chart editor's rules that need no form: the fixed period, the display-right
// shortcuts and the query list.

// "hh:nn:ss" as a fraction of a day: 24:00:00 is one day; a part that is not a number
// counts 0; an invalid time (minutes or seconds above 59, hours above 24, 24 with
// minutes or seconds) gives 0.
double FixedPeriodTimeOfDay(const QString& time);
// The whole fixed period in days: the days plus the time, 0 when the time is invalid
// or the box is not checked.
double FixedPeriodOfDraft(const TChartDefinitionDraft& draft);
// FIXEDPERIOD as whole days and the rest as "hh:nn:ss".
void SplitFixedPeriod(double days, int& wholeDays, QString& time);

// The check list "Anybody", four roles, "Nobody" after a change: a checked shortcut
// sets the roles (Anybody: all, Nobody: none) and only "Nobody" may stay checked.
void ApplyDisplayShortcuts(std::array<bool, 6>& checks);

// The query list. Every query made or renamed takes the counter's next value in its
// component name.
void AddDraftQuery(TChartDefinitionDraft& draft, const QString& name, const QString& sql, int baseTimeout,
                   int dayTimeout);
// New name, text and time-outs; the series it fed stay bound to it.
void ChangeDraftQuery(TChartDefinitionDraft& draft, int index, const QString& name, const QString& sql,
                      int baseTimeout, int dayTimeout);
// A copy named with the first 40 characters of "Clone of: " + the name.
void CloneDraftQuery(TChartDefinitionDraft& draft, int index);
// False while a series uses the query.
bool DeleteDraftQuery(TChartDefinitionDraft& draft, int index);
