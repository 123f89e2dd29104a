/*
 * Checks how users are created, edited, deleted and given rights on a location. A test opens a
 * dialog on the fixture database, fills its fields and calls the OK handler directly. It then
 * looks at the dialog's result, the messages caught by the scripted ui and the stored rows, and in
 * several cases reads the rows back through the login check or the rights lookup, so both sides
 * must agree on the format. The signed-in user is global state that the fixture sets and clears,
 * because the dialogs treat one's own account differently.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTreeWidget>

#include "datastore/common/password_scrambling.h"
#include "datastore/common/program_names.h"
#include "datastore/common/user_codes.h"
#include "desktop/datatools/users/loc_users_dlg.h"
#include "desktop/datatools/users/location_rights.h"
#include "desktop/datatools/users/user_prop_dlg.h"
#include "desktop/datatools/users/user_record.h"
#include "desktop/datatools/users/users_dlg.h"
#include "desktop/mainwindow/login/user_login.h"
#include "desktop/mainwindow/rights/user_rights.h"
#include "desktop/mainwindow/shell/desktop_session.h"
#include "desktop/tagconfig/pickers/location_selector_dlg.h"
#include "tests/datastore/sql_test_helpers.h"
#include "tests/desktop/datatools/refused_writes.h"
#include "tests/desktop/support/desktop_fixture.h"
#include "tests/desktop/support/scripted_ui.h"
#include "tests/support/summer_time_zone.h"

// The users list, the user editor and the granted users dialog on the desktop fixture:
// ADMINISTRATOR (1, administrator), VIEWER (2) with "Visitor" on location 101.
namespace {

using qorv::testing::FirstRow;
using qorv::testing::RefuseWrites;
using qorv::testing::Scalar;
using qorv::testing::ShowAndSettle;
using qorv::testing::TScriptedUi;

// Runs the user dialogs as ADMINISTRATOR, with VIEWER as the ordinary user to work on. The tests
// count on exactly these two users: new ids and row counts follow from them.
class UsersDialogsTest : public qorv::testing::DatabaseTest {
protected:
    void SetUp() override {
        DatabaseTest::SetUp();
        qorv::testing::StartFromDesktopFixture(*this);
        ASSERT_FALSE(HasFatalFailure());
        // Any right but 0 counts as administrator here.
        db->Execute("UPDATE USERS SET USERRIGHT=0 WHERE USERID=2");
        // The dialogs compare the edited or selected user with this id, which decides whether the
        // administrator box and the delete button are enabled.
        SetCurrentUserId(1);
    }
    void TearDown() override {
        // The id is not part of the fixture object and would otherwise carry over into the next
        // test.
        SetCurrentUserId(0);
        DatabaseTest::TearDown();
    }

    // Finds the error mark by the word red in the control's style sheet, so marking a field in
    // another way would need a change here too.
    bool Marked(QWidget* control) const { return control->styleSheet().contains(QLatin1String("red")); }
    int Count(const QString& sql) { return Scalar(db, sql).toInt(); }
    QString UserColumn(int userId, const char* column) {
        // A column name cannot be bound as a parameter, so it is put into the text. The callers
        // pass literals.
        return Scalar(db, QStringLiteral("SELECT %1 FROM USERS WHERE USERID=%2").arg(QLatin1String(column)).arg(userId))
            .toString();
    }
    // A new user with the name and password filled in.
    std::unique_ptr<TUserPropDlg> NewUser(const QString& name, const QString& password) {
        // The id 0 asks the dialog for a new user. Nothing is saved until the test calls
        // OkBtnClick().
        auto dialog = std::make_unique<TUserPropDlg>(nullptr, db, nullptr, 0);
        dialog->nameEdit->setText(name);
        dialog->pswEdit->setText(password);
        dialog->verifyEdit->setText(password);
        return dialog;
    }

    // As a member the zone is already set when SetUp() runs, and it lasts for the whole test.
    qorv::testing::TSummerTimeZone zone;
    TScriptedUi ui;
};

TEST_P(UsersDialogsTest, TheFirstUserGetsIdOneAndLogsInUntilHisExpiry) {
    // The rights go first, so that no row is left that refers to a deleted user.
    db->Execute("DELETE FROM LOCATIONUSERS");
    db->Execute("DELETE FROM USERS");
    auto dialog = NewUser(QStringLiteral("operator"), QStringLiteral("s3cr\u00E9t"));
    // The name is turned into upper case on entry, before OK, so the test sees what will be
    // stored.
    EXPECT_EQ(dialog->nameEdit->text(), "OPERATOR");
    // click() is used and not setChecked(), because it also emits clicked() as a user's click
    // would.
    dialog->ExpDateBox->click();
    dialog->ExpDatePicker->setDate(QDate(2031, 5, 17));
    dialog->fullNameEdit->setText(QStringLiteral("Olga Operator"));
    dialog->OkBtnClick();
    ASSERT_EQ(dialog->result(), QDialog::Accepted) << ui.messages.join('\n').toStdString();
    // Numbering starts at 1 in an empty table. 0 is not usable as an id, since it stands for a new
    // user in the dialog and for a failed login in CheckUser().
    EXPECT_EQ(dialog->UserId(), 1);
    const QVariantMap row = FirstRow(db, QStringLiteral("SELECT * FROM USERS"));
    EXPECT_EQ(row["USERID"].toInt(), 1);
    EXPECT_EQ(row["USERNAME"].toString(), "OPERATOR");
    // The code is derived from the name in upper case, so computing it from the text as typed
    // would not match.
    EXPECT_EQ(row["USERCODE"].toInt(), ComputeKeyedCode("OPERATOR", "USER", UserCodeConstant, 8));
    EXPECT_EQ(row["USERRIGHT"].toInt(), 0);
    EXPECT_EQ(row["ROOTLOCID"].toInt(), 2);
    // A field left empty is stored as NULL and not as an empty string.
    EXPECT_TRUE(row["PHONE"].isNull());
    EXPECT_TRUE(row["WEBPROFILE"].isNull());

    const TUserIdentity identity = CheckUser(db, QStringLiteral("Operator"), QStringLiteral("s3cr\u00E9t"));
    EXPECT_EQ(identity.userId, 1);
    EXPECT_EQ(identity.expiry, EncodeDate(2031, 5, 17));
    // The name may be typed in any case, but the password may not: the same letters in upper case
    // give the id 0, no login.
    EXPECT_EQ(CheckUser(db, QStringLiteral("OPERATOR"), QStringLiteral("S3CR\u00C9T")).userId, 0);
}

TEST_P(UsersDialogsTest, ARenameKeepsTheIdRightsAndPassword) {
    TUserPropDlg dialog(nullptr, db, nullptr, 2);
    EXPECT_EQ(dialog.idEdit->text(), "2");
    // The stored password is loaded into both fields, so an OK that does not touch them passes the
    // comparison and saves the same password again.
    EXPECT_EQ(dialog.pswEdit->text(), qorv::testing::kViewerPassword);
    EXPECT_EQ(dialog.verifyEdit->text(), qorv::testing::kViewerPassword);
    EXPECT_FALSE(dialog.ExpDateBox->isChecked());
    EXPECT_EQ(FromQDate(dialog.ExpDatePicker->date()), Today() + 365) << "a year ahead, hidden";
    EXPECT_TRUE(dialog.ExpDatePicker->isHidden());
    EXPECT_EQ(dialog.locEdit->text(), "Locations");
    dialog.nameEdit->setText(QStringLiteral("watcher"));
    dialog.OkBtnClick();
    ASSERT_EQ(dialog.result(), QDialog::Accepted) << ui.messages.join('\n').toStdString();
    EXPECT_EQ(Count("SELECT COUNT(*) FROM USERS WHERE USERID=2 AND USERNAME='WATCHER'"), 1);
    // The code depends on the name, so a rename has to write a new one along with it.
    EXPECT_EQ(UserColumn(2, "USERCODE").toInt(), ComputeKeyedCode("WATCHER", "USER", UserCodeConstant, 8));
    EXPECT_EQ(Count("SELECT COUNT(*) FROM LOCATIONUSERS WHERE USERID=2"), 1);
    // Logging in under the new name with the old password shows that the password is still
    // readable after the rename.
    EXPECT_EQ(CheckUser(db, QStringLiteral("watcher"), QLatin1String(qorv::testing::kViewerPassword)).userId, 2);
}

TEST_P(UsersDialogsTest, ANameThatDiffersOnlyInCaseIsRefused) {
    auto dialog = NewUser(QStringLiteral("Viewer"), QString());
    dialog->OkBtnClick();
    // Viewer becomes VIEWER on entry and so meets the existing user. The dialog stays open with
    // the field marked, and no row is added.
    EXPECT_EQ(ui.messages, QStringList{"User name must be unique!"});
    EXPECT_TRUE(Marked(dialog->nameEdit));
    EXPECT_NE(dialog->result(), QDialog::Accepted);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM USERS"), 2);

    // The edited user's own name is his.
    TUserPropDlg own(nullptr, db, nullptr, 2);
    own.OkBtnClick();
    EXPECT_EQ(own.result(), QDialog::Accepted);
}

TEST_P(UsersDialogsTest, EntryChecksMarkTheirField) {
    // Each case breaks one rule and names the field to be marked. An empty name is marked without
    // a message. The limit of the password counts bytes and not characters: 16 letters of two
    // bytes make 32, which is over 30 although the text looks short.
    const struct {
        const char* name;
        QString password, verification, profile;
        const char* marked;
        const char* message;
    } cases[] = {
        {"", "a", "a", "", "nameEdit", ""},
        {"ANNA", "abc", "abd", "", "pswEdit", "Password and Verify Password are not the same!"},
        // 16 characters of two bytes: the scrambled form would not fit USERPSW.
        {"ANNA", QString(16, QChar(0xE4)), QString(16, QChar(0xE4)), "", "pswEdit",
         "The password may hold at most 30 bytes!"},
        {"ANNA", "", "", "../admin", "profileBox", "A web profile is a plain name without \"/\", \"\\\" or \"..\"!"},
        {"ANNA", "", "", "ops\\x", "profileBox", "A web profile is a plain name without \"/\", \"\\\" or \"..\"!"},
        {"ANNA", "", "", "ops/x", "profileBox", "A web profile is a plain name without \"/\", \"\\\" or \"..\"!"},
    };
    for (const auto& c : cases) {
        // The scripted ui is shared by all cases, so the messages of the previous one must be
        // cleared first.
        ui.messages.clear();
        auto dialog = NewUser(QLatin1String(c.name), c.password);
        // NewUser() has put the password into both fields; this makes them differ where the case
        // asks for it.
        dialog->verifyEdit->setText(c.verification);
        dialog->profileBox->setCurrentText(c.profile);
        dialog->OkBtnClick();
        EXPECT_NE(dialog->result(), QDialog::Accepted) << c.marked;
        // Looks the field up by its object name, which therefore has to stay equal to the name in
        // the table. Otherwise Marked() would be given a null pointer.
        QWidget* marked = dialog->findChild<QWidget*>(QLatin1String(c.marked));
        EXPECT_TRUE(Marked(marked)) << c.marked;
        // Joining an empty list gives an empty text, so the case without a message also checks
        // that none was shown.
        EXPECT_EQ(ui.messages.join(""), QLatin1String(c.message));
    }
    EXPECT_EQ(Count("SELECT COUNT(*) FROM USERS"), 2);
    TUserPropDlg dialog(nullptr, db, nullptr, 0);
    EXPECT_EQ(dialog.fullNameEdit->maxLength(), 64) << "the columns' widths";
    EXPECT_EQ(dialog.eMailEdit->maxLength(), 64);
    EXPECT_EQ(dialog.nameEdit->maxLength(), 32);
}

TEST_P(UsersDialogsTest, ProfilesAndTheEmptyPassword) {
    // The default profile and an empty text are both stored as NULL. The capital D is deliberate:
    // the list offers the entry in lower case, so it must be recognised in any case.
    const struct {
        QString shown;
        QVariant stored;
    } cases[] = {
        {QStringLiteral("(Default)"), QVariant()},
        {QStringLiteral(""), QVariant()},
        {QStringLiteral("ops team"), QStringLiteral("ops team")},
    };
    // This number only makes the names distinct. The ids come from the database and go on from the
    // two existing users as 3, 4 and 5, hence the maximum of 5 after the loop.
    int userId = 10;
    for (const auto& c : cases) {
        auto dialog = NewUser(QStringLiteral("USER%1").arg(userId), QString());
        dialog->profileBox->setCurrentText(c.shown);
        dialog->OkBtnClick();
        ASSERT_EQ(dialog->result(), QDialog::Accepted) << c.shown.toStdString();
        const QVariantMap row = FirstRow(db, QStringLiteral("SELECT * FROM USERS WHERE USERID=%1").arg(dialog->UserId()));
        EXPECT_EQ(row["WEBPROFILE"].isNull(), c.stored.isNull()) << c.shown.toStdString();
        if (!c.stored.isNull()) {
            EXPECT_EQ(row["WEBPROFILE"].toString(), c.stored.toString());
        }
        // An empty password is stored as NULL, and the login check refuses such a user even when
        // the password given is empty too.
        EXPECT_TRUE(row["USERPSW"].isNull());
        EXPECT_EQ(CheckUser(db, QStringLiteral("USER%1").arg(userId), QString()).userId, 0)
            << "a user without password never logs in";
        ++userId;
    }
    EXPECT_EQ(Count("SELECT MAX(USERID) FROM USERS"), 5);

    // The choices: "(default)", then the folder's entries that do not begin with ".".
    QTemporaryDir folder;
    QDir(folder.path()).mkdir(QStringLiteral("ops team"));
    QDir(folder.path()).mkdir(QStringLiteral(".hidden"));
    // Opening for writing creates the file. Plain files are offered like folders; only the leading
    // dot keeps an entry out.
    QFile(folder.path() + QStringLiteral("/plain.txt")).open(QIODevice::WriteOnly);
    QStringList choices = WebProfileChoices(folder.path());
    // Must stop the test on failure, because takeFirst() on an empty list is not allowed.
    ASSERT_EQ(choices.size(), 3);
    EXPECT_EQ(choices.takeFirst(), "(default)");
    // The order of the folder's entries is not part of the check; only the default entry has to
    // come first.
    choices.sort();
    EXPECT_EQ(choices, (QStringList{"ops team", "plain.txt"}));
}

TEST_P(UsersDialogsTest, TheAdministratorBoxClearsTheExpiry) {
    db->Execute(QStringLiteral("UPDATE USERS SET WEBPROFILE='ops' WHERE USERID=2"));
    {
        TUserPropDlg dialog(nullptr, db, nullptr, 2);
        // No date is picked, so the one preset in the hidden picker, a year ahead, is saved.
        dialog.ExpDateBox->click();
        dialog.OkBtnClick();
        ASSERT_EQ(dialog.result(), QDialog::Accepted);
    }
    // An expiry that was not stored would read as an invalid date with the year 0, and a zero
    // TDateTime as 1899. A year above 2000 rules out both.
    EXPECT_GT(FirstRow(db, "SELECT EXPIRATIONDATE FROM USERS WHERE USERID=2")["EXPIRATIONDATE"].toDateTime().date().year(),
              2000);
    // A new dialog, so that the box and the profile are read from the saved row and not left over
    // from the first one.
    TUserPropDlg dialog(nullptr, db, nullptr, 2);
    EXPECT_TRUE(dialog.ExpDateBox->isChecked());
    EXPECT_EQ(dialog.profileBox->currentText(), "ops");
    // An administrator has no expiry: the click unchecks the box and also locks it, so that no
    // date can be set again while the right is on.
    dialog.adminBox->click();
    EXPECT_FALSE(dialog.ExpDateBox->isChecked());
    EXPECT_FALSE(dialog.ExpDateBox->isEnabled());
    dialog.OkBtnClick();
    ASSERT_EQ(dialog.result(), QDialog::Accepted);
    const TUserIdentity identity = CheckUser(db, QStringLiteral("VIEWER"), QLatin1String(qorv::testing::kViewerPassword));
    EXPECT_EQ(identity.userRole, 1);
    // An expiry of 0 means none, so the date saved by the first dialog has been removed from the
    // row.
    EXPECT_EQ(identity.expiry, 0);
    EXPECT_EQ(UserColumn(2, "WEBPROFILE"), "ops");

    // Nobody changes his own administrator right.
    TUserPropDlg own(nullptr, db, nullptr, 1);
    EXPECT_FALSE(own.adminBox->isEnabled());
    EXPECT_TRUE(dialog.adminBox->isEnabled());
}

TEST_P(UsersDialogsTest, AFailingSaveKeepsTheOldRowAndTheDialog) {
    // Makes the database refuse updates of the users table with a text that contains the given
    // name, which is looked for in the message below.
    RefuseWrites(db, QStringLiteral("user_update"), QStringLiteral("BEFORE UPDATE ON users"), QString());
    TUserPropDlg dialog(nullptr, db, nullptr, 2);
    dialog.nameEdit->setText(QStringLiteral("renamed"));
    dialog.fullNameEdit->setText(QStringLiteral("Someone else"));
    dialog.OkBtnClick();
    ASSERT_EQ(ui.messages.size(), 1);
    EXPECT_TRUE(ui.messages[0].contains("user_update refused")) << ui.messages[0].toStdString();
    // Without acceptance the dialog stays open and the entries are not lost. Both changed columns
    // still hold their old values.
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(UserColumn(2, "USERNAME"), "VIEWER");
    EXPECT_EQ(UserColumn(2, "FULLNAME"), "VIEWER");
}

TEST_P(UsersDialogsTest, TheListDeletesAUserWithHisRightsButNotOneself) {
    // The row with id 0 is put in by hand, as the editor does not create one. It comes second in
    // the list, between the two fixture users.
    db->Execute("INSERT INTO USERS (USERID, USERNAME, USERRIGHT) VALUES (0, 'GHOST', 0)");
    db->Execute("INSERT INTO LOCATIONUSERS (LOCID, USERID, ACCESSRIGHT) VALUES (102, 2, 4)");
    TUsersDlg list(nullptr, db, nullptr);
    ASSERT_EQ(list.userGrid->topLevelItemCount(), 3);
    EXPECT_EQ(list.userGrid->topLevelItem(0)->text(0), "ADMINISTRATOR");
    EXPECT_EQ(list.userGrid->topLevelItem(0)->checkState(1), Qt::Checked);
    EXPECT_EQ(list.userGrid->topLevelItem(2)->checkState(1), Qt::Unchecked);

    list.userGrid->setCurrentItem(list.userGrid->topLevelItem(0));  // the signed-in user
    EXPECT_FALSE(list.DelBtn->isEnabled());
    EXPECT_TRUE(list.ChangeBtn->isEnabled());
    list.userGrid->setCurrentItem(list.userGrid->topLevelItem(1));  // GHOST, id 0
    // The editor takes the id 0 as the request for a new user, so this row must not be opened for
    // change.
    EXPECT_FALSE(list.ChangeBtn->isEnabled());

    list.userGrid->setCurrentItem(list.userGrid->topLevelItem(2));
    // The first question is answered with no and has to leave all three rows, the second with yes.
    ui.answers = {false, true};
    list.DelBtnClick();
    EXPECT_EQ(Count("SELECT COUNT(*) FROM USERS"), 3);
    list.DelBtnClick();
    EXPECT_EQ(ui.questions, (QStringList{"Do you really want to delete: VIEWER ?", "Do you really want to delete: VIEWER ?"}));
    // From three rows to one: deleting VIEWER also removes the row with the id 0. His rights go
    // too, both the one on 101 and the one added on 102.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM USERS"), 1);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM LOCATIONUSERS WHERE USERID=2"), 0);
    EXPECT_EQ(list.userGrid->topLevelItemCount(), 1);

    // Add runs the editor; its OK fills the list again.
    ui.dialogs.push_back([](QDialog& dialog) {
        // The cast is not checked at run time; the list of dialogs run, compared below, confirms
        // the type.
        auto& editor = static_cast<TUserPropDlg&>(dialog);
        editor.nameEdit->setText(QStringLiteral("second"));
        editor.OkBtnClick();
        return editor.result();
    });
    list.AddBtnClick();
    EXPECT_EQ(ui.dialogsRun, QStringList{"TUserPropDlg"});
    ASSERT_EQ(list.userGrid->topLevelItemCount(), 2);
    // The list is filled anew after OK and the new user becomes the current row, so he need not be
    // searched for.
    EXPECT_EQ(list.userGrid->currentItem()->text(0), "SECOND");
}

TEST_P(UsersDialogsTest, TheRootLocationComesFromThePicker) {
    // Queues two picker runs that both choose 103, the second to repeat the choice. The id is
    // captured by value because the callbacks run after the loop variable has gone.
    for (const int chosen : {103, 103}) {
        ui.dialogs.push_back([chosen](QDialog& dialog) {
            auto& picker = static_cast<TLocationSelectorDlg&>(dialog);
            // The wildcard with the recursive flag yields the items of all levels. Each carries
            // its location id as user data, and that is compared instead of the text.
            for (QTreeWidgetItem* item : picker.NavTree->findItems(QStringLiteral("*"), Qt::MatchWildcard | Qt::MatchRecursive)) {
                if (item->data(0, Qt::UserRole).toInt() == chosen) {
                    picker.NavTree->setCurrentItem(item);
                }
            }
            picker.OKBtnClick();
            return picker.result();
        });
    }
    TUserPropDlg dialog(nullptr, db, nullptr, 2);
    dialog.LocBtnClick();
    EXPECT_EQ(dialog.RootLocationId(), 103);
    EXPECT_EQ(dialog.locEdit->text(), "Reservoir");
    // Emptied as a probe: if the second, equal choice wrote the name again, the field would not
    // stay empty.
    dialog.locEdit->clear();
    dialog.LocBtnClick();  // the same location again changes nothing
    EXPECT_EQ(dialog.locEdit->text(), "");
    EXPECT_EQ(ui.dialogsRun, (QStringList{"TLocationSelectorDlg", "TLocationSelectorDlg"}));
    dialog.OkBtnClick();
    // The saved root comes from the id held by the dialog, so the emptied text field does not
    // matter.
    EXPECT_EQ(UserColumn(2, "ROOTLOCID").toInt(), 103);
}

// Granted users.

TEST(AccessRightTexts, EachTextGivesItsOwnRight) {
    // Texts are recognised in any case, and a blank or empty one means no right, 0.
    const struct {
        const char* text;
        int right;
    } cases[] = {
        {"Visitor (View only)", kRightVisitor}, {"Access Denied", kRightDenied}, {"Supervisor", kRightSupervisor},
        {"Operator", kRightOperator},          {"Fully Excluded", kRightExcluded}, {"OPERATOR", kRightOperator},
        {" ", 0},                              {"", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AccessRightFromText(QLatin1String(c.text)), c.right) << c.text;
        // The way back is checked only where it is unique. The right 0 has two texts in the table,
        // and OPERATOR comes back in the normal spelling.
        if (c.right > 0 && QLatin1String(c.text) != QLatin1String("OPERATOR")) {
            EXPECT_EQ(AccessRightText(c.right), QLatin1String(c.text));
        }
    }
    // A number outside the known rights gives an empty text, which differs from the single blank
    // offered as the first choice.
    EXPECT_EQ(AccessRightText(7), "");
    EXPECT_EQ(AccessRightChoices(), (QStringList{" ", "Access Denied", "Visitor (View only)", "Operator", "Supervisor",
                                                 "Fully Excluded"}));
}

// Adds two users without any right, ids 3 and 4, so that the grid holds users with and without a
// row for the location. It inherits the setup of the base fixture, not its tests.
class GrantedUsersTest : public UsersDialogsTest {
protected:
    void SetUp() override {
        UsersDialogsTest::SetUp();
        qorv::testing::AddDesktopUser(db, 3, QStringLiteral("ANNA"), nullptr, 0);
        qorv::testing::AddDesktopUser(db, 4, QStringLiteral("BERT"), nullptr, 0);
    }
    // Each row as "right|name".
    static QStringList GridRows(const TLocUsersDlg& dialog) {
        QStringList rows;
        for (int row = 0; row < dialog.userGrid->rowCount(); ++row) {
            rows << dialog.userGrid->item(row, TLocUsersDlg::kAccessRightColumn)->text() + "|" +
                        dialog.userGrid->item(row, TLocUsersDlg::kUserNameColumn)->text();
        }
        return rows;
    }
    static void SetRight(TLocUsersDlg& dialog, const QString& user, const QString& right) {
        for (int row = 0; row < dialog.userGrid->rowCount(); ++row) {
            // Sets the cell's text directly, without opening its list. An unknown name changes
            // nothing, so a test should check the result afterwards.
            if (dialog.userGrid->item(row, TLocUsersDlg::kUserNameColumn)->text() == user) {
                dialog.userGrid->item(row, TLocUsersDlg::kAccessRightColumn)->setText(right);
            }
        }
    }
    QStringList Rights(int locationId) {
        QStringList rows;
        TADOQuery query(db);
        // Ordered by user id, each row as id and right, so VIEWER as visitor reads 2|1. Users
        // without a right have no row at all.
        query.SetSQL(QStringLiteral("SELECT USERID, ACCESSRIGHT FROM LOCATIONUSERS WHERE LOCID=%1 ORDER BY USERID")
                         .arg(locationId));
        query.Open();
        for (; !query.Eof(); query.Next()) {
            rows << query.Fields(0)->AsString() + "|" + query.Fields(1)->AsString();
        }
        return rows;
    }
};

TEST_P(GrantedUsersTest, UsersWithARightComeFirstAndUnknownRightsAreDropped) {
    db->Execute("INSERT INTO LOCATIONUSERS (LOCID, USERID, ACCESSRIGHT) VALUES (101, 4, 7)");
    TLocUsersDlg dialog(nullptr, db, 101);
    // BERT's right 7 has no text and shows as empty, yet he is listed with those who have a row,
    // ahead of ANNA and ADMINISTRATOR.
    EXPECT_EQ(GridRows(dialog), (QStringList{"|BERT", "Visitor (View only)|VIEWER", "|ANNA", "|ADMINISTRATOR"}));
    dialog.OkBtnClick();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // OK writes what the grid shows. BERT's empty text means no right, so his row with the 7
    // disappears, while VIEWER keeps his.
    EXPECT_EQ(Rights(101), QStringList{"2|1"});

    TLocUsersDlg unchanged(nullptr, db, 103);
    unchanged.OkBtnClick();
    EXPECT_TRUE(Rights(103).isEmpty());
}

TEST_P(GrantedUsersTest, RightsAreReplacedAndReadByTheLocationTree) {
    {
        TLocUsersDlg dialog(nullptr, db, 101);
        // The blank choice takes the right away, which means that the row is deleted and not
        // stored as 0.
        SetRight(dialog, "VIEWER", " ");
        SetRight(dialog, "ANNA", "Operator");
        // BERT's right chosen in the cell's list, which is still open when OK is pressed.
        ShowAndSettle(dialog, 0);
        // The row is searched by name, because the order of the grid depends on the rights.
        const int bert = dialog.userGrid->findItems("BERT", Qt::MatchExactly).first()->row();
        dialog.userGrid->setCurrentCell(bert, TLocUsersDlg::kAccessRightColumn);
        dialog.userGrid->editItem(dialog.userGrid->item(bert, TLocUsersDlg::kAccessRightColumn));
        auto* list = dialog.userGrid->findChild<QComboBox*>();
        ASSERT_NE(list, nullptr);
        list->setCurrentText("Supervisor");
        // The list is still open, so its text has not reached the cell yet. OK has to take it over
        // first, or BERT's right would be missing from the saved rows.
        dialog.OkBtnClick();
    }
    // ANNA has id 3 and the right 4, operator; BERT has id 4 and the right 3, supervisor. The two
    // pairs look alike but are not interchangeable.
    EXPECT_EQ(Rights(101), (QStringList{"3|4", "4|3"}));
    {
        TLocUsersDlg dialog(nullptr, db, 102);
        SetRight(dialog, "ANNA", "Fully Excluded");
        dialog.OkBtnClick();
    }
    const int root = kRightDenied;
    // The last argument is the parent's right, used when the location has no row for the user. It
    // is chosen to differ from the stored rights, so a fallback cannot pass for a right that was
    // read.
    EXPECT_EQ(ReadLocationAccessRight(db, 0, 3, 101, root), kRightOperator);
    EXPECT_EQ(ReadLocationAccessRight(db, 0, 3, 102, kRightOperator), kRightExcluded);
    EXPECT_EQ(ReadLocationAccessRight(db, 0, 2, 101, root), root) << "no row: the parent's right";
    EXPECT_EQ(ReadLocationAccessRight(db, 0, 4, 101, root), kRightSupervisor);
}

TEST_P(GrantedUsersTest, AFailedSaveKeepsThePreviousRights) {
    // Only the insert for user 4, BERT, is refused. ANNA's row alone would be accepted, so the
    // save fails on one row of several.
    RefuseWrites(db, QStringLiteral("right_insert"), QStringLiteral("BEFORE INSERT ON locationusers"),
                 QStringLiteral("NEW.USERID=4"));
    TLocUsersDlg dialog(nullptr, db, 101);
    SetRight(dialog, "ANNA", "Operator");
    SetRight(dialog, "BERT", "Operator");
    dialog.OkBtnClick();
    ASSERT_EQ(ui.messages.size(), 1);
    EXPECT_TRUE(ui.messages[0].contains("right_insert refused")) << ui.messages[0].toStdString();
    // VIEWER's old right is back and ANNA's new one is not there: removing the old rows and
    // inserting the new ones succeed or fail together.
    EXPECT_EQ(Rights(101), QStringList{"2|1"});
}

// Each fixture class needs its own instantiation; the one for the base class does not cover the
// tests of the derived one.
QORV_INSTANTIATE_DATABASE_TEST(UsersDialogsTest);
QORV_INSTANTIATE_DATABASE_TEST(GrantedUsersTest);

}  // namespace
