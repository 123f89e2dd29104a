// The settings dialog's connection tests against real peers: a POP3 server (dovecot)
// with TLS, an FTP server (pyftpdlib), and a pseudo-terminal standing in for the radio
// modem's serial port.
#include <gtest/gtest.h>

#include <QSerialPort>

#include "collector/settings/connection_tests.h"
#include "collector/transports/serial/serial_ports.h"
#include "tests/collector/settings/settings_fixture.h"
#include "tests/support/ftp_test_server.h"
#include "tests/support/pop3_test_server.h"
#include "tests/support/pseudo_terminal.h"

namespace qorv::testing {
namespace {

// Without an argument PopCaFile stays empty, and the POP test depends on that for its case of a
// certificate nobody vouches for.
TConnectionTestOptions ShortTimes(const QString& popCaFile = {}) {
    TConnectionTestOptions options;
    // Every peer here answers or refuses: generous bounds for a busy machine.
    options.ConnectTimeoutMs = 60000;
    options.ReadTimeoutMs = 60000;
    options.PopCaFile = popCaFile;
    return options;
}

// Every collection off but the one a test sets up.
TSettingsControls NothingOn() {
    TSettingsControls c;
    // Only TCP and the archive are switched off by hand. The other switches rely on their defaults
    // in TSettingsControls, so a collection that became on by default would need a line here too.
    c.TcpOn = false;
    c.Archive = 0;
    return c;
}

// One set of controls is changed step by step: a good login over TLS, the same login without the
// CA file, a wrong password, then plain POP3. Each step relies on what the former one left in the
// controls.
TEST(SettingsConnectionTests, PopLoginOverTlsChecksTheServersCertificate) {
    Pop3TestServer server(QStringLiteral("logger"), QStringLiteral("secret"));
    ASSERT_TRUE(server.Ready()) << server.Output().toStdString();
    TSettingsControls c = NothingOn();
    c.PopOn = true;
    c.PopSsl = true;
    // The port travels inside the host text, as a user would type it; the controls are given no
    // port of their own.
    c.PopHost = QStringLiteral("localhost:%1").arg(server.TlsPort());
    c.PopUser = QStringLiteral("logger");
    c.PopPassword = QStringLiteral("secret");

    EXPECT_EQ(FaultText(TSettingsConnectionTests(ShortTimes(server.CertificateFile())).Run(c)), "");
    // The test certificate is no system-trusted root: the server is not believed.
    const auto untrusted = TSettingsConnectionTests(ShortTimes()).Run(c);
    // ASSERT rather than EXPECT, because the next lines dereference the fault.
    ASSERT_TRUE(untrusted);
    EXPECT_EQ(untrusted->Control, "PopHostEdit");
    EXPECT_EQ(untrusted->Page, "E-mail");
    EXPECT_FALSE(untrusted->Message.isEmpty());

    // The CA file is given again, so the certificate passes and only the password can be at fault.
    // The fault still names the host box, not the password box.
    c.PopPassword = QStringLiteral("wrong");
    const auto refused = TSettingsConnectionTests(ShortTimes(server.CertificateFile())).Run(c);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->Control, "PopHostEdit");

    // Plain POP3 on the port given with the host.
    c.PopSsl = false;
    // Must be put back: the step before left the wrong password in the controls.
    c.PopPassword = QStringLiteral("secret");
    c.PopHost = QStringLiteral("127.0.0.1:%1").arg(server.PlainPort());
    EXPECT_EQ(FaultText(TSettingsConnectionTests(ShortTimes()).Run(c)), "");
}

// The table tries the collected location alone; the part after it adds an archive location on the
// same server. Only "in/sub" is created at first, so "/missing" and "/archive" do not exist when
// they are tried.
TEST(SettingsConnectionTests, FtpLogsInAndChangesToTheFolder) {
    QTemporaryDir root;
    QDir(root.path()).mkpath(QStringLiteral("in/sub"));
    FtpTestServer server(root.path(), QStringLiteral("logger"), QStringLiteral("l-pass"));
    if (!server.Ready()) {
        GTEST_SKIP() << "no FTP test server (python3-pyftpdlib)";
    }
    const QString host = QStringLiteral("ftp://127.0.0.1:%1").arg(server.Port());
    const TSettingsConnectionTests tests(ShortTimes());
    const struct {
        const char* name;
        QString location;
        const char* password;
        bool passes;
    } cases[] = {
        {"folder", host + "/in/sub", "l-pass", true},
        {"login folder", host, "l-pass", true},
        {"missing folder", host + "/missing", "l-pass", false},
        {"wrong password", host + "/in", "wrong", false},
    };
    // Each row starts from fresh controls, so a password or folder of one row cannot influence the
    // next.
    for (const auto& c : cases) {
        TSettingsControls controls = NothingOn();
        controls.FtpOn = true;
        controls.FtpLocation = c.location;
        controls.FtpUser = QStringLiteral("logger");
        controls.FtpPassword = QLatin1String(c.password);
        controls.FtpPassive = true;
        const auto fault = tests.Run(controls);
        // An empty optional means that the test passed, hence the negation before comparing with
        // the expected result.
        EXPECT_EQ(!fault, c.passes) << c.name;
        if (fault) {
            // A missing folder and a wrong password both mark the location box; the user name and
            // password boxes are not named.
            EXPECT_EQ(fault->Control, "FTPLocEdit") << c.name;
            EXPECT_EQ(fault->Page, "FTP") << c.name;
            EXPECT_FALSE(fault->Message.isEmpty()) << c.name;
        }
    }

    // The archive's location is tried the same way, after the collected one.
    TSettingsControls controls = NothingOn();
    controls.FtpOn = true;
    // This folder exists and the login is right, so the collected location passes and the fault
    // below can only come from the archive.
    controls.FtpLocation = host + "/in";
    controls.FtpUser = QStringLiteral("logger");
    controls.FtpPassword = QStringLiteral("l-pass");
    controls.Archive = 2;
    controls.ArchiveLocation = host + "/archive";
    controls.ArchiveUser = QStringLiteral("logger");
    controls.ArchivePassword = QStringLiteral("l-pass");
    const auto fault = tests.Run(controls);
    ASSERT_TRUE(fault);
    EXPECT_EQ(fault->Control, "ArcLocEdit");
    EXPECT_EQ(fault->Page, "Archive");
    // The only thing that changes between the two runs is this folder. The same controls then
    // pass, which shows that its absence was the whole fault.
    QDir(root.path()).mkpath(QStringLiteral("archive"));
    EXPECT_EQ(FaultText(tests.Run(controls)), "");
}

TEST(SettingsConnectionTests, TheRadioPortMustOpenExclusively) {
    PseudoTerminal line;
    ASSERT_TRUE(line.IsOpen());
    TSettingsControls c = NothingOn();
    c.RadioOn = true;
    c.RadioPort = line.DevicePath();
    c.RadioRate = 19200;
    const TSettingsConnectionTests tests(ShortTimes());
    // The run is made twice on the same line. If the first one kept the port open, the second
    // would be refused, just as it is further down while another holder has it.
    EXPECT_EQ(FaultText(tests.Run(c)), "");
    // Closed again at once: it can be opened again.
    EXPECT_EQ(FaultText(tests.Run(c)), "");

    // A running collector holds it.
    QSerialPort held;
    QString error;
    // The port object lives to the end of the test, so the line is still held while the connection
    // test tries to open it.
    ASSERT_TRUE(OpenCollectorPort(held, line.DevicePath(), 9600, 0, error)) << error.toStdString();
    EXPECT_EQ(FaultText(tests.Run(c)),
              "RadioPortList|Radio|Failed to open communication port: " + line.DevicePath());
}

// All three collections are set up to fail, and the first in the order POP, FTP, radio is
// reported. Switching off the reported one each time brings out the next, so the whole order is
// covered by three runs.
TEST(SettingsConnectionTests, TheFirstFailingTestEndsTheRun) {
    // A port without a listener refuses the connection at once, so the generous time limits are
    // never waited out.
    const QString closed = QStringLiteral("127.0.0.1:%1").arg(FreeTcpPort());
    TSettingsControls c = NothingOn();
    c.PopOn = true;
    c.PopHost = closed;
    c.FtpOn = true;
    c.FtpLocation = "ftp://" + closed;
    c.RadioOn = true;
    c.RadioPort = QStringLiteral("/dev/qorv-no-such-port");
    const auto fault = TSettingsConnectionTests(ShortTimes()).Run(c);
    ASSERT_TRUE(fault);
    EXPECT_EQ(fault->Control, "PopHostEdit");
    c.PopOn = false;
    EXPECT_EQ(TSettingsConnectionTests(ShortTimes()).Run(c)->Control, "FTPLocEdit");
    c.FtpOn = false;
    EXPECT_EQ(TSettingsConnectionTests(ShortTimes()).Run(c)->Control, "RadioPortList");
}

}  // namespace
}  // namespace qorv::testing
