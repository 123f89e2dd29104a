/*
 * Checks report hosts from the text of an address up to the row in REPORTHOSTS. Two plain tests
 * call the address splitting and the entry checks directly. The database fixture drives the
 * property dialog and the host list with real widgets, local sockets and an FTP server. A dialog
 * test fills the fields with Enter, presses OK through PressOk, which waits for the asynchronous
 * reachability test, and then looks at the stored row, the texts in ui.messages or the red marks.
 * Folder choices, answers to questions and handlers for nested dialogs go into ui before the click
 * that uses them up.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTreeWidget>

#include "datastore/common/password_scrambling.h"
#include "desktop/chartsreports/hosts/host_entry_checks.h"
#include "desktop/chartsreports/hosts/host_prop_dlg.h"
#include "desktop/chartsreports/hosts/host_reachability.h"
#include "desktop/chartsreports/hosts/report_hosts_dlg.h"
#include "desktop/mainwindow/shell/dialog_registry.h"
#include "reportengine/delivery/host_types.h"
#include "tests/desktop/chartsreports/chartsreports_test.h"
#include "tests/support/ftp_test_server.h"
#include "tests/support/loopback_ports.h"

namespace {

using qorv::testing::ChartsReportsTest;
using qorv::testing::FreeTcpPort;
using qorv::testing::FtpTestServer;

// The default port follows the type and not the scheme in the text: "web.example/post" names no
// scheme, yet as htHttps it gives 443. A port in the address wins over that default, as 2121 does
// over the FTP port, and a port written as a service name ends at the number of that service, 21
// for ":ftp" and 25 for ":smtp".
TEST(ReportHostAddressTest, HostAndPortFollowTheTypesDefaults) {
    const struct {
        int type;
        const char* address;
        const char* host;
        int port;
    } cases[] = {
        {htFtpActive, "ftp://files.example/reports", "files.example", 21},
        {htFtpsPassive, "ftp://files.example:2121/reports", "files.example", 2121},
        {htHttp, "http://web.example/post", "web.example", 80},
        {htHttps, "web.example/post", "web.example", 443},
        {htSmtp, "mail.example", "mail.example", 25},
        {htTcp, "dump.example", "dump.example", 23},
        {htTcp, "dump.example:9000", "dump.example", 9000},
        {htFtpPassive, "ftp://files.example:ftp/reports", "files.example", 21},
        {htSmtp, "mail.example:smtp", "mail.example", 25},
    };
    for (const auto& c : cases) {
        const TReportHostAddress split = SplitReportHostAddress(c.type, QLatin1String(c.address));
        EXPECT_EQ(split.Host, QLatin1String(c.host)) << c.address;
        EXPECT_EQ(split.Port, c.port) << c.address;
    }
}

// The check returns the object name of the entry to mark, and an empty name means the row may be
// saved. FTP types need a user code and a password, SMTP needs the mail address, while HTTP and
// TCP pass with a name and an address. An address of blanks counts as missing.
TEST(ReportHostEntryTest, TheFirstFailingEntryIsNamed) {
    const auto host = [](int type, const char* address, const char* code, const char* password,
                         const char* mail) {
        TReportHostRow row;
        row.Name = QStringLiteral("Host");
        row.Type = type;
        row.Address = QLatin1String(address);
        row.UserCode = QLatin1String(code);
        row.Password = QLatin1String(password);
        // The mail address has no field of its own in the row; it travels in UserName, which is
        // why its failure names UserNameEdit.
        row.UserName = QLatin1String(mail);
        return row;
    };
    TReportHostRow unnamed = host(htFolder, "/tmp", "", "", "");
    unnamed.Name.clear();
    TReportHostRow longPassword = host(htFtpActive, "ftp://a", "u", "", "");
    longPassword.Password = QString(32, QChar(0x00E9));  // two bytes each: too long once scrambled
    const struct {
        TReportHostRow row;
        const char* control;
    } cases[] = {
        {unnamed, "nameEdit"},
        {host(-1, "/tmp", "", "", ""), "typeBox"},
        {host(htFolder, "   ", "", "", ""), "adrEdit"},
        {host(htFtpPassive, "ftp://a", "", "pw", ""), "UserCodeEdit"},
        {host(htFtpsActive, "ftp://a", "u", "", ""), "PswEdit"},
        {host(htSmtp, "mail", "", "", ""), "UserNameEdit"},
        {host(htSmtp, "mail", "", "", "a@b.example"), ""},
        {host(htHttp, "web", "", "", ""), ""},
        {host(htTcp, "dump:9000", "", "", ""), ""},
        {longPassword, "PswEdit"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CheckReportHostEntry(c.row).control, QLatin1String(c.control))
            << c.row.Address.toStdString();
    }
}

// Adds helpers for the property dialog to the shared fixture, which supplies the database db and
// the recorded user interface ui.
class ReportHostsTest : public ChartsReportsTest {
protected:
    // Presses OK and waits for the reachability test it starts; true when the host was
    // reached (the dialog then saved or reported the failure). OK stays disabled
    // meanwhile.
    bool PressOk(THostPropDlg& dialog) {
        // The spy has to exist before the click, or a result emitted early would be lost and the
        // wait below would run out.
        QSignalSpy tested(&dialog, &THostPropDlg::ReachabilityTested);
        dialog.OkBtnClick();
        // A started test keeps OK disabled, so OK enabled with nothing running means none was
        // started. A test already finished within the click would look the same here, so the
        // helper depends on results arriving later through the event loop.
        if (!dialog.reachability->Running() && dialog.OkBtn->isEnabled()) {
            return false;  // an entry check failed
        }
        EXPECT_FALSE(dialog.OkBtn->isEnabled());
        dialog.OkBtnClick();  // a second press while testing does nothing
        // QSignalSpy::wait only notices signals emitted after it is called. Without this condition
        // a result that is already there would cost the full 15 seconds.
        if (tested.isEmpty()) {
            tested.wait(15000);
        }
        // Exactly one result also proves that the second press started no test of its own.
        EXPECT_EQ(tested.size(), 1);
        EXPECT_TRUE(dialog.OkBtn->isEnabled());
        // The signal's first argument tells whether the host was reached. The emptiness test
        // guards first(), because the EXPECT above does not stop the function after a timeout.
        return !tested.isEmpty() && tested.first().first().toBool();
    }
    // The type is looked up by its code, since the order of the list differs from the codes.
    // Arguments left out overwrite their fields with empty text, so a test that wants to keep
    // loaded values must set the widgets itself.
    static void Enter(THostPropDlg& dialog, const QString& name, int type, const QString& address,
                      const QString& code = QString(), const QString& password = QString(),
                      const QString& mail = QString()) {
        dialog.nameEdit->setText(name);
        dialog.typeBox->setCurrentIndex(dialog.typeBox->findData(type));
        dialog.adrEdit->setText(address);
        dialog.UserCodeEdit->setText(code);
        dialog.PswEdit->setText(password);
        dialog.UserNameEdit->setText(mail);
    }
    // Writes the row directly, past the dialog's checks and its scrambling, so a test can store an
    // unknown type or a plain password. The values are pasted into the SQL as they are and must
    // not contain a single quote. The last arg call fills address and password in one pass, so a
    // percent sign in the address cannot be mistaken for the password's marker.
    void AddHost(int id, const QString& name, int type, const QString& address,
                 const QString& password = "") {
        Exec(QStringLiteral("INSERT INTO REPORTHOSTS (HOSTID, HOSTNAME, HOSTTYPE, HOSTADR, USERPSW) "
                            "VALUES (%1, '%2', %3, '%4', '%5')")
                 .arg(id)
                 .arg(name)
                 .arg(type)
                 .arg(address, password));
    }
    // The system picks the free port because none is given to listen. Nobody accepts the
    // connections or sends a greeting; the listening socket alone lets a connect succeed. The
    // server must stay alive as long as the address is used.
    static QString Listener(QTcpServer& server) {
        EXPECT_TRUE(server.listen(QHostAddress::LocalHost));
        return QStringLiteral("127.0.0.1:%1").arg(server.serverPort());
    }
};

TEST_P(ReportHostsTest, TheTypeDecidesTheFieldsAndHiddenFieldsKeepTheirText) {
    THostPropDlg dialog(nullptr, db, 0);
    ASSERT_EQ(dialog.typeBox->count(), kReportHostTypeCount);
    QList<int> codes;
    for (int index = 0; index < dialog.typeBox->count(); ++index) {
        codes << dialog.typeBox->itemData(index).toInt();
    }
    // The list order is not the order of the codes: index 2 holds code 4 and the last entry, index
    // 8, holds 5. What gets stored must therefore come from the item data and never from the
    // index.
    EXPECT_EQ(codes, (QList<int>{0, 1, 4, 7, 8, 3, 6, 2, 5}));
    EXPECT_EQ(dialog.typeBox->currentText(), "Local File System (Disk)");
    EXPECT_EQ(dialog.adrLab->text(), "Directory to store report files at");
    EXPECT_TRUE(dialog.DirBtn->isEnabled());
    // The dialog is never shown here, so isVisible would be false for every field. isVisibleTo
    // tells whether the field would appear together with the dialog.
    EXPECT_FALSE(dialog.PswEdit->isVisibleTo(&dialog));

    dialog.typeBox->setCurrentIndex(dialog.typeBox->findData(htSmtp));
    EXPECT_EQ(dialog.adrLab->text(), "Address of SMTP-Server");
    EXPECT_FALSE(dialog.DirBtn->isEnabled());
    EXPECT_TRUE(dialog.UserNameEdit->isVisibleTo(&dialog));
    EXPECT_TRUE(dialog.UserCodeEdit->isVisibleTo(&dialog));
    dialog.UserCodeEdit->setText("kept");

    dialog.typeBox->setCurrentIndex(dialog.typeBox->findData(htTcp));
    EXPECT_EQ(dialog.adrLab->text(), "Address[:port] of TCP-Server to dump report files to");
    EXPECT_FALSE(dialog.UserCodeEdit->isVisibleTo(&dialog));
    EXPECT_FALSE(dialog.UserNameEdit->isVisibleTo(&dialog));
    // Hiding a field must not clear it, so a user who switches the type and back finds the old
    // entry again.
    EXPECT_EQ(dialog.UserCodeEdit->text(), "kept");
    EXPECT_EQ(dialog.PswEdit->echoMode(), QLineEdit::Password);
}

TEST_P(ReportHostsTest, AnFtpHostOnTheTestServerIsSavedWithItsPasswordScrambled) {
    QTemporaryDir folder;
    // The server works inside the temporary folder, which is declared first and so is removed only
    // after the server has gone.
    FtpTestServer server(folder.filePath("root"), "reports", "s3cret");
    if (!server.Ready()) {
        GTEST_SKIP() << "no FTP test server";
    }
    // The empty table is what makes the expected host id 1 below certain.
    ASSERT_EQ(Count("SELECT COUNT(*) FROM REPORTHOSTS"), 0);
    THostPropDlg dialog(nullptr, db, 0);
    // The mail address is left in a field that FTP does not use; the row below must hold NULL for
    // it.
    Enter(dialog, "Archive", htFtpPassive, QStringLiteral("ftp://127.0.0.1:%1/reports").arg(server.Port()),
          "reports", "s3cret", "left@over.example");
    EXPECT_TRUE(PressOk(dialog));
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.hostId, 1);
    EXPECT_TRUE(ui.messages.isEmpty());
    EXPECT_EQ(Rows("SELECT HOSTID, HOSTNAME, HOSTTYPE, USERCODE, USERNAME FROM REPORTHOSTS"),
              (QStringList{"1|Archive|4|reports|<null>"}));
    const QString stored = Rows("SELECT USERPSW FROM REPORTHOSTS").value(0);
    EXPECT_NE(stored, "s3cret");
    // Only the way back is compared, so the test does not depend on how the scrambled text looks.
    EXPECT_EQ(UnscramblePassword(stored), "s3cret");

    // Loading the saved host must undo the scrambling, or the next save would scramble the
    // password twice.
    THostPropDlg reopened(nullptr, db, 1);
    EXPECT_EQ(reopened.PswEdit->text(), "s3cret");
    EXPECT_EQ(reopened.typeBox->currentData().toInt(), htFtpPassive);
}

TEST_P(ReportHostsTest, AClosedPortIsRefusedWithTheMessageAndTheAddressRed) {
    const quint16 port = FreeTcpPort();
    THostPropDlg dialog(nullptr, db, 0);
    dialog.reachability->TimeoutMs = 3000;
    Enter(dialog, "Dump", htTcp, QStringLiteral("127.0.0.1:%1").arg(port));
    // The entries are valid, so this false comes from the test's result and not from PressOk's
    // early return; the message below confirms that a connection was tried.
    EXPECT_FALSE(PressOk(dialog));
    EXPECT_EQ(ui.messages,
              QStringList{QStringLiteral("Failed to connect to server: 127.0.0.1:%1").arg(port)});
    EXPECT_TRUE(MarkedRed(dialog.adrEdit));
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM REPORTHOSTS"), 0);
}

TEST_P(ReportHostsTest, AConnectThatHangsEndsAtTheBound) {
    // Nothing answers on the documentation network: the connect hangs or fails at once.
    THostPropDlg dialog(nullptr, db, 0);
    // The bound is far below the 15 seconds PressOk waits, so a result within that time shows that
    // the dialog gave up by itself.
    dialog.reachability->TimeoutMs = 300;
    Enter(dialog, "Far", htHttp, "http://192.0.2.1:8080/post");
    EXPECT_FALSE(PressOk(dialog));
    // The text names host and port without scheme or path, and is the same for a hang and for an
    // immediate failure.
    EXPECT_EQ(ui.messages, QStringList{"Failed to connect to server: 192.0.2.1:8080"});
}

TEST_P(ReportHostsTest, CancelDuringTheTestWritesNothing) {
    QTcpServer server;
    const QString address = Listener(server);
    THostPropDlg dialog(nullptr, db, 0);
    QSignalSpy tested(&dialog, &THostPropDlg::ReachabilityTested);
    Enter(dialog, "Dump", htTcp, address);
    // PressOk would wait for the result, so the click is made directly and Cancel comes while the
    // test still runs.
    dialog.OkBtnClick();
    ASSERT_TRUE(dialog.reachability->Running());
    dialog.CancelBtn->click();
    // The wait runs the event loop, giving a late result its chance to arrive and save. The
    // listener would let the connect succeed, so the empty table below is due to Cancel alone.
    EXPECT_FALSE(tested.wait(300));
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM REPORTHOSTS"), 0);
}

TEST_P(ReportHostsTest, AnFtpHostWithoutPasswordIsRefusedBeforeAnyConnection) {
    QTcpServer server;
    const QString address = Listener(server);
    THostPropDlg dialog(nullptr, db, 0);
    Enter(dialog, "Archive", htFtpActive, "ftp://" + address + "/reports", "reports");
    EXPECT_FALSE(PressOk(dialog));
    EXPECT_TRUE(MarkedRed(dialog.PswEdit));
    // The server has been listening since before the press, so a connection attempt would show up
    // here.
    EXPECT_FALSE(server.waitForNewConnection(200));
    EXPECT_TRUE(ui.messages.isEmpty());
}

TEST_P(ReportHostsTest, ADiskHostNeedsAnExistingFolderChosenOrTyped) {
    QTemporaryDir folder;
    THostPropDlg dialog(nullptr, db, 0);
    Enter(dialog, "Disk", htFolder, folder.filePath("missing"));
    EXPECT_FALSE(PressOk(dialog));
    EXPECT_TRUE(ui.messages.isEmpty());
    EXPECT_TRUE(MarkedRed(dialog.adrEdit));

    // The next folder dialog returns this path as the user's choice.
    ui.fileNames = {folder.path()};
    dialog.DirBtnClick();
    ASSERT_EQ(ui.fileDialogs.size(), 1u);
    EXPECT_EQ(ui.fileDialogs[0].title, "Directory to store report files at");
    EXPECT_TRUE(ui.fileDialogs[0].folder.isEmpty());  // the typed folder does not exist
    EXPECT_EQ(dialog.adrEdit->text(), folder.path());
    EXPECT_TRUE(PressOk(dialog));
    EXPECT_FALSE(MarkedRed(dialog.adrEdit));
    EXPECT_EQ(Rows("SELECT HOSTTYPE, HOSTADR FROM REPORTHOSTS"), QStringList{"0|" + folder.path()});
}

// A bare listener satisfies both the SMTP and the FTP dialog, since being reachable here means no
// more than an accepted connection.
TEST_P(ReportHostsTest, SmtpKeepsOnlyTheEnteredLoginAndFtpDropsTheMailAddress) {
    QTcpServer server;
    const QString address = Listener(server);
    THostPropDlg smtp(nullptr, db, 0);
    Enter(smtp, "Mail", htSmtp, address, QString(), QString(), "reports@example.org");
    ASSERT_TRUE(PressOk(smtp));
    // Login fields left empty are stored as NULL and not as empty text.
    EXPECT_EQ(Rows("SELECT HOSTTYPE, USERCODE, USERPSW, USERNAME FROM REPORTHOSTS"),
              QStringList{"2|<null>|<null>|reports@example.org"});

    THostPropDlg ftp(nullptr, db, smtp.hostId);
    EXPECT_EQ(ftp.UserNameEdit->text(), "reports@example.org");
    ftp.typeBox->setCurrentIndex(ftp.typeBox->findData(htFtpActive));
    ftp.UserCodeEdit->setText("reports");
    ftp.PswEdit->setText("pw");
    ASSERT_TRUE(PressOk(ftp));
    // Opening the dialog with an id changes that row, so there is still one row under the same id,
    // now of type 1 and without the mail address.
    EXPECT_EQ(ftp.hostId, smtp.hostId);
    EXPECT_EQ(Rows("SELECT HOSTID, HOSTTYPE, USERCODE, USERNAME FROM REPORTHOSTS"),
              QStringList{QString::number(smtp.hostId) + "|1|reports|<null>"});
}

TEST_P(ReportHostsTest, AnUnknownTypeOpensWithoutTypeAndSavesOnceOneIsChosen) {
    QTcpServer server;
    const QString address = Listener(server);
    // No entry of the type list carries 42, so the lookup finds nothing and the box stays without
    // a selection.
    AddHost(7, "Odd", 42, address, "plain");
    THostPropDlg dialog(nullptr, db, 7);
    EXPECT_EQ(dialog.typeBox->currentIndex(), -1);
    EXPECT_EQ(dialog.PswEdit->text(), "plain");  // stored before scrambling
    EXPECT_FALSE(PressOk(dialog));
    EXPECT_TRUE(MarkedRed(dialog.typeBox));
    dialog.typeBox->setCurrentIndex(dialog.typeBox->findData(htTcp));
    ASSERT_TRUE(PressOk(dialog));
    EXPECT_EQ(Rows("SELECT HOSTID, HOSTTYPE FROM REPORTHOSTS"), QStringList{"7|5"});
    // The password outlives the change of type, although a TCP host can be saved without one.
    EXPECT_EQ(UnscramblePassword(Rows("SELECT USERPSW FROM REPORTHOSTS").value(0)), "plain");
}

TEST_P(ReportHostsTest, AnEmptyListOffersOnlyAddAndCloseReturnsNoHost) {
    int hostId = 0;
    TReportHostsDlg dialog(nullptr, db, &hostId);
    EXPECT_EQ(dialog.windowTitle(), "Report Hosts");
    EXPECT_EQ(dialog.hostGrid->topLevelItemCount(), 0);
    EXPECT_TRUE(dialog.AddBtn->isEnabled());
    EXPECT_FALSE(dialog.ChangeBtn->isEnabled());
    EXPECT_FALSE(dialog.DelBtn->isEnabled());
    dialog.CloseBtnClick();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // Close accepts the dialog even when nothing was picked, so a caller has to look at the id and
    // not at the result.
    EXPECT_EQ(hostId, 0);
}

TEST_P(ReportHostsTest, PickModeFocusesTheGivenHostAndReturnsThePickedOne) {
    AddHost(3, "Archive", htFolder, "/srv/a");
    AddHost(5, "Mail", htSmtp, "mail.example");
    int noHost = 0;
    // A pointer to an id opens the list for picking, and an id of 0 focuses no row. A null
    // pointer, as in the delete tests, opens it without a pick to return.
    TReportHostsDlg unfocused(nullptr, db, &noHost);
    EXPECT_EQ(unfocused.hostGrid->currentItem(), nullptr);

    int hostId = 5;
    TReportHostsDlg dialog(nullptr, db, &hostId);
    ASSERT_EQ(dialog.hostGrid->topLevelItemCount(), 2);
    ASSERT_NE(dialog.hostGrid->currentItem(), nullptr);
    EXPECT_EQ(dialog.hostGrid->currentItem()->text(0), "Mail");
    EXPECT_TRUE(dialog.ChangeBtn->isEnabled());
    // The order of the rows is not part of this test, so the item is found by its name.
    QTreeWidgetItem* archive = dialog.hostGrid->topLevelItem(0)->text(0) == "Archive"
                                   ? dialog.hostGrid->topLevelItem(0)
                                   : dialog.hostGrid->topLevelItem(1);
    dialog.hostGrid->setCurrentItem(archive);
    dialog.hostGridDblClick();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(hostId, 3);
    // In pick mode a double click returns the host; it must not open the property dialog.
    EXPECT_TRUE(ui.dialogsRun.isEmpty());
}

TEST_P(ReportHostsTest, DeletingAsksByNameAndLeavesTheReportsHostId) {
    AddHost(4, "Archive", htFolder, "/srv/a");
    Exec("INSERT INTO REPORTS (REPORTID, REPORTNAME, HOSTID) VALUES (9, 'Daily', 4)");
    TReportHostsDlg dialog(nullptr, db, nullptr);
    dialog.hostGrid->setCurrentItem(dialog.hostGrid->topLevelItem(0));
    // The answers are used in order: the first delete is declined and keeps the row, the second is
    // confirmed.
    ui.answers = {false, true};
    dialog.DelBtnClick();
    EXPECT_EQ(dialog.hostGrid->topLevelItemCount(), 1);
    dialog.DelBtnClick();
    EXPECT_EQ(ui.questions, (QStringList{"Do you really want to delete: Archive ?",
                                         "Do you really want to delete: Archive ?"}));
    EXPECT_EQ(dialog.hostGrid->topLevelItemCount(), 0);
    EXPECT_FALSE(dialog.DelBtn->isEnabled());
    // Count hands back the number the query yields, here the id itself. The report keeps pointing
    // at host 4 after that host is gone.
    EXPECT_EQ(Count("SELECT HOSTID FROM REPORTS WHERE REPORTID=9"), 4);
    EXPECT_TRUE(ui.messages.isEmpty());
}

TEST_P(ReportHostsTest, AFailedDeleteShowsTheDatabasesMessage) {
    AddHost(4, "Archive", htFolder, "/srv/a");
    TReportHostsDlg dialog(nullptr, db, nullptr);
    dialog.hostGrid->setCurrentItem(dialog.hostGrid->topLevelItem(0));
    // The table goes only after the list has loaded, so the delete is the statement that fails.
    // The wording differs between databases, hence the check for any text at all.
    Exec("DROP TABLE REPORTHOSTS");
    ui.answers = {true};
    dialog.DelBtnClick();
    ASSERT_EQ(ui.messages.size(), 1);
    EXPECT_FALSE(ui.messages[0].isEmpty());
}

TEST_P(ReportHostsTest, TheMainWindowsCommandAddsAHostThroughTheList) {
    QTemporaryDir folder;
    // Handlers run when a dialog opens, and the inner one is queued before AddBtnClick because
    // that call opens the property dialog and returns only once it has closed. The casts to
    // references throw if a different dialog appears. What a handler returns is the result the
    // opener sees.
    ui.dialogs.push_back([&](QDialog& shown) {
        auto& list = dynamic_cast<TReportHostsDlg&>(shown);
        ui.dialogs.push_back([&](QDialog& properties) {
            auto& host = dynamic_cast<THostPropDlg&>(properties);
            Enter(host, "Reports", htFolder, folder.path());
            EXPECT_TRUE(PressOk(host));
            return host.result();
        });
        list.AddBtnClick();
        EXPECT_EQ(list.hostGrid->topLevelItemCount(), 1);
        list.CloseBtnClick();
        return list.result();
    });
    TDialogRequest request;
    request.database = db;
    EXPECT_EQ(DesktopDialogs().Show("TReportHostsDlg", request), QDialog::Accepted);
    EXPECT_EQ(Rows("SELECT HOSTID, HOSTNAME FROM REPORTHOSTS"), QStringList{"1|Reports"});
}

// Supplies the database parameters; without them the TEST_P cases above would have nothing to run
// with.
QORV_INSTANTIATE_DATABASE_TEST(ReportHostsTest);

}  // namespace
