/*
 * Judges from successive size readings whether a file has stopped growing, with the wait held as a
 * fraction of a day.
 */
#include "collector/core/file_status.h"

TFileStatus::TFileStatus(qint64 size, int stableSeconds, TDateTime now)
    : FirstSeen(now), StableSpan(stableSeconds / kSecondsPerDay), Size(size) {}

void TFileStatus::Update(qint64 size, TDateTime now) {
    New = false;
    if (size != Size) {
        Processed = false;
        Size = size;
        FirstSeen = now;
    } else {
        Stable = now - FirstSeen >= StableSpan;
    }
}
