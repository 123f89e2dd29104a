#pragma once

#include <QString>
#include <optional>

#include "collector/settings/settings_controls.h"

// Time limits and trust of the settings dialog's connection tests.
struct TConnectionTestOptions {
    int ConnectTimeoutMs = 30000;
    // How long a reply may keep the test waiting.
    int ReadTimeoutMs = 30000;
    // Root certificates a POP3 server over TLS is checked against; empty: the system's
    // trusted roots, as the e-mail collector checks it.
    QString PopCaFile;
};

// Tries the connections the settings describe before they are saved, as the collector
// will make them: the POP3 login, the FTP login and change of folder, the exclusive
// opening of the radio port, and the archive's FTP login. Each runs only when its
// collection is on; the first that fails is returned.
class TSettingsConnectionTests {
public:
    explicit TSettingsConnectionTests(TConnectionTestOptions options = {}) : options_(std::move(options)) {}

    std::optional<TSettingsFault> Run(const TSettingsControls& controls) const;

    std::optional<TSettingsFault> TestPop(const TSettingsControls& controls) const;
    // Logs in at `location` and changes to its folder; a failure marks `control`.
    std::optional<TSettingsFault> TestFtp(const QString& location, const QString& user,
                                          const QString& password, bool passive, const char* control,
                                          const QString& page) const;
    std::optional<TSettingsFault> TestRadioPort(const TSettingsControls& controls) const;

private:
    TConnectionTestOptions options_;
};
