/*
 * Builds a mail as MIME text and delivers it through libcurl. BuildMail produces the headers and
 * the base64 parts; the caller puts the result into a TSmtpRequest, and SendSmtpMail runs it on a
 * session of its own. The envelope addresses come from the request, not from the headers of the
 * mail, so the two are set separately. Text from outside passes through small helpers that remove
 * the characters able to break a header or a command.
 */
#include "netclient/smtp_mail.h"

#include <curl/curl.h>

#include <QDateTime>
#include <QRegularExpression>
#include <QUrl>
#include <QUuid>

#include "netclient/curl_session.h"

namespace {

// A header value without line breaks, so that outside text cannot add headers.
QByteArray HeaderText(const QString& text) {
    QString flat = text;
    flat.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    // A single character outside ASCII makes the whole value one encoded word: "Grüße" becomes
    // "=?UTF-8?B?R3LDvMOfZQ==?=".
    bool ascii = true;
    for (const QChar c : flat) {
        ascii = ascii && c.unicode() < 128;
    }
    return ascii ? flat.toUtf8() : "=?UTF-8?B?" + flat.toUtf8().toBase64() + "?=";
}

// A file name for a quoted parameter: no quotes, backslashes or line breaks.
QByteArray ParameterText(const QString& text) {
    QString flat = text;
    // A quote would end the quoted value early, and a backslash would change the meaning of the
    // character after it.
    flat.remove(QRegularExpression(QStringLiteral("[\"\\\\\r\n]")));
    return HeaderText(flat);
}

// MIME allows at most 76 characters in a base64 line. 100 bytes encode to 136 characters and give
// lines of 76 and 60. The last line gets its line break too, so a boundary can follow directly;
// empty data adds nothing.
void AppendBase64(QByteArray& mail, const QByteArray& data) {
    const QByteArray encoded = data.toBase64();
    for (qsizetype at = 0; at < encoded.size(); at += 76) {
        mail += encoded.mid(at, 76) + "\r\n";
    }
}

QByteArray TypeText(const QString& contentType) {
    return contentType.isEmpty() ? QByteArray("text/plain") : HeaderText(contentType);
}

// An address for the SMTP envelope, without the brackets or line breaks that would
// change the command it is sent in.
QByteArray EnvelopeAddress(const QString& address) {
    QString flat = address;
    flat.remove(QRegularExpression(QStringLiteral("[<>\r\n]")));
    return "<" + flat.trimmed().toUtf8() + ">";
}

}  // namespace

TSmtpSecurity SmtpSecurityFor(int port, bool login, int implicitTlsPort, int startTlsPort) {
    // Tested first, so this port keeps implicit TLS even with a login or when both port settings
    // are equal.
    if (port == implicitTlsPort) {
        return TSmtpSecurity::ImplicitTls;
    }
    if (port == startTlsPort || login) {
        return TSmtpSecurity::StartTls;
    }
    return TSmtpSecurity::Plain;
}

QStringList MailRecipients(const QString& addressee) {
    // A run of separators counts as one: "a; b,,c" gives a, b and c. A text of separators alone
    // gives an empty list.
    return addressee.split(QRegularExpression(QStringLiteral("[,;\\s]+")), Qt::SkipEmptyParts);
}

QByteArray BuildMail(const QString& sender, const QStringList& recipients, const QString& subject,
                     const QByteArray& body, const QString& bodyType,
                     const std::optional<TMailAttachment>& attachment, bool urgent) {
    QByteArray mail;
    mail += "Date: " + QDateTime::currentDateTime().toString(Qt::RFC2822Date).toLatin1() + "\r\n";
    mail += "From: " + HeaderText(sender) + "\r\n";
    mail += "To: " + HeaderText(recipients.join(QStringLiteral(", "))) + "\r\n";
    mail += "Subject: " + HeaderText(subject) + "\r\n";
    if (urgent) {
        mail += "X-Priority: 2 (High)\r\nImportance: high\r\n";
    }
    mail += "MIME-Version: 1.0\r\n";
    if (!attachment) {
        // `bodyType` counts only here; beside an attachment the body is declared as UTF-8 plain
        // text. The empty line ends the headers.
        mail += "Content-Type: " + TypeText(bodyType) + "\r\nContent-Transfer-Encoding: base64\r\n\r\n";
        AppendBase64(mail, body);
        return mail;
    }
    // The underscore does not occur in base64, and every part is encoded that way, so no content
    // can look like the boundary.
    const QByteArray boundary = "=_part_" + QUuid::createUuid().toByteArray(QUuid::Id128);
    const QByteArray name = ParameterText(attachment->fileName);
    mail += "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n\r\n";
    mail += "--" + boundary + "\r\nContent-Type: text/plain; charset=UTF-8\r\nContent-Transfer-Encoding: base64\r\n\r\n";
    AppendBase64(mail, body);
    mail += "--" + boundary + "\r\nContent-Type: " + TypeText(attachment->contentType) + "; name=\"" + name + "\"\r\n";
    mail += QByteArray("Content-Disposition: ") + (attachment->inlined ? "inline" : "attachment") + "; filename=\"" +
            name + "\"\r\nContent-Transfer-Encoding: base64\r\n\r\n";
    AppendBase64(mail, attachment->data);
    // The two closing dashes mark the end of the last part.
    mail += "--" + boundary + "--\r\n";
    return mail;
}

bool SendSmtpMail(const TSmtpRequest& request, QString& error) {
    // Either one alone counts as a login.
    const bool login = !request.user.isEmpty() || !request.password.isEmpty();
    // A password never goes in clear: a login on a plain connection negotiates TLS.
    const TSmtpSecurity security =
        login && request.security == TSmtpSecurity::Plain ? TSmtpSecurity::StartTls : request.security;
    // A host with a colon is taken as an IPv6 address and put in brackets in the URL, as its last
    // group would otherwise run into the port.
    const QByteArray host = request.host.toUtf8();
    // The path of the URL is the name the client greets with (EHLO).
    const QByteArray url = (security == TSmtpSecurity::ImplicitTls ? "smtps://" : "smtp://") +
                           (host.contains(':') ? "[" + host + "]" : host) + ":" + QByteArray::number(request.port) +
                           "/" + QUrl::toPercentEncoding(request.helloName);
    const QByteArray sender = EnvelopeAddress(request.sender);
    const QByteArray user = request.user.toUtf8();
    const QByteArray password = request.password.toUtf8();
    const long timeout = request.timeoutSeconds;
    // libcurl keeps a pointer to this list, not a copy. Declared before the session, it is freed
    // only after the session is gone.
    TCurlList to;
    for (const QString& recipient : request.recipients) {
        to.Append(EnvelopeAddress(recipient));
    }
    TCurlSession session;
    CURL* curl = session.Handle();
    // Without a handle the setup is skipped, and Perform below reports the failure.
    if (curl) {
        curl_easy_setopt(curl, CURLOPT_URL, url.constData());
        curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
        curl_easy_setopt(curl, CURLOPT_MAIL_FROM, sender.constData());
        curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, to.Get());
        session.SetUpload(&request.mail);
        // This option counts milliseconds, the ones below seconds. No limit covers the whole
        // delivery: a large mail may take longer than `timeout`, as long as connecting, each
        // server response and any stall stay within it.
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, timeout * 1000);
        curl_easy_setopt(curl, CURLOPT_SERVER_RESPONSE_TIMEOUT, timeout);
        // Less than one byte per second over `timeout` seconds ends the transfer.
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, timeout);
        if (login) {
            curl_easy_setopt(curl, CURLOPT_USERNAME, user.constData());
            curl_easy_setopt(curl, CURLOPT_PASSWORD, password.constData());
        }
        if (security != TSmtpSecurity::Plain) {
            if (security == TSmtpSecurity::StartTls) {
                // Makes TLS a condition: if the server does not offer STARTTLS, the request fails
                // before the login instead of going on in clear.
                curl_easy_setopt(curl, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
            }
            session.UseTls(request.tlsCaFile);
        }
    }
    return session.Perform(error);
}
