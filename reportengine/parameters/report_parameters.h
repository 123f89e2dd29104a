#pragma once

#include <QList>

#include "datastore/common/report_parameter.h"

class TVardelDatabase;

// A chart's or report's parameters, in ascending PARNAME order. The caller owns the
// list and frees its entries with FreeReportParameters before dropping it.
using TReportParameterList = QList<TReportParameter*>;

// Empties the list, then loads the parameters of the definition `linkedId` (CHARTPARAMS
// with `chart`, else REPORTPARAMS): their names, types and order. When `objectId`
// differs, the object's own rows of the same name (compared without case) replace
// value and description; the linked value keeps the definition's value. A definition
// that is not linked passes its own id twice. False when anything failed; the list
// then holds what was loaded so far.
bool LoadReportParameters(TVardelDatabase* connection, int objectId, int linkedId, TReportParameterList& list,
                          bool chart);

// Deletes every parameter of the list and empties it. The connection is not used.
void FreeReportParameters(TVardelDatabase* connection, TReportParameterList& list);
