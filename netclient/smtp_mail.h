#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

// Mail through an SMTP server: the message text and its delivery.

// How an SMTP connection is secured. The implicit-TLS port (465) speaks TLS from the
// start, the submission port (587) negotiates it (STARTTLS); on any other port a login
// also requires STARTTLS (a password never goes in clear), while a mail without login
// stays plain.
enum class TSmtpSecurity { Plain, ImplicitTls, StartTls };
TSmtpSecurity SmtpSecurityFor(int port, bool login, int implicitTlsPort = 465, int startTlsPort = 587);

// The addresses of an addressee text (separated by commas, semicolons or blanks).
QStringList MailRecipients(const QString& addressee);

// A file sent with a mail: inline (shown in the mail) or as an attachment.
struct TMailAttachment {
    QByteArray data;
    QString contentType;  // empty: text/plain
    QString fileName;
    bool inlined = false;
};

// The message: Date, From, To, Subject (header texts lose their line breaks, non-ASCII
// ones are encoded), high priority with `urgent`. Without attachment `body` alone, of
// `bodyType` (empty: text/plain); with one, a mixed message of the body as UTF-8 text
// and the file. Every part is base64.
QByteArray BuildMail(const QString& sender, const QStringList& recipients, const QString& subject,
                     const QByteArray& body, const QString& bodyType,
                     const std::optional<TMailAttachment>& attachment, bool urgent);

struct TSmtpRequest {
    QString host;
    int port = 25;
    TSmtpSecurity security = TSmtpSecurity::Plain;
    QString user;  // a login when user or password is set
    QString password;
    QString sender;
    QStringList recipients;
    QByteArray mail;
    QString tlsCaFile;   // trusted beside the system's roots
    QString helloName;   // the name the client greets with
    int timeoutSeconds = 30;  // connecting, and each wait for the server
};

// Delivers the mail; true only once the server has accepted it, else false with the
// reason in `error`. A login on a plain connection is sent after STARTTLS.
bool SendSmtpMail(const TSmtpRequest& request, QString& error);
