#pragma once

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

#include "tests/support/loopback_ports.h"

namespace qorv::testing {

// A real SMTP receiver (python3-aiosmtpd, run by smtp_test_server.py) on a loopback port,
// storing every mail it accepts in the Maildir `folder`. Stopped with the object.
class SmtpTestServer {
public:
    struct Options {
        bool StartTls = false;     // offered and required
        bool ImplicitTls = false;  // TLS from the start
        QString User;              // a login required (over TLS) when set
        QString Password;
    };

    SmtpTestServer(const QString& folder, const Options& options) : folder_(folder) {
        for (const char* part : {"/tmp", "/new", "/cur"}) {
            QDir().mkpath(folder + QLatin1String(part));
        }
        // The server binds a port the kernel picks and says which.
        QStringList arguments{SupportFile("smtp_test_server.py"), "--port", "0", "--maildir", folder};
        const QString cert = SupportFile("certs/ftp_server.pem");
        const QString key = SupportFile("certs/ftp_server.key");
        if (options.StartTls) {
            arguments << "--tlscert" << cert << "--tlskey" << key;
        }
        if (options.ImplicitTls) {
            arguments << "--smtpscert" << cert << "--smtpskey" << key;
        }
        if (!options.User.isEmpty()) {
            arguments << "--user" << options.User << "--password" << options.Password;
        }
        process_.setProcessChannelMode(QProcess::MergedChannels);
        // Debian's interpreter, where python3-aiosmtpd is installed.
        process_.start(QStringLiteral("/usr/bin/python3"), arguments);
        QElapsedTimer clock;
        clock.start();
        while (!ready_ && clock.elapsed() < 60000 && process_.state() != QProcess::NotRunning) {
            process_.waitForReadyRead(100);
            output_ += QString::fromLocal8Bit(process_.readAll());
            port_ = ReportedPort(output_);
            ready_ = port_ != 0;
        }
    }
    ~SmtpTestServer() {
        if (process_.state() != QProcess::NotRunning) {
            process_.terminate();
            if (!process_.waitForFinished(3000)) {
                process_.kill();
                process_.waitForFinished(3000);
            }
        }
    }
    SmtpTestServer(const SmtpTestServer&) = delete;
    SmtpTestServer& operator=(const SmtpTestServer&) = delete;

    bool Ready() const { return ready_; }
    quint16 Port() const { return port_; }
    QString Output() {
        output_ += QString::fromLocal8Bit(process_.readAll());
        return output_;
    }
    // The raw mails stored so far.
    QList<QByteArray> Mails() const {
        QList<QByteArray> mails;
        const QDir box(folder_ + QStringLiteral("/new"));
        for (const QString& name : box.entryList(QDir::Files, QDir::Name)) {
            QFile file(box.filePath(name));
            if (file.open(QIODevice::ReadOnly)) {
                mails.append(file.readAll());
            }
        }
        return mails;
    }
    // The CA certificate that the server's certificate is signed by.
    static QString CaFile() { return SupportFile("certs/test_ca.pem"); }

private:
    static QString SupportFile(const QString& name) {
        return QStringLiteral(QORV_TEST_SUPPORT_DIR) + QLatin1Char('/') + name;
    }

    QString folder_;
    QProcess process_;
    quint16 port_ = 0;
    bool ready_ = false;
    QString output_;
};

// The text of a base64 body part that follows `header` in a mail.
inline QByteArray DecodedPartAfter(const QByteArray& mail, const QByteArray& header) {
    const qsizetype at = mail.indexOf(header);
    if (at < 0) {
        return "<no part>";
    }
    const qsizetype start = mail.indexOf("\r\n\r\n", at);
    const qsizetype startLf = mail.indexOf("\n\n", at);
    const qsizetype body = start >= 0 && (startLf < 0 || start < startLf) ? start + 4 : startLf + 2;
    qsizetype end = mail.indexOf("--", body);
    if (end < 0) {
        end = mail.size();
    }
    return QByteArray::fromBase64(mail.mid(body, end - body).replace("\r", "").replace("\n", ""));
}

}  // namespace qorv::testing
