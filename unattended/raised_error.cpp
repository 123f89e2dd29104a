/*
 * Tracks one open messenger error by its number, with -1 for none; Keep changes number_ and the
 * INI key together, so a restart finds the same state.
 */
#include "unattended/raised_error.h"

#include "platform/ini_file.h"
#include "unattended/program_files.h"

TRaisedError::TRaisedError(qorv::platform::TIniFile& ini, QString key) : ini_(ini), key_(std::move(key)) {
    number_ = ini_.ReadInteger(QLatin1String(kSettingsSection), key_, -1);
    if (number_ < 0) {
        number_ = -1;
    }
}

void TRaisedError::Raise(MESSENGERAPIHANDLE* messenger, const QString& subName, const QString& text) {
    if (Raised() || !messenger) {
        return;
    }
    const QByteArray sub = subName.toUtf8();
    const QByteArray message = text.toUtf8();
    int32_t number = -1;
    // An accepted call that hands back a negative number counts as refused, since Raised tests for
    // number_ >= 0.
    if (_SendMessengerErrorMessage(messenger, 2, sub.constData(), &number, message.constData()) != 0 ||
        number < 0) {
        number = -1;
    }
    Keep(number);
}

void TRaisedError::Solve(MESSENGERAPIHANDLE* messenger, const QString& subName) {
    if (!Raised() || !messenger) {
        return;
    }
    const QByteArray sub = subName.toUtf8();
    // A solve accepted by the messenger returns 0 and resets the number to -1.
    Keep(_SendMessengerSolveMessage(messenger, sub.constData(), number_) == 0 ? -1 : number_);
}

void TRaisedError::Keep(int number) {
    number_ = number;
    ini_.WriteInteger(QLatin1String(kSettingsSection), key_, number_);
}
