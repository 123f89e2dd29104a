/*
 * Works purely on times in days: an open question is judged first, then the page's age.
 */
#include "desktop/map/browser/map_poll_schedule.h"

TMapPollStep NextMapPollStep(const TMapPollState& state, TDateTime now) {
    if (state.askedAt > 0) {
        return now - state.askedAt > kMapReadyWaitDays ? TMapPollStep::Rebuild : TMapPollStep::Wait;
    }
    // An unready page is not aged here but asked again.
    if (state.documentReady && now - state.builtAt > kMapRebuildDays) {
        return TMapPollStep::Rebuild;
    }
    return TMapPollStep::Ask;
}

bool MapPageLoadOverdue(TDateTime builtAt, TDateTime now) {
    return now - builtAt > kMapReadyWaitDays;
}
