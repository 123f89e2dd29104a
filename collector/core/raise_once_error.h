#pragma once

#include <QByteArray>
#include <QString>

#include "messenger/qorvmsgr.h"

class TStatusDisplay;

// One run of failures of a collector thread, reported once: one line in the error
// display and the log file, and one messenger error whose number is kept in the INI key
// `IniKey`, so that a restarted collector still solves the error it raised before. Both
// calls run on the main thread and never throw.
struct TRaiseOnceError {
    // Reads the open error's number from the INI.
    TRaiseOnceError(const QString& iniKey, const QString& subName);

    // A failure: shown unless the run already was, raised unless an error is open.
    void Raise(const QString& text, MESSENGERAPIHANDLE* messenger, TStatusDisplay* errorDisplay);
    // Success again: the run ends and the open error is solved.
    void Solve(MESSENGERAPIHANDLE* messenger);

    const QString IniKey;
    const QByteArray SubName;  // the messenger sub-name; empty for the collector itself
    bool Shown = false;
    int Number = -1;  // the open messenger error; -1 when none
};
