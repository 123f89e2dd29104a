#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "reportscheduler/report_thread.h"

// How an SMTP connection is secured. The implicit-TLS port (465) speaks TLS from the
// start, the submission port (587) negotiates it (STARTTLS); on any other port a login
// also requires STARTTLS (a password never goes in clear), while a mail without login
// stays plain.
enum class TSmtpSecurity { Plain, ImplicitTls, StartTls };
TSmtpSecurity SmtpSecurityFor(int port, bool login, int implicitTlsPort = 465, int startTlsPort = 587);

// The mail of a report, built in memory: with a file name, a one-line body
// ("REPORT NAME: FILE NAME") and the report as an inline attachment of its media type;
// without one, the report itself as the body. High priority with `urgent`.
QByteArray BuildReportMail(const QString& sender, const QStringList& recipients, const QString& subject,
                           const QByteArray& report, const QString& contentType, const QString& fileName,
                           bool urgent);

// The addresses of an ADDRESSEE text (separated by commas, semicolons or blanks).
QStringList MailRecipients(const QString& addressee);

// Host type 2: the report is mailed from USERNAME to ADDRESSEE through the host's mail
// server (port 25 unless the address names one), subject the report's name.
class TSmtpThread : public TReportThread {
public:
    explicit TSmtpThread(const TReportThreadSetup& setup);
    ~TSmtpThread() override;

protected:
    bool DeliverReport() override;
};
