#pragma once

#include <QString>

#include "messenger/qorvmsgr.h"

namespace qorv::platform {
class TIniFile;
}

// One messenger error for a whole run of failures of one source (a worker thread, the
// scan, the scheduler): raised by the first failure the messenger accepts, solved by the
// next success. Its number is kept in the program's INI file under a key ending in
// "Error" (section SETTINGS), so a program restarted in the middle of a run still solves
// it. Main thread only, like every messenger call.
class TRaisedError {
public:
    // Reads the kept number (-1 when the key is missing or unreadable).
    TRaisedError(qorv::platform::TIniFile& ini, QString key);

    const QString& Key() const { return key_; }
    // The raised message's number, -1 when none.
    int Number() const { return number_; }
    bool Raised() const { return number_ >= 0; }

    // Raises an error (category 2) unless one is raised already, and keeps its number.
    // A refusal leaves -1, so the next failure tries again. Nothing without a messenger.
    void Raise(MESSENGERAPIHANDLE* messenger, const QString& subName, const QString& text);
    // Solves the raised error. A refused solve keeps the number for the next success
    // rather than forget a message that is still open. Nothing without a messenger.
    void Solve(MESSENGERAPIHANDLE* messenger, const QString& subName = {});

private:
    void Keep(int number);

    qorv::platform::TIniFile& ini_;
    QString key_;
    int number_ = -1;
};
