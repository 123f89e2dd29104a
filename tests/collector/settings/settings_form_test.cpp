// The settings dialog offscreen, driven through its controls, its questions answered by
// the test.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>

#include "collector/settings/settings_form.h"
#include "platform/ini_document.h"
#include "tests/collector/settings/settings_fixture.h"
#include "tests/support/ftp_test_server.h"
#include "tests/support/scripted_logger.h"
#include "tests/support/window_screenshot.h"

namespace qorv::testing {
namespace {

using Answer = TDialogQuestions::Answer;

// Opens the form with its questions replaced by callbacks that note what was asked and answer from
// the test. The callbacks hold a pointer to the fixture, so a form must not outlive it.
class SettingsFormTest : public SettingsFileTest {
protected:
    std::unique_ptr<TSettingsForm> Open(Answer save = Answer::Yes) {
        TDialogQuestions questions;
        // The answer is copied into the callback and given to every such question of this form. A
        // test that needs another answer opens another form.
        questions.AskYesNoCancel = [this, save](QWidget*, const QString& title, const QString& text) {
            asked << title + ": " + text;
            return save;
        };
        questions.ShowMessage = [this](QWidget*, const QString& text) { messages << text; };
        // Returns whatever the test last put into picked. An empty text stands for a cancelled
        // folder dialog.
        questions.PickFolder = [this](QWidget*, const QString& title, const QString&) {
            asked << title;
            return picked;
        };
        TConnectionTestOptions tests;
        tests.ConnectTimeoutMs = 5000;
        tests.ReadTimeoutMs = 5000;
        auto form = std::make_unique<TSettingsForm>(ini_, ProgramPath(), questions, tests);
        // Construction alone is not enough here: the tests look at the controls only after
        // FormCreate has run.
        form->FormCreate();
        return form;
    }

    QStringList asked;
    QStringList messages;
    QString picked;
};

// First compares the controls with the file, then clicks switches to see which boxes become
// usable, and last shows each page and saves a picture of it.
TEST_F(SettingsFormTest, OpensWithTheFileInItsControlsAndEveryPageCanBeShown) {
    WriteIni(
        QStringLiteral("[SETTINGS]\nimportdir=%1\ntcp=-8000\ntcpuser=logger\nftp=1\nftplocation=ftp://h/in\n"
                       "ftpuser=u\nftppsw=secret\nftpinterval=600\nftpcafile=/etc/ca.pem\npophost=mail:995\n"
                       "popssl=1\narchive=2\narclocation=ftp://arc\nradiorate=19200\ntunneltoken=tok\n")
            .arg(Folder("in")));
    const auto form = Open();
    EXPECT_EQ(form->windowTitle(), "Data Collector Properties");
    // TCP is off, so the dialog opens on the page of the collection that is on, not on TCP/IP.
    EXPECT_EQ(form->ShownPage(), "FTP");
    // The sign of the tcp key is the switch and its amount is the port: -8000 opens as off, with
    // 8000 still in the box.
    EXPECT_FALSE(form->TCPRB->isChecked());
    EXPECT_EQ(form->TCPSpin->value(), 8000);
    EXPECT_EQ(form->TCPUserEdit->text(), "logger");
    EXPECT_EQ(form->FTPLocEdit->text(), "ftp://h/in");
    EXPECT_EQ(form->FTPPswEdit->echoMode(), QLineEdit::Password);
    // The file holds seconds and the box shows minutes: 600 / 60 = 10.
    EXPECT_EQ(form->FTPIntSpin->value(), 10);
    EXPECT_EQ(form->FTPCaFileEdit->text(), "/etc/ca.pem");
    // The file has no separate key that switches mail on; pophost and popssl are its only mail
    // keys.
    EXPECT_TRUE(form->EmailBox->isChecked());
    EXPECT_TRUE(form->SSLBox->isChecked());
    EXPECT_EQ(form->RadioRateList->currentText(), "19200");
    EXPECT_TRUE(form->ArcBox->isChecked());
    EXPECT_EQ(form->TokenEdit->text(), "tok");

    // Enabling rules follow the switches.
    EXPECT_FALSE(form->TCPSpin->isEnabled());
    // The tunnel depends on TCP, so its box is blocked while TCP is off even though the file holds
    // a token. The click on TCPRB below frees the token box without a click on the tunnel switch.
    EXPECT_FALSE(form->TunnelBox->isEnabled());
    EXPECT_TRUE(form->FTPLocEdit->isEnabled());
    EXPECT_TRUE(form->PopHostEdit->isEnabled());
    EXPECT_FALSE(form->RadioPortList->isEnabled());
    EXPECT_TRUE(form->ArcLocEdit->isEnabled());
    // isHidden is asked because the form has not been shown: isVisible would be false for every
    // control then, whatever the form decided.
    EXPECT_TRUE(form->ArcZipBox->isHidden());
    EXPECT_FALSE(form->ImportDirEdit->isEnabled());
    form->TCPRB->click();
    EXPECT_TRUE(form->TCPSpin->isEnabled());
    EXPECT_TRUE(form->CfgXfrEdit->isEnabled());
    EXPECT_TRUE(form->TokenEdit->isEnabled());
    // Changes the archive from FTP to disk, so the zip option appears and the FTP location is
    // blocked.
    form->ArcDiskBox->click();
    EXPECT_FALSE(form->ArcZipBox->isHidden());
    EXPECT_FALSE(form->ArcLocEdit->isEnabled());

    for (const char* page : {"General", "TCP/IP", "FTP", "E-mail", "Radio", "Archive"}) {
        form->ShowPage(QLatin1String(page));
        EXPECT_EQ(form->ShownPage(), QLatin1String(page));
        // The slash and the hyphen are taken out to give a plain file name: "TCP/IP" becomes
        // "tcpip" and "E-mail" becomes "email".
        SaveScreenshot(*form, QStringLiteral("collector_settings_%1.png")
                                  .arg(QString::fromLatin1(page).remove('/').remove('-').toLower()));
    }
}

TEST_F(SettingsFormTest, TheEmailPageHasATabOnlyOnceItIsShown) {
    WriteIni(QStringLiteral("[SETTINGS]\nimportdir=%1\narchive=0\n").arg(Folder("in")));
    const auto form = Open();
    const int email = 3;
    // Ties the index to its page first; if the tabs were reordered, this would fail instead of the
    // visibility checks testing the wrong tab.
    EXPECT_EQ(form->CollectPage->tabText(email), "E-mail");
    EXPECT_FALSE(form->CollectPage->isTabVisible(email));
    EXPECT_EQ(form->ShownPage(), "TCP/IP");
    // Asking for the page also makes its tab visible, so a fault on a hidden page can be shown to
    // the user.
    form->ShowPage("E-mail");
    EXPECT_TRUE(form->CollectPage->isTabVisible(email));
}

TEST_F(SettingsFormTest, TunnelAndArchiveSwitchesFillTheirBoxes) {
    WriteIni(QStringLiteral("[SETTINGS]\nimportdir=%1\narchive=1\ntcp=37\nftplocation=ftp://h\nftpuser=u\n"
                            "ftppsw=p\nftppassive=1\n")
                 .arg(Folder("in")));
    const auto form = Open();
    EXPECT_FALSE(form->TokenEdit->isEnabled());
    form->TunnelCB->click();
    EXPECT_TRUE(form->TokenEdit->isEnabled());
    // A generated token is a UUID in text form: 32 hexadecimal digits and 4 hyphens make 36
    // characters, more than can be typed.
    EXPECT_EQ(form->TokenEdit->text().size(), 36);
    // Typing is held to 32 characters; the generated token stays whole.
    form->TokenEdit->selectAll();
    form->TokenEdit->del();
    // Goes through insert, which respects the box's length limit as typing does: of the 40
    // characters the last 8 are refused.
    for (int i = 0; i < 40; ++i) {
        form->TokenEdit->insert(QStringLiteral("x"));
    }
    EXPECT_EQ(form->TokenEdit->text().size(), 32);

    // The file gives no archive location, so choosing FTP copies location, user, password and
    // passive mode from the FTP page.
    form->ArcBox->click();
    EXPECT_EQ(form->ArcLocEdit->text(), "ftp://h");
    EXPECT_EQ(form->ArcUserEdit->text(), "u");
    EXPECT_EQ(form->ArcPswEdit->text(), "p");
    EXPECT_TRUE(form->ArcPassiveBox->isChecked());

    picked = Folder("elsewhere");
    form->ArcDirBtn->click();
    EXPECT_EQ(form->ArcDirEdit->text(), picked);
    picked.clear();
    form->ImportDirBtn->click();  // cancelled: the folder stays
    EXPECT_EQ(form->ImportDirEdit->text(), Folder("in"));
    // The cancelled question is noted too, and the titles stand in the order of the clicks.
    EXPECT_EQ(asked, QStringList({"Archive directory", "Import directory"}));
}

// Expects no question and a file that is the same character for character. The FTP host "h" is
// only a placeholder, so being accepted also means that no connection test held the dialog back.
TEST_F(SettingsFormTest, AnUnchangedDialogClosesWithoutWriting) {
    WriteIni(QStringLiteral(
                 "[SETTINGS]\nimportdir=%1\narchive=0\ntcp=-8000\nftp=1\nftplocation=ftp://h\nftpuser=u\n"
                 "ftppsw=p\nsms=1\ncom=ttyS0\n")
                 .arg(Folder("in")));
    const QString before = IniText();
    const auto form = Open();
    form->StartBtn->click();
    EXPECT_EQ(form->result(), QDialog::Accepted);
    EXPECT_TRUE(asked.isEmpty());
    EXPECT_EQ(IniText(), before);
}

TEST_F(SettingsFormTest, TheSaveQuestionDecides) {
    WriteIni(QStringLiteral("[SETTINGS]\nimportdir=%1\narchive=0\n").arg(Folder("in")));
    const QString before = IniText();
    for (const Answer answer : {Answer::Cancel, Answer::No}) {
        // The list belongs to the fixture and would otherwise still hold the question of the form
        // before.
        asked.clear();
        const auto form = Open(answer);
        form->StartBtn->click();  // an empty file counts as changed
        EXPECT_EQ(asked, QStringList{"Data Collector Properties: Do you want to save your changes?"});
        EXPECT_EQ(form->result(), answer == Answer::No ? QDialog::Rejected : 0);
        EXPECT_EQ(IniText(), before);
    }
    const auto form = Open(Answer::Yes);
    form->TCPSpin->setValue(8001);
    form->StartBtn->click();
    EXPECT_EQ(form->result(), QDialog::Accepted);
    // Written without a minus sign, because TCP is on.
    EXPECT_EQ(Ini("tcp"), "8001");
    EXPECT_EQ(Ini("archive"), "0");
}

// Two faults are met one after the other: a filter that is too short, then equal folders. Neither
// may lead to a saved file or a closed dialog.
TEST_F(SettingsFormTest, AFailedCheckMarksTheBoxAndKeepsTheDialogOpen) {
    const QString in = Folder("in");
    WriteIni(QStringLiteral("[SETTINGS]\nimportdir=%1\narchivedir=%2\n").arg(in, Folder("arc")));
    const auto form = Open();
    // One character short of the three that a filter prefix needs. The check fails before the user
    // is asked about saving.
    form->FiltersEdit->setText("AB");
    form->StartBtn->click();
    EXPECT_TRUE(form->IsMarked("FiltersEdit"));
    EXPECT_EQ(form->ShownPage(), "General");
    EXPECT_TRUE(asked.isEmpty());

    form->FiltersEdit->setText("ABC");
    // Differs from the import folder in case only. A folder of that spelling need not exist: the
    // comparison is reported before a missing folder would be.
    picked = in.toUpper();
    form->ArcDirBtn->click();
    form->StartBtn->click();
    // The next attempt takes the mark off a box that has been put right.
    EXPECT_FALSE(form->IsMarked("FiltersEdit"));
    EXPECT_TRUE(form->IsMarked("ArcDirEdit"));
    EXPECT_EQ(form->ShownPage(), "Archive");
    EXPECT_EQ(messages, QStringList{"Import and Archive directories may not be the same!"});
    EXPECT_EQ(form->result(), 0);
    // The filter itself was valid by now, but one remaining fault keeps every change out of the
    // file.
    EXPECT_FALSE(HasKey("filters"));
}

TEST_F(SettingsFormTest, AFailingConnectionTestBlocksSaving) {
    // Nobody listens on this port: the FTP login fails at once.
    WriteIni(
        QStringLiteral("[SETTINGS]\nimportdir=%1\narchive=0\ntcp=-37\nftplocation=ftp://127.0.0.1:%2/in\n"
                       "ftpuser=u\nftppsw=p\n")
            .arg(Folder("in"))
            .arg(FreeTcpPort()));
    const QString before = IniText();
    const auto form = Open();
    // Some change is needed: an unchanged dialog closes without trying the connection.
    form->FTPUserEdit->setText("other");
    form->StartBtn->click();
    // The user agreed to save, yet the failed login still wins: the file stays as it was and the
    // dialog stays open.
    EXPECT_EQ(asked.size(), 1);
    EXPECT_TRUE(form->IsMarked("FTPLocEdit"));
    EXPECT_EQ(form->ShownPage(), "FTP");
    ASSERT_EQ(messages.size(), 1);
    EXPECT_FALSE(messages[0].isEmpty());
    EXPECT_EQ(form->result(), 0);
    EXPECT_EQ(IniText(), before);
}

TEST_F(SettingsFormTest, ATestedChangeIsSavedAndEveryOtherKeyKept) {
    QTemporaryDir root;
    // The new folder has to exist before the click, since the connection test logs in and changes
    // to it.
    QDir(root.path()).mkpath(QStringLiteral("in/new"));
    FtpTestServer server(root.path(), QStringLiteral("logger"), QStringLiteral("l-pass"));
    if (!server.Ready()) {
        GTEST_SKIP() << "no FTP test server (python3-pyftpdlib)";
    }
    const QString location = QStringLiteral("ftp://127.0.0.1:%1/in").arg(server.Port());
    WriteIni(
        QStringLiteral("[SETTINGS]\nimportdir=%1\narchive=0\ntcp=-37\nftp=1\nftplocation=%2\nftpuser=logger\n"
                       "ftppsw=l-pass\nftppassive=1\nsms=1\ncom=ttyUSB0\nbaud=19200\nStoreError=12\n"
                       "[TCP2FTP]\nlogger7=ftp://fwd;2\n")
            .arg(Folder("in"), location));
    // Taken before the form opens, so that anything lost between loading and saving shows up in
    // the comparison.
    const platform::IniDocument before = ini_.Snapshot();
    const auto form = Open();
    form->FTPLocEdit->setText(location + "/new");
    form->StartBtn->click();
    EXPECT_EQ(form->result(), QDialog::Accepted) << messages.join('\n').toStdString();

    const platform::IniDocument after = ini_.Snapshot();
    // Walks through the earlier keys of every section, including the SMS keys and TCP2FTP, which
    // the dialog does not show. Only ftplocation may have a new value.
    for (const QString& section : before.Sections()) {
        for (const QString& key : before.Keys(section)) {
            const QString expected = key == "ftplocation" ? location + "/new" : *before.Value(section, key);
            // A key that was dropped is compared as "(missing)", so the failure names it instead
            // of reading an empty optional.
            EXPECT_EQ(after.Value(section, key).value_or("(missing)"), expected) << key.toStdString();
        }
    }
}

TEST_F(SettingsFormTest, AFileThatCannotBeWrittenIsReportedAndTheDialogStays) {
    // Open() works on the fixture's own file, so this test builds its form by hand around a path
    // where no file can be created.
    platform::TIniFile unwritable(QStringLiteral("/proc/qorv-no-such-file.ini"));
    TDialogQuestions questions;
    questions.AskYesNoCancel = [](QWidget*, const QString&, const QString&) { return Answer::Yes; };
    questions.ShowMessage = [this](QWidget*, const QString& text) { messages << text; };
    TSettingsForm form(unwritable, ProgramPath(), questions);
    // With no file to read, the settings count as changed; that is what takes the click as far as
    // the attempt to save.
    form.FormCreate();
    form.StartBtn->click();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].startsWith("The settings could not be saved: ")) << messages[0].toStdString();
    EXPECT_EQ(form.result(), 0);
}

}  // namespace
}  // namespace qorv::testing
