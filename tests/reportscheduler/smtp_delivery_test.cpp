// Reports mailed through a real SMTP receiver (aiosmtpd): body or inline attachment,
// priority, recipients, and the port and login rules for TLS.
#include <gtest/gtest.h>

#include "reportscheduler/delivery/smtp_thread.h"
#include "tests/reportscheduler/delivery_fixture.h"
#include "tests/support/smtp_test_server.h"

namespace {

using qorv::testing::DeliveryTest;
using qorv::testing::SmtpTestServer;
using qorv::testing::DecodedPartAfter;

// Checks how the mail delivery chooses its security and splits recipients, then sends reports
// through the delivery thread to a local SMTP receiver and inspects the stored mails. The receiver
// must be started first, because its port goes into the report host's address. Host, report row
// and body are set next, and Deliver then returns the task's outcome. Tests that need TLS also
// install adjustSetup before the delivery, to make the receiver's port count as one of the TLS
// ports.
TEST(SmtpSecurityRule, ThePortAndTheLoginDecide) {
    struct Case {
        int port;
        bool login;
        TSmtpSecurity security;
    };
    // Ports 465 and 587 fix the security whatever the login. On other ports the login decides: 25
    // without one is plain, while 25 or 2525 with one needs STARTTLS.
    const Case cases[] = {
        {465, false, TSmtpSecurity::ImplicitTls}, {465, true, TSmtpSecurity::ImplicitTls},
        {587, false, TSmtpSecurity::StartTls},    {587, true, TSmtpSecurity::StartTls},
        {25, false, TSmtpSecurity::Plain},        {25, true, TSmtpSecurity::StartTls},
        {2525, true, TSmtpSecurity::StartTls},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SmtpSecurityFor(c.port, c.login), c.security) << c.port << " " << c.login;
    }
    // Comma and semicolon both separate, and blanks around an address are dropped.
    EXPECT_EQ(MailRecipients(" a@x.org, b@y.org;c@z.org "), QStringList({"a@x.org", "b@y.org", "c@z.org"}));
}

class SmtpDelivery : public DeliveryTest {
protected:
    void StartServer(const SmtpTestServer::Options& options) {
        server = std::make_unique<SmtpTestServer>(box.filePath("maildir"), options);
        ASSERT_TRUE(server->Ready()) << qPrintable(server->Output());
    }
    // Declared before the server so that it is destroyed after it; the receiver keeps its mails in
    // this folder.
    QTemporaryDir box;
    std::unique_ptr<SmtpTestServer> server;
};

TEST_P(SmtpDelivery, WithoutAFileNameTheReportIsTheBodyWithItsType) {
    StartServer({});
    SetHost(htSmtp, QStringLiteral("127.0.0.1:%1").arg(server->Port()), "scheduler@example.org");
    SetBody("report body");
    // The empty file name is what puts the report into the body; the 0 sets no flags, so no
    // priority header may appear.
    const auto outcome = Deliver(htSmtp, "", 0, "one@example.org; two@example.org");
    ASSERT_TRUE(outcome.Delivered()) << qPrintable(outcome.ErrorText);
    ASSERT_EQ(server->Mails().size(), 1);
    const QByteArray mail = server->Mails().first();
    EXPECT_TRUE(mail.contains("From: scheduler@example.org")) << mail.constData();
    EXPECT_TRUE(mail.contains("To: one@example.org, two@example.org"));
    // The receiver adds this header from the SMTP envelope, so it shows who was really addressed,
    // while To is only what the mail claims.
    EXPECT_TRUE(mail.contains("X-RcptTo: one@example.org, two@example.org"));
    EXPECT_TRUE(mail.contains("Subject: Report 1"));
    EXPECT_FALSE(mail.contains("X-Priority"));
    EXPECT_EQ(DecodedPartAfter(mail, "Content-Type: text/plain"), "report body");
}

TEST_P(SmtpDelivery, WithAFileNameTheReportIsAnInlineAttachmentAndTheBodyOneLine) {
    StartServer({});
    SetHost(htSmtp, QStringLiteral("127.0.0.1:%1").arg(server->Port()), "scheduler@example.org");
    SetReport(1, "CONTENTTYPE='text/csv'");
    SetBody("a;b");
    // The flag asks for urgent mail and yields the priority header; the file name turns the report
    // into an attachment.
    const auto outcome = Deliver(htSmtp, "values.csv", kFileNameUrgentMail, "one@example.org");
    ASSERT_TRUE(outcome.Delivered()) << qPrintable(outcome.ErrorText);
    ASSERT_EQ(server->Mails().size(), 1);
    const QByteArray mail = server->Mails().first();
    EXPECT_TRUE(mail.contains("X-Priority: 2 (High)"));
    EXPECT_EQ(DecodedPartAfter(mail, "Content-Type: text/plain; charset=UTF-8"), "Report 1: values.csv");
    // The type comes from the report row's CONTENTTYPE, and the text part in front keeps
    // text/plain.
    EXPECT_TRUE(mail.contains("Content-Type: text/csv; name=\"values.csv\""));
    EXPECT_TRUE(mail.contains("Content-Disposition: inline; filename=\"values.csv\""));
    EXPECT_EQ(DecodedPartAfter(mail, "Content-Disposition: inline"), "a;b");
}

TEST_P(SmtpDelivery, StartTlsWithLoginAndImplicitTlsOnTheirPorts) {
    StartServer({.StartTls = true, .ImplicitTls = false, .User = "mailer", .Password = "pw"});
    // The receiver listens on a port of its own rather than 587, so the setup must name that port
    // as the STARTTLS port for the rule to apply.
    adjustSetup = [this](TReportThreadSetup& setup) { setup.SmtpStartTlsPort = server->Port(); };
    SetHost(htSmtp, QStringLiteral("localhost:%1").arg(server->Port()), "scheduler@example.org", "mailer", "pw");
    auto outcome = Deliver(htSmtp, "", 0, "one@example.org");
    ASSERT_TRUE(outcome.Delivered()) << qPrintable(outcome.ErrorText);
    EXPECT_EQ(server->Mails().size(), 1);

    // A second folder keeps this receiver's mails apart from those of the first, so each count
    // stands alone.
    SmtpTestServer implicit(box.filePath("implicit"), {.StartTls = false, .ImplicitTls = true, .User = {}, .Password = {}});
    ASSERT_TRUE(implicit.Ready()) << qPrintable(implicit.Output());
    // Drops the thread made with the first setup, so that the next delivery builds one with the
    // new ports.
    thread.reset();
    adjustSetup = [&](TReportThreadSetup& setup) { setup.SmtpImplicitTlsPort = implicit.Port(); };
    SetHost(htSmtp, QStringLiteral("localhost:%1").arg(implicit.Port()), "scheduler@example.org");
    outcome = Deliver(htSmtp, "", 0, "one@example.org");
    ASSERT_TRUE(outcome.Delivered()) << qPrintable(outcome.ErrorText);
    EXPECT_EQ(implicit.Mails().size(), 1);
}

TEST_P(SmtpDelivery, ALoginIsNeverSentInClear) {
    StartServer({});  // offers no STARTTLS
    SetHost(htSmtp, QStringLiteral("127.0.0.1:%1").arg(server->Port()), "scheduler@example.org", "mailer", "pw");
    const auto outcome = Deliver(htSmtp, "", 0, "one@example.org");
    // A login on an ordinary port demands STARTTLS. As the receiver does not offer it, the
    // delivery has to fail instead of falling back to a plain connection.
    EXPECT_EQ(outcome.State, kTaskFailed);
    EXPECT_FALSE(outcome.ErrorText.isEmpty());
    EXPECT_TRUE(server->Mails().isEmpty());
}

QORV_INSTANTIATE_DATABASE_TEST(SmtpDelivery);

}  // namespace
