#pragma once

#include <QList>

#include "collector/core/collector_settings.h"

namespace qorv::platform {
class IniDocument;
}

// How the settings dialog compares and writes one key.
enum class TSettingKind {
    Text,          // compared with regard to case, written as shown
    OptionalText,  // as Text, but written only when the file has the key or it is not empty
    Integer,       // compared and written as a number
    Switch,        // compared as on (above 0) or off, written as 1 or 0
    Minutes,       // seconds, compared in whole minutes as the dialog edits them
    Rate,          // a baud rate, written as its text, empty for none (0)
};

// One key of the section SETTINGS that the settings dialog shows and writes, bound to
// the member of TCollectorSettings that carries it.
struct TDialogSettingKey {
    const char* Name;
    TSettingKind Kind;
    QString TCollectorSettings::*TextMember = nullptr;
    int TCollectorSettings::*IntegerMember = nullptr;
};

// The keys the dialog writes, in the order it writes them. The SMS keys are not among
// them: the dialog has no controls for them, so they stay in the file as they are.
const QList<TDialogSettingKey>& DialogSettingKeys();

// Every key of that list as the dialog reads it: missing keys take the dialog's
// defaults (TCP off on port 37, each collection on when its server or port is set),
// and keys that the collector skips while a switch is off are read all the same. Also
// the section TCP2FTP.
TCollectorSettings ReadDialogSettings(const qorv::platform::IniDocument& ini, const QString& programPath);
