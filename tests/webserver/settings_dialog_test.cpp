// The settings dialog: its defaults, the port that follows the HTTPS box, the check of
// the three files, and what it writes.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QSpinBox>
#include <QTemporaryDir>

#include "datastore/common/program_names.h"
#include "platform/registry.h"
#include "tests/support/test_certificate.h"
#include "webserver/core/web_settings.h"
#include "webserver/forms/settings_dialog.h"

using namespace qorv::testing;

namespace {

// Drives the settings model, and in the last test the dialog over it, with a temporary folder for
// the ini and certificate files and the registry for the port. FormCreate loads the starting
// values, SecureBoxClick adjusts the port, and OkBtnClick either names a missing file or writes
// the ini. The registry port is shared by all tests, so it is removed before and after each one.
class SettingsDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        InitRegistryAndServiceNames();
        SetRegistryPort(-1);
    }
    void TearDown() override { SetRegistryPort(-1); }
    // A negative port deletes the value, which is how a test gets a machine without a stored port.
    static void SetRegistryPort(int port) {
        qorv::platform::TRegistry registry(qorv::platform::HKEY_LOCAL_MACHINE);
        ASSERT_TRUE(registry.OpenKey(RegistryRootKey, true));
        if (port < 0)
            registry.DeleteValue("TCPPort");
        else
            registry.WriteInteger("TCPPort", port);
    }
    QString Ini() const { return folder.path() + "/web.ini"; }
    QTemporaryDir folder;
};

TEST_F(SettingsDialogTest, AFirstStartShowsTheRegistryPortAndDefaultFiles) {
    // Has to come before FormCreate, which takes the port from the registry.
    SetRegistryPort(8080);
    TWebServerPropModel model(Ini(), folder.path());
    model.FormCreate();
    EXPECT_EQ(model.Port, 8080);
    EXPECT_EQ(model.Realm, "qorvLumetrax");
    EXPECT_FALSE(model.Secure);
    EXPECT_EQ(model.KeyFile, folder.path() + "/server.key");
    EXPECT_EQ(model.CertFile, folder.path() + "/server.crt");
    EXPECT_EQ(model.RootFile, folder.path() + "/ca.crt");
}

TEST_F(SettingsDialogTest, ThePortFollowsTheHttpsBoxOnlyFromItsStandardValue) {
    TWebServerPropModel model(Ini(), folder.path());
    model.FormCreate();
    struct Case {
        int port;
        bool checked;
        int expected;
    } const cases[] = {{80, true, 443}, {443, false, 80}, {8080, true, 8080}, {443, true, 443}, {80, false, 80}};
    for (const Case& c : cases) {
        // Set again for each case because the model is reused. Only 80 with the box checked and
        // 443 with it unchecked change; 8080 is the user's own choice and stays.
        model.Port = c.port;
        model.SecureBoxClick(c.checked);
        EXPECT_EQ(model.Port, c.expected) << c.port << " " << c.checked;
    }
}

TEST_F(SettingsDialogTest, AMissingFileIsMarkedAndNothingIsWritten) {
    // The files are made under the names FormCreate proposes, so the key and certificate are found
    // and only the root file, changed below, is missing.
    const TTestCertificate certificate = MakeTestCertificate(folder.path());
    TWebServerPropModel model(Ini(), folder.path());
    model.FormCreate();
    model.SecureBoxClick(true);
    model.RootFile = folder.path() + "/missing.crt";
    EXPECT_FALSE(model.OkBtnClick());
    EXPECT_EQ(model.MissingFile, "root");
    EXPECT_FALSE(QFile::exists(Ini()));

    model.RootFile = certificate.CaCertFile;
    // Eight characters too long: the written realm is cut to 32.
    model.Realm = QString(40, 'r');
    ASSERT_TRUE(model.OkBtnClick());
    EXPECT_EQ(model.MissingFile, "");
    const TWebServerSettings written = ReadWebServerSettings(Ini());
    EXPECT_EQ(written.TCPPort, 443);
    EXPECT_EQ(written.SSL, 1);
    EXPECT_EQ(written.Realm, QString(32, 'r'));
    EXPECT_EQ(written.RootCertFile, certificate.CaCertFile);
    EXPECT_EQ(written.KeyFile, certificate.KeyFile);
}

TEST_F(SettingsDialogTest, TheFormShowsTheModelAndLimitsTheRealm) {
    TWebServerPropDlg dialog(Ini(), folder.path());
    dialog.secureBox->setChecked(true);
    // setChecked does not emit clicked, so the click handler is called by hand.
    dialog.secureBoxClick();
    EXPECT_EQ(dialog.portSpin->value(), 443);
    EXPECT_TRUE(dialog.KeyEdit->isEnabled());
    dialog.RealmEdit->setText(QString(40, 'x'));
    EXPECT_EQ(dialog.RealmEdit->text().size(), 32);
    dialog.OkBtnClick();  // the files do not exist: the key edit turns red
    EXPECT_TRUE(dialog.KeyEdit->styleSheet().contains("red"));
    EXPECT_FALSE(QFile::exists(Ini()));
    dialog.show();
    QDir().mkpath(QORV_SCREENSHOT_DIR);
    // The picture is a by-product for people to look at; no check depends on it.
    dialog.grab().save(QStringLiteral(QORV_SCREENSHOT_DIR) + "/webserver_settings_dialog.png");
}

}  // namespace
