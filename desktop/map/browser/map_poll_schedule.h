#pragma once

#include "datastore/common/date_time.h"

// A page whose document is not ready this long after its build is written again.
inline constexpr TDateTime kMapReadyWaitDays = 60.0 / 86400.0;
// A shown page is written again every hour.
inline constexpr TDateTime kMapRebuildDays = 3600.0 / 86400.0;

// Where the Map page's poller stands.
struct TMapPollState {
    bool documentReady = false;
    TDateTime builtAt = 0;
    // When the browser was asked and has not answered yet; 0 when nothing is pending.
    TDateTime askedAt = 0;
};

enum class TMapPollStep {
    Wait,     // the last question is still open
    Ask,      // ask the browser (readiness, a pending request, frames)
    Rebuild,  // write the page again
};

// What a tick of the refresh timer does. A question left unanswered as long as a
// document may take to load counts as a page that did not load.
TMapPollStep NextMapPollStep(const TMapPollState& state, TDateTime now);

// After the browser said the document is not ready yet: true when the page is to be
// written again.
bool MapPageLoadOverdue(TDateTime builtAt, TDateTime now);
