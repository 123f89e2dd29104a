#pragma once

#include <QString>
#include <optional>

#include "collector/core/collector_settings.h"
#include "collector/settings/settings_controls.h"

namespace qorv::platform {
class TIniFile;
}

// The data collector's settings dialog without its window: reads the settings file,
// holds what the controls show, checks it, tells whether anything changed and writes
// the file. The form shows `Controls` and calls these in the order the user acts.
class TCollectorSettingsModel {
public:
    // `programPath`: the program's folder and name without extension, the stem of the
    // default folders.
    TCollectorSettingsModel(qorv::platform::TIniFile& ini, QString programPath);

    TSettingsControls Controls;

    // Reads the file (what cannot be read keeps its default), creates the import,
    // configuration-transfer and archive folders where missing, and fills Controls.
    void Load();
    // The page shown at opening: that of the first collection switched on.
    QString FirstPage() const;
    // The values as read at opening.
    const TCollectorSettings& Read() const { return read_; }

    // The settings the controls stand for, as they would be written.
    TCollectorSettings Edited() const;

    // The checks before saving, in their order; the first that fails is returned. With
    // TCP collection on and the tunnel switched off, the token is emptied here so that
    // the tunnel server is saved as off.
    std::optional<TSettingsFault> Check();

    // Whether any control differs from what was read; once true it stays true.
    bool Changed();

    // Writes the shown keys and drops the TCP2FTP entries without a value; every other
    // key and section of the file stays as it is (keys written meanwhile by a running
    // collector too). The file is replaced whole or not at all: false with `error` when
    // it could not be written, and then the old file is left as it was.
    bool Save(QString& error);

    // A new access token for the tunnel server: a random UUID in its 36-character text
    // form, lower-case hex digits in groups of 8-4-4-4-12.
    static QString NewTunnelToken();
    // Archiving to FTP was switched on: an empty archive location takes the FTP
    // collection's location, user, password and passive mode.
    void ArchiveToFtpChosen();

private:
    void Show(const TCollectorSettings& s);

    qorv::platform::TIniFile& ini_;
    QString programPath_;
    TCollectorSettings read_;
    bool changed_ = false;
};
