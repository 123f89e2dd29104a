#pragma once

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace qorv::testing {

// A real POP3 server (dovecot) of the test's own: its configuration, a passwd-file with
// one user, that user's maildir and a test certificate lie in a private folder; it
// listens on two free loopback ports, plain POP3 and POP3 over TLS. Stopped with the
// object (and with the test process, should that die first).
class Pop3TestServer {
public:
    Pop3TestServer(const QString& user, const QString& password);
    ~Pop3TestServer();
    Pop3TestServer(const Pop3TestServer&) = delete;
    Pop3TestServer& operator=(const Pop3TestServer&) = delete;

    // False when dovecot could not be started; Output() tells why.
    bool Ready() const { return ready_; }
    quint16 PlainPort() const { return plainPort_; }
    quint16 TlsPort() const { return tlsPort_; }
    // The certificate the server presents (for "localhost" and 127.0.0.1), which is
    // also the root a client must trust.
    QString CertificateFile() const;
    QString Output();

    // Delivers a message into the user's mailbox; messages keep the order of delivery.
    void Deliver(const QByteArray& message);
    // The messages in the mailbox, oldest first.
    QList<QByteArray> Messages() const;

private:
    QString MailFolder() const;
    bool WriteConfiguration();

    QTemporaryDir folder_;
    QProcess process_;
    quint16 plainPort_ = 0;
    quint16 tlsPort_ = 0;
    int delivered_ = 0;
    bool ready_ = false;
    QString setupError_;
};

}  // namespace qorv::testing
