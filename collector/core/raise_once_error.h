#pragma once

#include <QString>

#include "messenger/qorvmsgr.h"
#include "unattended/raised_error.h"

class TStatusDisplay;

// One run of failures of a collector thread, reported once: one line in the error
// display and the log file, and one messenger error (TRaisedError, its number kept in
// the INI key `iniKey`, so that a restarted collector still solves the error it raised
// before). Both calls run on the main thread and never throw.
class TRaiseOnceError {
public:
    TRaiseOnceError(const QString& iniKey, const QString& subName);

    // A failure: shown unless the run already was, raised unless an error is open.
    void Raise(const QString& text, MESSENGERAPIHANDLE* messenger, TStatusDisplay* errorDisplay);
    // Success again: the run ends and the open error is solved.
    void Solve(MESSENGERAPIHANDLE* messenger);

    // The run has been shown (and not ended since).
    bool Shown = false;
    // The open messenger error; -1 when none.
    int Number() const { return error_.Number(); }

private:
    QString subName_;  // the messenger sub-name; empty for the collector itself
    TRaisedError error_;
};
