// The collector driver wrapper against the test driver and its broken variants, and the
// tag dialog's collector page that edits a tag's address and commands through it.
#include <gtest/gtest.h>

#include <QAction>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <memory>

#include "desktop/tagconfig/driver/daq_dll.h"
#include "desktop/tagconfig/tagdialog/tag_prop_dlg.h"
#include "platform/paths.h"
#include "tests/desktop/support/tag_dialog_fixture.h"
#include "tests/desktop/tagconfig/tagconfig_test.h"

namespace {

using qorv::testing::TagConfigTest;

// Copies the built driver (and its variants) into the program folder, where the desktop
// program looks for drivers.
QString InstallTestDriver(const QString& name) {
    // The tests load through DriverFileName while this name is put together by hand; both have to
    // give the same file name, or the driver is copied but not found.
    const QString fileName = QStringLiteral("lib") + name + QStringLiteral(".so");
    const QString target = qorv::platform::ProgramFolder() + QLatin1Char('/') + fileName;
    // QFile::copy refuses to overwrite, so a copy left by an earlier run has to go first, or that
    // old driver would be the one tested. Neither result is checked here; the binding test checks
    // that the target exists.
    QFile::remove(target);
    QFile::copy(QStringLiteral(QORV_TEST_DRIVER_FOLDER "/") + fileName, target);
    return target;
}

TEST(CollectorDriver, BindingStopsAtTheFirstMissingExportOrARefusedVersion) {
    // The number at the start of a message tells how far binding got: 0 when the library itself is
    // absent, 1 for the refused version, 12 and 16 for missing exports. Names with a path in them
    // get a message without a number.
    const struct {
        const char* name;
        bool loaded;
        const char* messageStart;
    } cases[] = {
        {"qorvTestDriver", true, ""},
        {"qorvTestDriverV1NoDaqCode", true, ""},
        {"qorvTestDriverV3", false, "1. Error: Loading collector driver: libqorvTestDriverV3.so\n"},
        {"qorvTestDriverV2NoDaqCode", false, "12. Error: Loading collector driver: libqorvTestDriverV2NoDaqCode.so\n"},
        {"qorvTestDriverHalfAssets", false, "16. Error: Loading collector driver: libqorvTestDriverHalfAssets.so\n"},
        {"qorvNoSuchDriver", false, "0. Error: Loading collector driver: libqorvNoSuchDriver.so\n"},
        {"../qorvTestDriver", false, "Error: Loading collector driver: lib../qorvTestDriver.so failed!"},
        {"sub/qorvTestDriver", false, "Error: Loading collector driver: libsub/qorvTestDriver.so failed!"},
    };
    for (const auto& c : cases) {
        const QString name = QString::fromLatin1(c.name);
        // Names with a path are expected to be refused, and qorvNoSuchDriver has to stay absent,
        // so neither kind is installed.
        if (IsPlainDriverName(name) && name != QLatin1String("qorvNoSuchDriver")) {
            ASSERT_TRUE(QFile::exists(InstallTestDriver(name))) << c.name;
        }
        TDAQDLL driver(DriverFileName(name));
        EXPECT_EQ(driver.Loaded(), c.loaded) << c.name;
        const QString start = QString::fromLatin1(c.messageStart);
        EXPECT_EQ(driver.GetLastErrorText().left(start.size()), start) << c.name;
        // After the step's line comes the loader's reason.
        if (start.endsWith(QLatin1Char('\n'))) {
            EXPECT_GT(driver.GetLastErrorText().size(), start.size()) << c.name;
        }
    }
}

TEST(CollectorDriver, EditorsRewriteTheTextWithinTheBufferAndReportTheirErrors) {
    InstallTestDriver(QStringLiteral("qorvTestDriver"));
    TDAQDLL driver(DriverFileName(QStringLiteral("qorvTestDriver")));
    ASSERT_TRUE(driver.Loaded()) << driver.GetLastErrorText().toStdString();
    EXPECT_FALSE(driver.HasDigitalAssets());
    EXPECT_EQ(driver.DriverVersion(), 2);
    ASSERT_TRUE(driver.InitializeDriver(QStringLiteral("EDIT=$CODE:$LEN:$TEXT")));
    // With the prefix "0:8191:" of 7 characters the full answer would be 8198 characters long, so
    // the size of 8191 expected below shows the cut on the way back.
    QString text(9000, QLatin1Char('a'));
    ASSERT_TRUE(driver.EditTagProperties(text));
    // The driver saw 8191 characters; its answer is cut to the buffer as well.
    EXPECT_TRUE(text.startsWith(QStringLiteral("0:8191:aaa"))) << text.left(20).toStdString();
    EXPECT_EQ(text.size(), 8191);
    text = QStringLiteral("HI");
    ASSERT_TRUE(driver.EditWriteCommand(text, 32));
    EXPECT_EQ(text, "32:2:HI");
    // The input is now the previous answer, "32:2:HI", which has 7 characters; code 1 and length 7
    // are put in front of it.
    ASSERT_TRUE(driver.EditReadCommand(text, 1));
    EXPECT_EQ(text, "1:7:32:2:HI");

    // This second wrapper uses the same library file while the first is still alive, but it is
    // initialised with properties of its own, which make its edits fail with the text after
    // "FAIL=".
    TDAQDLL failing(DriverFileName(QStringLiteral("qorvTestDriver")));
    ASSERT_TRUE(failing.InitializeDriver(QStringLiteral("FAIL=Address out of range")));
    text = QStringLiteral("unchanged");
    EXPECT_FALSE(failing.EditTagProperties(text));
    EXPECT_EQ(text, "unchanged");
    EXPECT_EQ(failing.GetLastErrorText(), "Address out of range");
    // A successful shutdown keeps the error text, so the reason of a failed edit can still be read
    // after the driver is shut down.
    EXPECT_TRUE(failing.ShutdownDriver());
    EXPECT_EQ(failing.GetLastErrorText(), "Address out of range");
}

class CollectorPageTest : public TagConfigTest {
protected:
    void SetUp() override {
        TagConfigTest::SetUp();
        qorv::testing::AddTagDialogCollectors(db);
        InstallTestDriver(QStringLiteral("qorvTestDriver"));
        // The driver's answer carries the code it was called with, which lets a test tell an
        // address edit from a command edit.
        Exec("UPDATE DAQUNITS SET DRIVERPROPERTIES='EDIT=ADDR($CODE) $TEXT' WHERE DAQID=9");
        Exec("UPDATE TAGS SET LOCID=103, DAQTAG='R17', LOLOLIM=5, TARGET=50, HIHILIM=95 WHERE TAGID=1001");
    }
    // The dialog gets a pointer to tagIdOut, which is a fixture member so that it outlives the
    // dialog returned. Dialogs open at the same time share it.
    std::unique_ptr<TTagPropDlg> Open(int id, int location) {
        tagIdOut = id;
        return std::make_unique<TTagPropDlg>(nullptr, db, nullptr, &tagIdOut, location, 0.0, 0.0);
    }
    // One edit action serves all the buttons, and the button clicked before decides which field it
    // changes, so the click has to come first. The menu it opens is hidden and the action
    // triggered directly.
    static void EditThrough(TTagPropDlg& dialog, QPushButton* button) {
        button->click();
        dialog.daqMenu->hide();
        dialog.daqEditMenu->trigger();
    }
    int tagIdOut = 0;
};

TEST_P(CollectorPageTest, TheDriverEditsAddressAndCommandsAndOkStoresThem) {
    auto dialog = Open(1001, 103);
    EditThrough(*dialog, dialog->daqTagBtn);
    EXPECT_EQ(dialog->daqTagEdit->text(), "ADDR(0) R17");
    ASSERT_NE(dialog->driver, nullptr);
    EditThrough(*dialog, dialog->HiCmdBtn);
    // The command was empty, so $TEXT adds nothing and the answer ends in the blank that follows
    // "ADDR(32)". That blank must also survive storing, as the query at the end shows.
    EXPECT_EQ(dialog->HiCmdEdit->text(), "ADDR(32) ");
    dialog->LoCmdEdit->setText(QStringLiteral("old"));
    dialog->LoCmdBtn->click();
    dialog->daqMenu->hide();
    dialog->daqClearMenu->trigger();
    EXPECT_EQ(dialog->LoCmdEdit->text(), "");
    EXPECT_TRUE(ui.messages.isEmpty()) << ui.messages.join(" / ").toStdString();
    // The page has to be the current one and the dialog visible for the screenshot to show the
    // collector fields.
    dialog->PageControl->setCurrentWidget(dialog->DAQSheet);
    dialog->show();
    SaveScreenshot(*dialog, QStringLiteral("tag_properties_collector_driver"));

    dialog->OkBtnClick();
    ASSERT_EQ(dialog->result(), QDialog::Accepted) << ui.messages.join(" / ").toStdString();
    EXPECT_EQ(Rows("SELECT DAQTAG, HILIMCMD FROM TAGS WHERE TAGID=1001"), QStringList{"ADDR(0) R17|ADDR(32) "});
}

TEST_P(CollectorPageTest, AFailedEditShowsTheDriversErrorDropsItAndTheNextEditTriesTheUnitsDriverAgain) {
    Exec("UPDATE DAQUNITS SET DRIVERPROPERTIES='FAIL=Register 17 is read-only' WHERE DAQID=9");
    auto dialog = Open(1001, 103);
    EditThrough(*dialog, dialog->daqTagBtn);
    // The second attempt gives the same message again, so the failure of the first has not blocked
    // later edits.
    EditThrough(*dialog, dialog->daqTagBtn);
    EXPECT_EQ(ui.messages, (QStringList{"Register 17 is read-only", "Register 17 is read-only"}));
    EXPECT_EQ(dialog->driver, nullptr);
    EXPECT_EQ(dialog->daqTagEdit->text(), "R17");

    // A name that would leave the program folder is not loaded.
    Exec("UPDATE DAQUNITS SET DRIVERNAME='../qorvTestDriver' WHERE DAQID=9");
    // A new dialog is opened after the unit's driver name has changed; the first one stays open
    // beside it.
    auto refused = Open(1001, 103);
    EditThrough(*refused, refused->daqTagBtn);
    EXPECT_EQ(ui.messages.last(), "Error: Loading collector driver: lib../qorvTestDriver.so failed!");
    EXPECT_EQ(refused->driver, nullptr);
}

TEST_P(CollectorPageTest, WithoutAUnitTheMenuSwitchesSynchronisation) {
    auto dialog = Open(0, 102);
    // With no unit there is no driver to ask, so the same edit action writes the fixed command
    // "SYNC=1" and the driver pointer stays null.
    EditThrough(*dialog, dialog->LoCmdBtn);
    EXPECT_EQ(dialog->LoCmdEdit->text(), "SYNC=1");
    EXPECT_EQ(dialog->driver, nullptr);
    dialog->LoCmdBtn->click();
    dialog->daqMenu->hide();
    dialog->daqClearMenu->trigger();
    EXPECT_EQ(dialog->LoCmdEdit->text(), "");
    EXPECT_TRUE(ui.messages.isEmpty());
}

// TEST_P bodies run only through an instantiation, so without this line none of the page tests
// would be executed.
QORV_INSTANTIATE_DATABASE_TEST(CollectorPageTest);

}  // namespace
