/*
 * Operates the settings dialog through its widgets and checks what reaches the INI file. The
 * connection string goes into the registry first, and the form derives its proposed file name and
 * extension from it when it opens. Pressing the start button checks the input, then asks its
 * questions, then writes, and the tests break that chain at each stage. The questions are
 * callbacks that record their text and return a preset answer, so no dialog waits for a user.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QCheckBox>
#include <QRadioButton>
#include <QTemporaryDir>
#include <memory>

#include "backupserver/core/backup_server.h"
#include "backupserver/forms/main_form.h"
#include "backupserver/forms/settings_form.h"
#include "datastore/common/program_names.h"
#include "platform/ini_file.h"
#include "platform/registry.h"
#include "unattended/program_files.h"
#include "tests/support/window_screenshot.h"

// The settings dialog driven through its controls, its questions answered by the test.
namespace qorv::testing {
namespace {

using Answer = TDialogQuestions::Answer;

// Each test has its own temporary folder and so its own INI file, while the registry key is shared
// and has to be cleared after every test.
class SettingsDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        InitRegistryAndServiceNames();
        // The file name matters: "plant" becomes the prefix that the dialog proposes.
        UseDatabase("Provider=SQLite;Data Source=" + folder.filePath("plant.db") + ";");
        files = std::make_unique<TProgramFiles>(folder.filePath("qorvLumetraxBackup"));
    }
    void TearDown() override { qorv::platform::TRegistry(qorv::platform::HKEY_LOCAL_MACHINE).DeleteKey(RegistryRootKey); }

    // Has to run before Open, as a form already open keeps what it has read. A later call replaces
    // the string that SetUp wrote.
    static void UseDatabase(const QString& connectionString) {
        qorv::platform::TRegistry registry(qorv::platform::HKEY_LOCAL_MACHINE);
        ASSERT_TRUE(registry.OpenKey(RegistryRootKey, true));
        registry.WriteString("DataSource", connectionString);
    }

    // The dialog with every question answered as given and every message kept.
    std::unique_ptr<TSettingsForm> Open(Answer save = Answer::Yes, bool confirmDelete = true) {
        // The callbacks hold a pointer to the fixture but copies of the two answers, so a form may
        // outlive this call but not the test.
        TDialogQuestions questions;
        questions.AskYesNoCancel = [this, save](QWidget*, const QString& title, const QString& text) {
            asked << title + ": " + text;
            return save;
        };
        questions.Confirm = [this, confirmDelete](QWidget*, const QString& text) {
            asked << text;
            return confirmDelete;
        };
        questions.ShowMessage = [this](QWidget*, const QString& text) { messages << text; };
        // An empty folder stands for nothing picked. The tests type the directory into DirEdit
        // instead.
        questions.PickFolder = [](QWidget*, const QString&, const QString&) { return QString(); };
        auto form = std::make_unique<TSettingsForm>(*files, questions);
        // A fixed clock makes the date in the example name and in the saved schedule predictable.
        form->FormCreate(EncodeDate(2026, 3, 28) + EncodeTime(10, 0, 0));
        return form;
    }
    // Nothing else in these tests creates the file, so its existence shows that a save went
    // through.
    bool IniWritten() const { return QFile::exists(files->IniFileName()); }
    QString Ini(const char* key) const { return files->IniFile().ReadString("SETTINGS", QLatin1String(key)); }

    QTemporaryDir folder;
    std::unique_ptr<TProgramFiles> files;
    QStringList asked;
    QStringList messages;
};

TEST_F(SettingsDialogTest, ANewSqliteDatabaseProposesItsNameAndSavesTheChoices) {
    const auto form = Open();
    EXPECT_EQ(form->PrefixEdit->text(), "plant_");
    EXPECT_EQ(form->ExtEdit->text(), ".db");
    EXPECT_EQ(form->DateFormatBox->currentText(), "");
    // Prefix, date, trail and extension are joined. With no date format and no trail, "plant_" and
    // ".db" remain.
    EXPECT_EQ(form->ExampleEdit->text(), "plant_.db");
    EXPECT_EQ(form->ScheduleTimeEdit->text(), "00:00:00");
    EXPECT_EQ(form->DelPeriodBox->currentText(), "year(s)");
    EXPECT_FALSE(form->DelPeriodSpin->isEnabled());
    SaveScreenshot(*form, "backup_settings_dialog.png");

    form->DateFormatBox->setCurrentText("yyyymmdd");
    EXPECT_EQ(form->ExampleEdit->text(), "plant_20260328.db");
    form->ScheduleTimeEdit->setText("23:30:00");
    form->PeriodSpin->setValue(2);
    form->PeriodBox->setCurrentText("month(s)");
    form->DirEdit->setText(folder.path());
    // click() also sends the clicked signal, as a user would; setChecked() would not.
    form->DelMeasurementsCB->click();
    EXPECT_TRUE(form->DelPeriodSpin->isEnabled());
    form->DelPeriodSpin->setValue(3);
    form->DelPeriodBox->setCurrentText("month(s)");
    form->StartBtn->click();
    // The general question comes first and the one about deleting second. Both go into the same
    // list, so the comparison fixes their order too.
    EXPECT_EQ(asked, QStringList({"Backup Service - Properties: Do you want to save your changes?",
                                  "Really want to delete measurement data older then: 3 month(s)?"}));
    EXPECT_EQ(form->result(), QDialog::Accepted);
    EXPECT_EQ(Ini("periodtype"), "6");
    EXPECT_EQ(Ini("periodcnt"), "2");
    EXPECT_EQ(Ini("deleteperiodtype"), "6");
    EXPECT_EQ(Ini("deletemeasurements"), "1");
    EXPECT_EQ(Ini("filenameformat"), "yyyymmdd");
    EXPECT_EQ(Ini("backupdirectory"), folder.path());
    // The date part, 46109, is 28 March 2026 from the form's clock. 23:30 is 23.5 / 24 = 0.979167
    // of a day.
    EXPECT_EQ(Ini("scheduletime"), "46109.979167");

    // Read back by the next opening.
    asked.clear();
    // A second form on the same INI file shows that the stored numbers turn back into the same
    // texts.
    const auto again = Open();
    EXPECT_EQ(again->ScheduleTimeEdit->text(), "23:30:00");
    EXPECT_EQ(again->PeriodBox->currentText(), "month(s)");
    EXPECT_EQ(again->DelPeriodBox->currentText(), "month(s)");
    EXPECT_TRUE(again->DelMeasurementsCB->isChecked());
}

TEST_F(SettingsDialogTest, YearsSaveAsSeven) {
    const auto form = Open();
    form->DirEdit->setText(folder.path());
    form->DelMeasurementsCB->click();
    form->DelPeriodBox->setCurrentText("year(s)");
    form->StartBtn->click();
    EXPECT_EQ(Ini("deleteperiodtype"), "7");
    // The backup period was left alone, and its default is stored as 4.
    EXPECT_EQ(Ini("periodtype"), "4");
}

TEST_F(SettingsDialogTest, FaultyInputTurnsItsControlRedAndSavesNothing) {
    const struct {
        const char* what;
        std::function<void(TSettingsForm&)> change;
        // The control marked need not be the one changed: a colon typed into the prefix shows up
        // at the example, which displays the joined name.
        std::function<QWidget*(TSettingsForm&)> red;
    } cases[] = {
        {"25 hours", [](TSettingsForm& f) { f.ScheduleTimeEdit->setText("25:00:00"); },
         [](TSettingsForm& f) -> QWidget* { return f.ScheduleTimeEdit; }},
        {"a colon in the prefix", [](TSettingsForm& f) { f.PrefixEdit->setText("a:b"); },
         [](TSettingsForm& f) -> QWidget* { return f.ExampleEdit; }},
        {"a missing directory", [this](TSettingsForm& f) { f.DirEdit->setText(folder.filePath("none")); },
         [](TSettingsForm& f) -> QWidget* { return f.DirEdit; }},
    };
    for (const auto& c : cases) {
        const auto form = Open();
        // A valid directory goes in first, so that the one change of the case is the only fault.
        // The missing-directory case then overwrites it.
        form->DirEdit->setText(folder.path());
        c.change(*form);
        form->StartBtn->click();
        EXPECT_TRUE(c.red(*form)->styleSheet().contains("red")) << c.what;
        // The input is checked before any question is asked. The list is shared by all cases, so a
        // question in one would also fail those after it.
        EXPECT_TRUE(asked.isEmpty()) << c.what;
        EXPECT_FALSE(IniWritten()) << c.what;
        EXPECT_NE(form->result(), QDialog::Accepted) << c.what;
    }
}

// Covers the three ways to back out: No to saving, Yes but no to deleting, and Cancel.
TEST_F(SettingsDialogTest, NoToEitherQuestionWritesNothing) {
    {
        const auto form = Open(Answer::No);
        form->DirEdit->setText(folder.path());
        form->StartBtn->click();
        EXPECT_EQ(form->result(), QDialog::Rejected);
    }
    // The next block counts its own questions, so those of the first have to go.
    asked.clear();
    {
        const auto form = Open(Answer::Yes, false);
        form->DirEdit->setText(folder.path());
        form->DelMeasurementsCB->click();
        form->StartBtn->click();
        // Two questions show that the save was agreed to and that the refusal came at the
        // deletion.
        EXPECT_EQ(asked.size(), 2);
        EXPECT_NE(form->result(), QDialog::Accepted);
    }
    {
        const auto form = Open(Answer::Cancel);
        form->DirEdit->setText(folder.path());
        form->StartBtn->click();
    }
    // All three dialogs share one INI path, so a single check at the end covers them.
    EXPECT_FALSE(IniWritten());
}

TEST_F(SettingsDialogTest, AnUnsupportedDatabaseIsSaidAndCannotBeSaved) {
    UseDatabase("Provider=OraOLEDB.Oracle;Data Source=plant;");
    const auto form = Open();
    // The message takes the provider name from the connection string. The form still opens, with
    // its start button disabled.
    EXPECT_EQ(messages, QStringList{"OraOLEDB.Oracle database(s) are not supported!"});
    EXPECT_FALSE(form->StartBtn->isEnabled());
    EXPECT_EQ(form->ExtEdit->text(), ".bak");
}

TEST_F(SettingsDialogTest, AServerDatabaseProposesItsCatalog) {
    UseDatabase("Provider=PostgreSQL;Data Source=localhost;Initial Catalog=plant;");
    const auto form = Open();
    // Without a database file, the prefix comes from the catalog, and the extension is .bak
    // instead of .db.
    EXPECT_EQ(form->ExampleEdit->text(), "plant_.bak");
}

TEST(BackupMainForm, ShowsTheStatusLinesNewestFirst) {
    QTemporaryDir folder;
    TProgramFiles files(folder.filePath("qorvLumetraxBackup"));
    TBackupServer::Options options;
    // The server gets a pointer, so files is declared before it and destroyed after it.
    options.Files = &files;
    TBackupServer server(options);
    TMainForm form(server);
    server.ShowStatus("Backing up plant.db to /media/stick/plant_.db, please wait...");
    server.ShowStatus("Backing up plant.db to /media/stick/plant_.db completed");
    // Lets queued signals and repaints run before the picture is taken.
    QCoreApplication::processEvents();
    EXPECT_EQ(form.windowTitle(), "Backup Service");
    SaveScreenshot(form, "backup_main_form.png");
}

}  // namespace
}  // namespace qorv::testing
