// The SendMail program against a real SMTP receiver (aiosmtpd), and its window.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>

#include "datastore/common/password_scrambling.h"
#include "platform/ini_file.h"
#include "sendmail/send_mail_form.h"
#include "sendmail/sendmail_settings.h"
#include "tests/support/smtp_test_server.h"

namespace {

using qorv::testing::DecodedPartAfter;
using qorv::testing::SmtpTestServer;

// Runs the SendMail program as a separate process against a local SMTP receiver and checks its
// exit code, its output and the mail that arrives. The program finds its server through the ini
// file at its default place, so a test starts the receiver, writes the settings with that
// receiver's port, and only then runs the program. Further tests read the settings directly and
// drive the window with a send function of their own, without a receiver.
class SendMailTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(box.isValid());
        // Settings left by an earlier test would otherwise name a receiver that is gone.
        QFile::remove(TSendMailSettings::DefaultFileName());
        attachment = box.filePath("Station North.csv");
        QFile file(attachment);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("time;value\n2026-12-17 10:00;4.5\n");
    }
    void StartServer(const SmtpTestServer::Options& options) {
        // The counter gives each receiver a new folder (maildir1, maildir2 and so on), so mails
        // from an earlier one are not counted again.
        server = std::make_unique<SmtpTestServer>(box.filePath(QStringLiteral("maildir%1").arg(++servers)), options);
        ASSERT_TRUE(server->Ready()) << qPrintable(server->Output());
    }
    // SendMail.ini for the server, with the password stored scrambled.
    void WriteSettings(const QString& security, const QString& user = {}, const QString& password = {}) {
        // Needs a running receiver, since its port is written below.
        qorv::platform::TIniFile ini(TSendMailSettings::DefaultFileName());
        ini.WriteString("SETTINGS", "Server", "127.0.0.1");
        ini.WriteInteger("SETTINGS", "Port", server->Port());
        ini.WriteString("SETTINGS", "Security", security);
        ini.WriteString("SETTINGS", "Sender", "desktop@example.org");
        ini.WriteString("SETTINGS", "User", user);
        // An empty password is stored as empty and not scrambled, so that it still means "no
        // login".
        ini.WriteString("SETTINGS", "Password", password.isEmpty() ? QString() : ScramblePassword(password));
        // The certificate authority against which the program can check the receiver's
        // certificate.
        ini.WriteString("SETTINGS", "TlsCaFile", SmtpTestServer::CaFile());
    }
    // Runs the program; its exit code, or -1 when it did not end in time.
    int Run(const QStringList& arguments) {
        QProcess process;
        // Error messages and normal output end up in one text, so the tests need not know which
        // channel was used.
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QStringLiteral(QORV_SENDMAIL_PROGRAM), arguments);
        // Also false when the program could not be started, so that gives -1 as well. In both
        // cases output keeps the text of the run before.
        if (!process.waitForFinished(60000)) {
            process.kill();
            process.waitForFinished(3000);
            return -1;
        }
        output = QString::fromLocal8Bit(process.readAll());
        // A crash counts as -1 too, so it cannot pass for the failure code 1 that the tests
        // expect.
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }

    QTemporaryDir box;
    int servers = 0;
    QString attachment;
    QString output;
    // Declared last and so destroyed first, before the folder that holds its mails.
    std::unique_ptr<SmtpTestServer> server;
};

TEST_F(SendMailTest, SubjectTextAndAttachmentArriveOnEveryKindOfConnection) {
    const struct {
        const char* name;
        SmtpTestServer::Options server;
        const char* security;
        const char* user;
        // The quote and the semicolon in the second password must survive both the scrambling and
        // the ini file.
        const char* password;
    } cases[] = {
        {"plain", {}, "plain", "", ""},
        {"STARTTLS with login", {true, false, "mailer", "p\"w;d"}, "starttls", "mailer", "p\"w;d"},
        {"TLS from the start", {false, true, "", ""}, "tls", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StartServer(c.server);
        WriteSettings(c.security, c.user, c.password);
        // Quotes, a backslash, brackets and letters outside ASCII have to pass unchanged through
        // the command line, the header and the body.
        const QString caption = QStringLiteral("Station \"North\" (Area 1\\B) – Ü");
        ASSERT_EQ(Run({"ops@example.org; boss@example.org", caption, caption, attachment}), 0) << qPrintable(output);
        const QList<QByteArray> mails = server->Mails();
        // Two recipients still make one mail, addressed to both.
        ASSERT_EQ(mails.size(), 1);
        const QByteArray& mail = mails[0];
        // The caption is 33 bytes in UTF-8, which gives 44 base64 characters and an encoded word
        // of 56. That is below the limit of 75, so the subject fits into a single word.
        EXPECT_TRUE(mail.contains("Subject: =?UTF-8?B?" + caption.toUtf8().toBase64() + "?="));
        EXPECT_TRUE(mail.contains("To: ops@example.org, boss@example.org"));
        EXPECT_TRUE(mail.contains("From: desktop@example.org"));
        EXPECT_EQ(DecodedPartAfter(mail, "Content-Type: text/plain; charset=UTF-8"), caption.toUtf8());
        EXPECT_TRUE(mail.contains("Content-Disposition: attachment; filename=\"Station North.csv\""));
        EXPECT_EQ(DecodedPartAfter(mail, "Content-Disposition: attachment"),
                  "time;value\n2026-12-17 10:00;4.5\n");
        // Stops this receiver before the next case starts its own.
        server.reset();
    }
}

TEST_F(SendMailTest, ARefusedOrImpossibleMailEndsWithAFailure) {
    // The server refuses a mail sent without STARTTLS.
    StartServer({true, false, "", ""});
    WriteSettings("plain");
    EXPECT_EQ(Run({"ops@example.org", "s", "t", attachment}), 1);
    EXPECT_TRUE(output.contains("SendMail:")) << qPrintable(output);

    // With the security the receiver asks for, the connection is no longer a reason to fail, so
    // the next two failures come from the attachment alone.
    WriteSettings("starttls");
    EXPECT_EQ(Run({"ops@example.org", "s", "t", box.filePath("missing.csv")}), 1);
    EXPECT_TRUE(output.contains("Cannot read the attachment")) << qPrintable(output);
    EXPECT_EQ(Run({"ops@example.org", "s", "t", box.path()}), 1);  // a folder is no attachment
    // Covers the runs above together: neither the refused mail nor those with an unreadable
    // attachment left anything behind.
    EXPECT_TRUE(server->Mails().isEmpty());

    // Without the ini file no server is known, and the program must say so instead of trying a
    // default.
    QFile::remove(TSendMailSettings::DefaultFileName());
    EXPECT_EQ(Run({"ops@example.org", "s", "t", attachment}), 1);
    EXPECT_TRUE(output.contains("No mail server")) << qPrintable(output);
}

TEST_F(SendMailTest, WithoutRecipientsAndDisplayNothingIsSent) {
    StartServer({});
    WriteSettings("plain");
    // An empty recipient has to be asked for in the window, which cannot be done here, so the
    // program ends with a failure.
    EXPECT_EQ(Run({"", "s", "t", attachment}), 1);  // the tests run offscreen
    EXPECT_TRUE(server->Mails().isEmpty());
}

TEST(SendMailSettings, ThePortChoosesTheSecurityUnlessSet) {
    QTemporaryDir folder;
    const QString file = folder.filePath("SendMail.ini");
    // Read opens the file by its path each time, so every value written here has to be in the file
    // before the next Read.
    qorv::platform::TIniFile ini(file);
    ini.WriteString("SETTINGS", "Server", "mail.example.org");
    ini.WriteString("SETTINGS", "Password", ScramblePassword("secret"));
    EXPECT_EQ(TSendMailSettings::Read(file).port, 25);
    EXPECT_EQ(TSendMailSettings::Read(file).password, "secret");
    // No User is written, so the password alone already counts as a login and moves port 25 from
    // plain to STARTTLS.
    EXPECT_EQ(TSendMailSettings::Read(file).security, TSmtpSecurity::StartTls);  // a login is never sent in clear
    ini.WriteInteger("SETTINGS", "Port", 465);
    EXPECT_EQ(TSendMailSettings::Read(file).security, TSmtpSecurity::ImplicitTls);
    // An explicit setting wins over port 465, and capitals are accepted as well as the small
    // letters used elsewhere.
    ini.WriteString("SETTINGS", "Security", "STARTTLS");
    EXPECT_EQ(TSendMailSettings::Read(file).security, TSmtpSecurity::StartTls);
}

TEST(SendMailForm, AsksForTheRecipientsOfThePrefilledMail) {
    QList<TMailJob> sent;
    bool accept = false;
    // The fields are recipients, subject, text and attachment; the empty first one is what the
    // user must fill in. The send function reads accept by reference, so the test can turn the
    // refusal into a success later.
    TSendMailForm form({"", "Station North", "Station North", "/tmp/work/qorvLumetraxrvA.htm"},
                       [&](const TMailJob& job, QString& error) {
                           sent << job;
                           error = "554 refused";
                           return accept;
                       });
    form.show();
    EXPECT_EQ(form.SubjectEdit->text(), "Station North");
    EXPECT_EQ(form.TextEdit->toPlainText(), "Station North");
    // The window shows only the file name, while the job keeps the full path, as the last check
    // confirms.
    EXPECT_EQ(form.AttachmentLab->text(), "qorvLumetraxrvA.htm");
    // Saving the picture does not create missing folders.
    QDir().mkpath(QORV_SCREENSHOT_DIR);
    form.grab().save(QStringLiteral(QORV_SCREENSHOT_DIR "/sendmail_window.png"));

    // With no recipients the form must stop before it calls the send function, so sent stays
    // empty.
    form.SendBtn->click();
    EXPECT_TRUE(sent.isEmpty());
    EXPECT_EQ(form.StatusLab->text(), "Please enter the recipients.");

    form.ToEdit->setText("ops@example.org");
    form.SendBtn->click();
    ASSERT_EQ(sent.size(), 1);
    EXPECT_TRUE(form.isVisible());  // a failure stays in the window
    EXPECT_TRUE(form.StatusLab->text().contains("554 refused"));

    accept = true;
    // The same window sends again after the failure, with the recipients still filled in, and
    // closes as accepted.
    form.SendBtn->click();
    EXPECT_EQ(form.result(), QDialog::Accepted);
    EXPECT_EQ(sent.last().recipients, "ops@example.org");
    EXPECT_EQ(sent.last().attachment, "/tmp/work/qorvLumetraxrvA.htm");
}

}  // namespace
