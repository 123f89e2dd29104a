#pragma once

// Mails as loggers and gateways send them, and a collector test with a real POP3
// server (dovecot) holding one mailbox.
#include <gtest/gtest.h>

#include <time.h>

#include <QDir>
#include <memory>

#include "tests/collector/collector_fixture.h"
#include "tests/support/pop3_test_server.h"

namespace qorv::testing {

// 10:30:00 in Berlin in winter: import files of these mails end in "240115_103000".
inline const QByteArray kMailDate = "Mon, 15 Jan 2024 10:30:00 +0100";

struct MailAttachment {
    QByteArray fileName;
    QByteArray content;
};

// A mail: a plain text body alone, or a multipart of the body and base64 attachments.
inline QByteArray Mail(const QByteArray& subject, const QByteArray& body,
                       const QList<MailAttachment>& attachments = {}, const QByteArray& date = kMailDate) {
    QByteArray mail = "From: Logger <logger@example.org>\r\nTo: data@example.org\r\nSubject: " + subject +
                      "\r\nDate: " + date + "\r\nMIME-Version: 1.0\r\n";
    const QByteArray text = "Content-Type: text/plain; charset=UTF-8\r\n\r\n" + body;
    if (attachments.isEmpty()) {
        return mail + text;
    }
    mail += "Content-Type: multipart/mixed; boundary=\"b0\"\r\n\r\n--b0\r\n" + text + "\r\n";
    for (const MailAttachment& attachment : attachments) {
        mail +=
            "--b0\r\nContent-Type: application/octet-stream\r\nContent-Disposition: attachment; filename=\"" +
            attachment.fileName + "\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
            attachment.content.toBase64() + "\r\n";
    }
    return mail + "--b0--\r\n";
}

// Mail dates become the collector's local time: the tests hold a zone with summer time
// while they run.
class BerlinTimeZone {
public:
    BerlinTimeZone() : saved_(qgetenv("TZ")) {
        qputenv("TZ", "Europe/Berlin");
        tzset();
    }
    ~BerlinTimeZone() {
        qputenv("TZ", saved_);
        tzset();
    }
    BerlinTimeZone(const BerlinTimeZone&) = delete;
    BerlinTimeZone& operator=(const BerlinTimeZone&) = delete;

private:
    QByteArray saved_;
};

// A collector test with one mailbox on a real POP3 server.
class MailTest : public CollectorTest {
protected:
    void SetUp() override {
        CollectorTest::SetUp();
        server_ = std::make_unique<Pop3TestServer>(QStringLiteral("logger"), QStringLiteral("secret"));
        ASSERT_TRUE(server_->Ready()) << server_->Output().toStdString();
    }
    void TearDown() override {
        server_.reset();
        CollectorTest::TearDown();
    }

    QString ImportFolder() const { return InProgramFolder(QStringLiteral("import")); }
    QStringList ImportFiles() const { return QDir(ImportFolder()).entryList(QDir::Files, QDir::Name); }
    QByteArray ImportFile(const QString& name) const { return ReadFile(ImportFolder() + '/' + name); }

    BerlinTimeZone zone_;
    std::unique_ptr<Pop3TestServer> server_;
};

}  // namespace qorv::testing
