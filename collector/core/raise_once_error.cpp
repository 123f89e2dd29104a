#include "collector/core/raise_once_error.h"

#include "collector/core/collector_files.h"
#include "collector/core/status_display.h"

TRaiseOnceError::TRaiseOnceError(const QString& iniKey, const QString& subName)
    : IniKey(iniKey), SubName(subName.toUtf8()) {
    Number = ReadErrorNumber(IniKey);
}

void TRaiseOnceError::Raise(const QString& text, MESSENGERAPIHANDLE* messenger,
                            TStatusDisplay* errorDisplay) {
    try {
        if (!Shown) {
            const QString line = StatusLine(text);
            if (errorDisplay) {
                errorDisplay->InsertLine(line);
            }
            Shown = true;
            AppendToLogFile(line);
        }
    } catch (...) {
    }
    try {
        if (Number <= -1 && messenger) {
            const QByteArray bytes = text.toUtf8();
            int32_t number = -1;
            if (_SendMessengerErrorMessage(messenger, 2, SubName.constData(), &number, bytes.constData()) !=
                0) {
                number = -1;
            }
            Number = number;
            WriteErrorNumber(IniKey, Number);
        }
    } catch (...) {
    }
}

void TRaiseOnceError::Solve(MESSENGERAPIHANDLE* messenger) {
    Shown = false;
    try {
        if (Number >= 0 && messenger) {
            if (_SendMessengerSolveMessage(messenger, SubName.constData(), Number) == 0) {
                Number = -1;
            }
            WriteErrorNumber(IniKey, Number);
        }
    } catch (...) {
    }
}
