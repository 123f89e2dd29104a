#pragma once

#include <QString>
#include <vector>

#include "datastore/values/calculated_tags_inputs.h"
#include "datastore/values/calculated_tags_script.h"
#include "datastore/values/calculated_tags_types.h"
#include "datastore/values/calculated_tags_window.h"
#include "datastore/common/date_time.h"

class TVardelDatabase;

// True when the tag's CALCSCRIPT makes it a calculated tag: two or more characters
// once the blanks around it are cut.
bool HasCalculationScript(const QString& script);

// Recalculates every calculated tag (not disabled) that uses `inputTagId` as an input,
// after a value of it at `time` was stored or edited: unless `recentOnly`, first the
// tag's own stored values between the input's previous and next values (each with its
// window), then the value for `time` itself (on the CALCMODE period grid). A tag whose
// calculation fails (a broken script) is left at that value and reported through the
// connection's CalculationFailureLog, once per run of its failures; the other tags are
// still calculated, unless a result could not be stored. False, with LastError of the
// first failure, when any failed.
bool RecalculateDependants(TVardelDatabase* database, int inputTagId, TDateTime time, bool recentOnly,
                           int depth);

// Calculates one value of a calculated tag for the window `start` to `end` and stores a
// numeric result under `time` through StoreTagValue (at `depth`). A result that is no
// number (text, boolean, nothing, NaN) stores nothing and succeeds; with `recentOnly`
// and a window nothing is calculated. False with LastError when the inputs cannot be
// read, the script fails (its error, then " (TagID: n)") or storing fails.
// `newest`, when given, holds the inputs' newest history rows before `end` as the
// calculation reads them, read beforehand for the inputs with these ids (used only when
// they are still the tag's inputs).
struct TPrefetchedNewest {
    std::vector<int> InputIds;
    std::vector<TNewestRow> Rows;
};
bool CalculateTag(TVardelDatabase* database, int tagId, TDateTime time, TDateTime start, TDateTime end,
                  int calcMode, double medianSpan, const QString& script, bool recentOnly, int depth,
                  const TPrefetchedNewest* newest = nullptr);
