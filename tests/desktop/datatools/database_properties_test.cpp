/*
 * Drives the database login dialog from code and compares its fields and the registry values under
 * RegistryRootKey with what each input should lead to. The fixture clears the three values first;
 * a test then fills the fields, calls a button's handler directly and reads the registry back.
 * Message texts, questions and nested dialogs go through the scripted ui object, which records
 * them or runs a queued callback in the user's place. Expectations branch on IsPostgreSQL because
 * the fixture's tests are parameterised by database kind. The connection string functions are
 * tested without dialog or registry.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QFileInfo>
#include <QTemporaryDir>

#include "datastore/common/password_scrambling.h"
#include "datastore/common/program_names.h"
#include "desktop/datatools/database/connection_edit_dlg.h"
#include "desktop/datatools/database/connection_string_parts.h"
#include "desktop/datatools/database/login_db_dlg.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "tests/desktop/support/scripted_ui.h"
#include "tests/support/test_database.h"
#include "tests/support/window_screenshot.h"

// "Database Properties": what it shows from the registry, and what OK stores.
namespace {

using namespace qorv::platform;
using qorv::testing::TScriptedUi;

class DatabasePropertiesTest : public qorv::testing::DatabaseTest {
protected:
    void SetUp() override {
        DatabaseTest::SetUp();
        InitRegistryAndServiceNames();
        TRegistry registry(HKEY_LOCAL_MACHINE);
        ASSERT_TRUE(registry.OpenKey(RegistryRootKey, true));
        for (const char* name : {"DataSource", "User", "Password"}) {
            registry.DeleteValue(name);
        }
    }
    QString Stored(const QString& name) const {
        TRegistry registry(HKEY_LOCAL_MACHINE);
        return registry.OpenKeyReadOnly(RegistryRootKey) && registry.ValueExists(name) ? registry.ReadString(name)
                                                                                        : QStringLiteral("<none>");
    }
    // The dialog after its start-up timer, with the given texts typed in.
    std::unique_ptr<TloginDbDlg> Dialog(const QString& connection, const QString& user, const QString& password) {
        // Calling the timer's handler runs the start-up step at once, without an event loop. The
        // texts go in afterwards so that start-up cannot replace them.
        auto dialog = std::make_unique<TloginDbDlg>(nullptr);
        dialog->CheckTimerTimer();
        dialog->connectionEdit->setPlainText(connection);
        dialog->userEdit->setText(user);
        dialog->passwordEdit->setText(password);
        return dialog;
    }
    // The test database's string with its credentials taken out.
    QString PlainString() const {
        // A trailing ";" survives: "Provider=P;User ID=u;Password=p;" splits into four parts, the
        // last one empty, and the two that are kept join to "Provider=P;".
        QStringList kept;
        for (const QString& part : testDatabase->ConnectionString().split(';')) {
            const QString key = part.section('=', 0, 0).trimmed().toUpper();
            if (key != "USER ID" && key != "PASSWORD") kept << part;
        }
        return kept.join(';');
    }
    QString CredentialOf(const char* key) const {
        for (const QString& part : testDatabase->ConnectionString().split(';')) {
            if (part.section('=', 0, 0).trimmed().compare(key, Qt::CaseInsensitive) == 0) {
                // Takes everything after the first "=", so a value that itself holds "=" stays
                // whole: "Password=a=b" gives "a=b".
                return part.section('=', 1);
            }
        }
        return QString();
    }
    TScriptedUi ui;
};

TEST_P(DatabasePropertiesTest, AnEmptyRegistryShowsTheDefaultFileWithItsRepair) {
    TloginDbDlg dialog(nullptr);
    dialog.CheckTimerTimer();
    EXPECT_EQ(dialog.connectionEdit->toPlainText(),
              "Provider=SQLite;Data Source=" + ProgramFolder() + "/database/" + BaseName + ".db;");
    EXPECT_TRUE(dialog.userEdit->text().isEmpty());
    // Asks whether the button would show if the dialog did; isVisible() would be false for every
    // child here, as the dialog has not been shown yet.
    EXPECT_TRUE(dialog.RepairBtn->isVisibleTo(&dialog));
    dialog.connectionEdit->setPlainText("Provider=PostgreSQL;Data Source=localhost:5432;Initial Catalog=x;");
    EXPECT_FALSE(dialog.RepairBtn->isVisibleTo(&dialog));

    // A compaction's long failure text makes room for itself without squeezing the
    // connection box, and goes when the string changes.
    dialog.show();
    // Lets the layout settle, so that the height measured next is the one on screen and a fair
    // base for the comparison after the long text.
    QApplication::processEvents();
    const int boxHeight = dialog.databaseBox->height();
    dialog.Compaction().ShowLine(
        "Failed to compact/repair the database!\r\n\nNote: The database might be in use by other "
        "applications/services, please close them and try again!",
        Qt::red);
    QApplication::processEvents();
    EXPECT_EQ(dialog.databaseBox->height(), boxHeight);
    // heightForWidth is the height the wrapped text needs at the label's present width; a lower
    // label would cut lines off.
    EXPECT_GE(dialog.RepairLab->height(), dialog.RepairLab->heightForWidth(dialog.RepairLab->width()));
    qorv::testing::SaveScreenshot(dialog, "database_properties_compaction_failed.png");
    dialog.connectionEdit->setPlainText("Provider=SQLite;Data Source=/tmp/other.db;");
    EXPECT_TRUE(dialog.RepairLab->text().isEmpty());
    qorv::testing::SaveScreenshot(dialog, "database_properties_changed.png");
}

TEST_P(DatabasePropertiesTest, CredentialsInTheStringMoveToTheLoginFields) {
    // The test database's own string carries them on PostgreSQL; on SQLite they are
    // added (and ignored by the open).
    const QString user = IsPostgreSQL() ? CredentialOf("User ID") : "someone";
    const QString password = IsPostgreSQL() ? CredentialOf("Password") : "secret";
    // Trailing semicolons are cut so that exactly one separates the appended credentials, and so
    // that the stored string can be expected as plain plus a single ";".
    QString plain = PlainString();
    while (plain.endsWith(';')) plain.chop(1);
    auto dialog = Dialog(plain + ";User ID=" + user + ";Password=" + password, "", "");
    dialog->OKBtnClick();
    // Fatal, since the registry checks below mean nothing after a refused login; the recorded
    // messages show the reason.
    ASSERT_EQ(dialog->result(), QDialog::Accepted) << ui.messages.join('\n').toStdString();
    EXPECT_EQ(Stored("DataSource"), plain + ";");
    EXPECT_EQ(Stored("User"), user);
    // The marker shows that the password was not stored as typed, and the next check reads it back
    // through UnscramblePassword instead of comparing scrambled text.
    EXPECT_TRUE(Stored("Password").startsWith(QChar(kScrambleMarker)));
    EXPECT_EQ(UnscramblePassword(Stored("Password")), password);
    EXPECT_EQ(dialog->userEdit->text(), user);
    EXPECT_TRUE(ui.messages.last().startsWith("The one time database login is succesfully completed"));
}

TEST_P(DatabasePropertiesTest, EmptyLoginIsStoredAsAnEmptyUserAndTheScrambledEmptyPassword) {
    if (IsPostgreSQL()) GTEST_SKIP() << "the test server needs a login";
    auto dialog = Dialog(testDatabase->ConnectionString(), "", "");
    dialog->OKBtnClick();
    ASSERT_EQ(dialog->result(), QDialog::Accepted) << ui.messages.join('\n').toStdString();
    EXPECT_EQ(Stored("User"), "");
    EXPECT_TRUE(Stored("Password").startsWith(QChar(kScrambleMarker)));
    EXPECT_EQ(UnscramblePassword(Stored("Password")), "");
}

// Each refused string must leave the registry as SetUp left it. A case with a message expects
// exactly one message box; a case without one expects a question naming the file instead.
TEST_P(DatabasePropertiesTest, StringsThatCannotBeOpenedStoreNothing) {
    QTemporaryDir folder;
    // The folder exists and only the file is missing, so the dialog gets as far as asking about a
    // new file.
    const QString missingFile = folder.filePath("typo.db");
    struct Case {
        QString connection;
        QString password;
        QString message;
    };
    std::vector<Case> cases = {
        {"Driver={SQL Server};Server=x;Database=y;", "", "ODBC drivers are not supported anymore"},
        {"Provider=OraOLEDB.Oracle;Data Source=x;", "", "is not available"},
        // Asked whether to make a new file, answered No.
        {"Provider=SQLite;Data Source=" + missingFile + ";", "", ""},
    };
    // A wrong password can only fail on the server, since the SQLite open ignores credentials.
    if (IsPostgreSQL()) {
        cases.push_back({PlainString(), "wrong", "Failed to open database!"});
    }
    for (const Case& test : cases) {
        SCOPED_TRACE(test.connection.toStdString());
        // Cleared for each case so that the count of one below covers this case alone. The
        // questions are not cleared, which is why only the last is looked at.
        ui.messages.clear();
        auto dialog = Dialog(test.connection, IsPostgreSQL() ? CredentialOf("User ID") : "", test.password);
        dialog->OKBtnClick();
        EXPECT_NE(dialog->result(), QDialog::Accepted);
        EXPECT_EQ(Stored("DataSource"), "<none>");
        EXPECT_EQ(Stored("Password"), "<none>");
        if (test.message.isEmpty()) {
            EXPECT_TRUE(ui.messages.isEmpty());
            EXPECT_TRUE(ui.questions.last().contains(missingFile));
        } else {
            ASSERT_EQ(ui.messages.size(), 1);
            EXPECT_TRUE(ui.messages[0].contains(test.message)) << ui.messages[0].toStdString();
        }
    }
    // Opening a missing SQLite file normally creates it, so this shows that answering No came
    // before any open.
    EXPECT_FALSE(QFileInfo::exists(missingFile));
}

TEST_P(DatabasePropertiesTest, TheEditorBuildsEitherKindAndCancelChangesNothing) {
    auto dialog = Dialog("Provider=SQLite;Data Source=/data/a.db;", "", "");
    // Queued before the button is pressed, because the handler shows the editor and needs its
    // answer before it returns. The cast relies on that dialog being the connection editor.
    ui.dialogs.push_back([](QDialog& shown) {
        auto& editor = static_cast<TConnectionEditDlg&>(shown);
        EXPECT_EQ(editor.FileEdit->text(), "/data/a.db");
        editor.ServerRadio->setChecked(true);
        editor.HostEdit->setText("db.example");
        editor.PortEdit->setValue(5433);
        editor.DatabaseEdit->setText("plant");
        return int(QDialog::Accepted);
    });
    dialog->ConStrBtnClick();
    EXPECT_EQ(dialog->connectionEdit->toPlainText(),
              "Provider=PostgreSQL;Data Source=db.example:5433;Initial Catalog=plant;");
    ui.dialogs.push_back([](QDialog& shown) {
        auto& editor = static_cast<TConnectionEditDlg&>(shown);
        // This editor starts blank, although the dialog behind it already holds a server string
        // with the database "plant".
        EXPECT_TRUE(editor.DatabaseEdit->text().isEmpty());
        editor.FileEdit->setText("/data/b.db");
        return int(QDialog::Rejected);
    });
    dialog->NewBtnClick();
    // The rejected editor's "/data/b.db" must not arrive; the string accepted in the first round
    // stays.
    EXPECT_EQ(dialog->connectionEdit->toPlainText(),
              "Provider=PostgreSQL;Data Source=db.example:5433;Initial Catalog=plant;");
}

// A text with ";" would end its clause and start another of the user's making.
TEST(ConnectionStringParts, StringsAreReadBackAndPartsThatWouldBreakOneAreRefused) {
    // Reading is lenient about case, a space after ";" and "Database" as another name for "Initial
    // Catalog"; writing the parts back gives the one standard form.
    const TConnectionParts server = ConnectionPartsOf("provider=postgresql; Data Source=db.example:5433;Database=plant");
    EXPECT_TRUE(server.Server);
    EXPECT_EQ(server.Host, "db.example");
    EXPECT_EQ(server.Port, 5433);
    EXPECT_EQ(ConnectionStringOf(server), "Provider=PostgreSQL;Data Source=db.example:5433;Initial Catalog=plant;");
    EXPECT_EQ(ConnectionPartsOf("Provider=SQLite;Data Source=/a/b.db;").File, "/a/b.db");
    EXPECT_FALSE(ConnectionPartsOf("Provider=OraOLEDB.Oracle;Data Source=x;").Server);

    TConnectionParts broken = server;
    // Written unchecked, this name would add a Password clause. The refusal is an empty string,
    // and each broken copy starts from the valid parts so that a single field is at fault.
    broken.Database = "plant;Password=x";
    EXPECT_EQ(ConnectionStringOf(broken), "");
    broken = server;
    broken.Host = " ";
    EXPECT_EQ(ConnectionStringOf(broken), "");
    TConnectionParts file;
    file.File = "/a/b;c.db";
    EXPECT_EQ(ConnectionStringOf(file), "");
}

// Supplies the parameters for the TEST_P bodies above, which have none to run with otherwise.
QORV_INSTANTIATE_DATABASE_TEST(DatabasePropertiesTest);

}  // namespace
