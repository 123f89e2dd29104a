/*
 * Turns the dialog's values into trial connections and reports a failure as a TSettingsFault
 * naming the control to mark and its page. Run goes through them in a fixed order and stops at the
 * first fault, so later ones stay untried. Each test builds its own client or port and ends the
 * connection before returning, so nothing carries over to the next.
 */
#include "collector/settings/connection_tests.h"

#include <QSerialPort>

#include "collector/transports/ftp/ftp_client.h"
#include "collector/transports/mail/pop3_client.h"
#include "collector/transports/serial/serial_ports.h"
#include "datastore/common/utilities.h"

std::optional<TSettingsFault> TSettingsConnectionTests::Run(const TSettingsControls& c) const {
    namespace pages = settings_pages;
    if (c.PopOn) {
        if (auto fault = TestPop(c)) {
            return fault;
        }
    }
    if (c.FtpOn) {
        if (auto fault =
                TestFtp(c.FtpLocation, c.FtpUser, c.FtpPassword, c.FtpPassive, "FTPLocEdit", pages::Ftp)) {
            return fault;
        }
    }
    if (c.RadioOn) {
        if (auto fault = TestRadioPort(c)) {
            return fault;
        }
    }
    // Archive values 0, 1 and -1 use no server, so there is nothing to connect to for them.
    if (c.Archive == 2) {
        return TestFtp(c.ArchiveLocation, c.ArchiveUser, c.ArchivePassword, c.ArchivePassive, "ArcLocEdit",
                       pages::Archive);
    }
    return std::nullopt;
}

std::optional<TSettingsFault> TSettingsConnectionTests::TestPop(const TSettingsControls& c) const {
    TPop3Settings settings;
    // The usual port goes into SplitHostPort and is read back after it, so settings.Port has to be
    // set after the split.
    int port = c.PopSsl ? 995 : 110;
    settings.Host = SplitHostPort(c.PopHost, port);
    settings.Port = port;
    settings.UseTls = c.PopSsl;
    settings.User = c.PopUser;
    settings.Password = c.PopPassword;
    settings.CaFile = options_.PopCaFile;
    settings.ConnectTimeoutMs = options_.ConnectTimeoutMs;
    settings.ReadTimeoutMs = options_.ReadTimeoutMs;
    // A whole command may take as long as connecting and reading together: 60000 ms with the
    // default limits.
    settings.CommandTimeoutMs = options_.ConnectTimeoutMs + options_.ReadTimeoutMs;
    // The mail client reports trouble by throwing; it is caught here so that the dialog stays open
    // and shows the text.
    try {
        TPop3Client client(settings);
        client.Connect();
        client.Disconnect();
    } catch (const std::exception& error) {
        return TSettingsFault{QStringLiteral("PopHostEdit"), settings_pages::Email,
                              QString::fromUtf8(error.what())};
    }
    return std::nullopt;
}

std::optional<TSettingsFault> TSettingsConnectionTests::TestFtp(const QString& location, const QString& user,
                                                                const QString& password, bool passive,
                                                                const char* control,
                                                                const QString& page) const {
    TFtpClient client(FtpLocationOptions(location, user, password, passive, options_.ConnectTimeoutMs,
                                         options_.ReadTimeoutMs));
    QString error;
    const bool connected = client.Connect(error);
    // Done after a failed login too; the outcome and its text were already kept in connected and
    // error.
    client.Disconnect();
    if (!connected) {
        return TSettingsFault{QLatin1String(control), page, error};
    }
    return std::nullopt;
}

// A rate of 0 (none chosen) is tried at 9600.
std::optional<TSettingsFault> TSettingsConnectionTests::TestRadioPort(const TSettingsControls& c) const {
    QSerialPort port;
    QString error;
    // The collector opens it so too: exclusively, at the chosen rate.
    if (!OpenCollectorPort(port, c.RadioPort, c.RadioRate > 0 ? c.RadioRate : 9600, 0, error)) {
        return TSettingsFault{QStringLiteral("RadioPortList"), settings_pages::Radio, error};
    }
    // Gives up the exclusive hold, so that the port can be opened again elsewhere.
    port.close();
    return std::nullopt;
}
