#include "reportscheduler/delivery/smtp_thread.h"

#include <curl/curl.h>

#include <QDateTime>
#include <QRegularExpression>
#include <QUuid>

#include "reportscheduler/delivery/curl_session.h"
#include "reportscheduler/delivery/host_types.h"

namespace {

constexpr long kConnectTimeoutMs = 30000;
constexpr long kReadTimeoutSeconds = 30;

// A header value without line breaks, so that database text cannot add headers.
QByteArray HeaderText(const QString& text) {
    QString flat = text;
    flat.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    bool ascii = true;
    for (const QChar c : flat) {
        ascii = ascii && c.unicode() < 128;
    }
    return ascii ? flat.toUtf8() : "=?UTF-8?B?" + flat.toUtf8().toBase64() + "?=";
}

// A file name for a quoted parameter: no quotes, backslashes or line breaks.
QByteArray ParameterText(const QString& text) {
    QString flat = text;
    flat.remove(QRegularExpression(QStringLiteral("[\"\\\\\r\n]")));
    return HeaderText(flat);
}

void AppendBase64(QByteArray& mail, const QByteArray& data) {
    const QByteArray encoded = data.toBase64();
    for (qsizetype at = 0; at < encoded.size(); at += 76) {
        mail += encoded.mid(at, 76) + "\r\n";
    }
}

}  // namespace

TSmtpSecurity SmtpSecurityFor(int port, bool login, int implicitTlsPort, int startTlsPort) {
    if (port == implicitTlsPort) {
        return TSmtpSecurity::ImplicitTls;
    }
    if (port == startTlsPort || login) {
        return TSmtpSecurity::StartTls;
    }
    return TSmtpSecurity::Plain;
}

QStringList MailRecipients(const QString& addressee) {
    return addressee.split(QRegularExpression(QStringLiteral("[,;\\s]+")), Qt::SkipEmptyParts);
}

QByteArray BuildReportMail(const QString& sender, const QStringList& recipients, const QString& subject,
                           const QByteArray& report, const QString& contentType, const QString& fileName,
                           bool urgent) {
    const QByteArray type = contentType.isEmpty() ? QByteArray("text/plain") : HeaderText(contentType);
    QByteArray mail;
    mail += "Date: " + QDateTime::currentDateTime().toString(Qt::RFC2822Date).toLatin1() + "\r\n";
    mail += "From: " + HeaderText(sender) + "\r\n";
    mail += "To: " + HeaderText(recipients.join(QStringLiteral(", "))) + "\r\n";
    mail += "Subject: " + HeaderText(subject) + "\r\n";
    if (urgent) {
        mail += "X-Priority: 2 (High)\r\nImportance: high\r\n";
    }
    mail += "MIME-Version: 1.0\r\n";
    if (fileName.isEmpty()) {
        mail += "Content-Type: " + type + "\r\nContent-Transfer-Encoding: base64\r\n\r\n";
        AppendBase64(mail, report);
        return mail;
    }
    const QByteArray boundary = "=_report_" + QUuid::createUuid().toByteArray(QUuid::Id128);
    const QByteArray name = ParameterText(fileName);
    mail += "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n\r\n";
    mail += "--" + boundary + "\r\nContent-Type: text/plain; charset=UTF-8\r\nContent-Transfer-Encoding: base64\r\n\r\n";
    AppendBase64(mail, (subject + QStringLiteral(": ") + fileName).toUtf8());
    mail += "--" + boundary + "\r\nContent-Type: " + type + "; name=\"" + name + "\"\r\n";
    mail += "Content-Disposition: inline; filename=\"" + name + "\"\r\nContent-Transfer-Encoding: base64\r\n\r\n";
    AppendBase64(mail, report);
    mail += "--" + boundary + "--\r\n";
    return mail;
}

TSmtpThread::TSmtpThread(const TReportThreadSetup& setup) : TReportThread(QStringLiteral("SmtpThread"), setup) {}

TSmtpThread::~TSmtpThread() {
    StopAndWait();
}

bool TSmtpThread::DeliverReport() {
    StatusText = QStringLiteral("Deleviring report: ") + Task->ReportName + QStringLiteral(" by E-mail to: ") +
                 Task->Addressee;
    ShowStatus();
    const TReportHostAddress address = SplitReportHostAddress(htSmtp, Built.HostAddress);
    const bool login = !Built.UserCode.isEmpty() || !Built.UserPsw.isEmpty();
    const TSmtpSecurity security =
        SmtpSecurityFor(address.Port, login, Setup().SmtpImplicitTlsPort, Setup().SmtpStartTlsPort);
    const QStringList recipients = MailRecipients(Task->Addressee);
    const QByteArray mail = BuildReportMail(Built.UserName, recipients, Task->ReportName, Built.Report,
                                            Built.ContentType, Built.FileName,
                                            (Task->FileNameMode & kFileNameUrgentMail) != 0);
    const QByteArray host = address.Host.toUtf8();
    // The path of the URL is the name the client greets with (EHLO).
    const QByteArray url = (security == TSmtpSecurity::ImplicitTls ? "smtps://" : "smtp://") +
                           (host.contains(':') ? "[" + host + "]" : host) + ":" + QByteArray::number(address.Port) +
                           "/ReportScheduler";
    const QByteArray sender = "<" + Built.UserName.toUtf8() + ">";
    const QByteArray user = Built.UserCode.toUtf8();
    const QByteArray password = Built.UserPsw.toUtf8();
    TCurlList to;
    for (const QString& recipient : recipients) {
        to.Append("<" + recipient.toUtf8() + ">");
    }
    TCurlSession session;
    CURL* curl = session.Handle();
    if (curl) {
        curl_easy_setopt(curl, CURLOPT_URL, url.constData());
        curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
        curl_easy_setopt(curl, CURLOPT_MAIL_FROM, sender.constData());
        curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, to.Get());
        session.SetUpload(&mail);
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs);
        curl_easy_setopt(curl, CURLOPT_SERVER_RESPONSE_TIMEOUT, kReadTimeoutSeconds);
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, kReadTimeoutSeconds);
        if (login) {
            curl_easy_setopt(curl, CURLOPT_USERNAME, user.constData());
            curl_easy_setopt(curl, CURLOPT_PASSWORD, password.constData());
        }
        if (security != TSmtpSecurity::Plain) {
            if (security == TSmtpSecurity::StartTls) {
                curl_easy_setopt(curl, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
            }
            session.UseTls(Setup().TlsCaFile);
        }
    }
    QString error;
    if (!session.Perform(error)) {
        Task->ErrorText = error;
        return false;
    }
    return true;
}
