/*
 * Mails a finished report through the host's mail server. BuildReportMail turns the report into a
 * message, and DeliverReport splits the host address, picks the connection security, fills one
 * request from the built report and the task, and sends it. A failure leaves its reason in the
 * task's ErrorText, which the scheduler later logs.
 */
#include "reportscheduler/delivery/smtp_thread.h"

#include "reportengine/delivery/host_types.h"

QByteArray BuildReportMail(const QString& sender, const QStringList& recipients, const QString& subject,
                           const QByteArray& report, const QString& contentType, const QString& fileName,
                           bool urgent) {
    if (fileName.isEmpty()) {
        return BuildMail(sender, recipients, subject, report, contentType, std::nullopt, urgent);
    }
    // A report "Sales" with file name "sales.pdf" gets the body "Sales: sales.pdf"; the report's
    // media type goes to the attachment, not the body.
    return BuildMail(sender, recipients, subject, (subject + QStringLiteral(": ") + fileName).toUtf8(), QString(),
                     TMailAttachment{report, contentType, fileName, true}, urgent);
}

TSmtpThread::TSmtpThread(const TReportThreadSetup& setup) : TReportThread(QStringLiteral("SmtpThread"), setup) {}

TSmtpThread::~TSmtpThread() {
    // The thread must end here, while the object is still a TSmtpThread: in the base destructor
    // the virtual DeliverReport would no longer reach this class.
    StopAndWait();
}

bool TSmtpThread::DeliverReport() {
    StatusText = QStringLiteral("Deleviring report: ") + Task->ReportName + QStringLiteral(" by E-mail to: ") +
                 Task->Addressee;
    ShowStatus();
    const TReportHostAddress address = SplitReportHostAddress(htSmtp, Built.HostAddress);
    // Either a user code or a password is enough to count as a login, which also influences the
    // choice of security.
    const bool login = !Built.UserCode.isEmpty() || !Built.UserPsw.isEmpty();
    const TSmtpSecurity security =
        SmtpSecurityFor(address.Port, login, Setup().SmtpImplicitTlsPort, Setup().SmtpStartTlsPort);
    // The same list goes into the message and into the request, so both name the same recipients.
    const QStringList recipients = MailRecipients(Task->Addressee);
    const QByteArray mail = BuildReportMail(Built.UserName, recipients, Task->ReportName, Built.Report,
                                            Built.ContentType, Built.FileName,
                                            (Task->FileNameMode & kFileNameUrgentMail) != 0);
    TSmtpRequest request;
    request.host = address.Host;
    request.port = address.Port;
    request.security = security;
    if (login) {
        request.user = Built.UserCode;
        request.password = Built.UserPsw;
    }
    request.sender = Built.UserName;
    request.recipients = recipients;
    request.mail = mail;
    request.tlsCaFile = Setup().TlsCaFile;
    request.helloName = QStringLiteral("ReportScheduler");
    QString error;
    if (!SendSmtpMail(request, error)) {
        Task->ErrorText = error;
        return false;
    }
    return true;
}
