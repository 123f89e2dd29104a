#pragma once

#include <QtGlobal>

#include "datastore/common/date_time.h"

// Whether a file has stopped growing: its users (disk thread, FTP collector, forwarder,
// archiver) read the file's size on each pass, call Update, and combine New, Stable
// and Processed by their own rule.
class TFileStatus {
public:
    TFileStatus(qint64 size, int stableSeconds, TDateTime now = Now());

    // The size seen now. A changed size restarts the wait and clears Processed but
    // leaves Stable as it was; an unchanged one is Stable once StableSpan has passed.
    void Update(qint64 size, TDateTime now = Now());

    TDateTime FirstSeen;     // when the current size was first seen
    TDateTime StableSpan;    // how long the size must stay the same, in days
    bool New = true;         // until the first Update
    bool Processed = false;  // set by the user once it has dealt with the file
    bool Stable = false;
    bool Forward = false;  // disk thread: the file's station is forwarded
    qint64 Size;
};
