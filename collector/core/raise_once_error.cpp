/*
 * Reports a run of failures once through Shown, while the messenger error is raised and solved in
 * steps of its own.
 */
#include "collector/core/raise_once_error.h"

#include "collector/core/collector_files.h"
#include "unattended/status_display.h"

TRaiseOnceError::TRaiseOnceError(const QString& iniKey, const QString& subName)
    : subName_(subName), error_(CollectorIniFile(), iniKey) {}

void TRaiseOnceError::Raise(const QString& text, MESSENGERAPIHANDLE* messenger,
                            TStatusDisplay* errorDisplay) {
    try {
        if (!Shown) {
            const QString line = StatusLine(text);
            if (errorDisplay) {
                errorDisplay->InsertLineAndTrim(line);
            }
            // Set before the log write, so a failing log does not make the next call insert the
            // line again.
            Shown = true;
            AppendToLogFile(line);
        }
    } catch (...) {
    }
    // A separate try, so a failing display or log still lets the messenger error be raised.
    try {
        error_.Raise(messenger, subName_, text);
    } catch (...) {
    }
}

void TRaiseOnceError::Solve(MESSENGERAPIHANDLE* messenger) {
    Shown = false;
    try {
        error_.Solve(messenger, subName_);
    } catch (...) {
    }
}
