// SendMail "recipients" "subject" "text" "attachment": sends one mail through the server
// of SendMail.ini and ends with 0 only once the server accepted it. Without recipients
// it asks for them in a window. Exit codes: 0 sent, 1 not sent, 2 cancelled.
#include <signal.h>

#include <QApplication>
#include <QTextStream>
#include <clocale>

#include "sendmail/mail_job.h"
#include "sendmail/send_mail_form.h"
#include "sendmail/sendmail_settings.h"
#include "unattended/command_line.h"

int main(int argc, char** argv) {
    ::signal(SIGPIPE, SIG_IGN);
    const bool offscreen = PrepareUnattendedPlatform(TUnattendedCommandLine{});
    QApplication application(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    application.setApplicationName(QStringLiteral("SendMail"));

    const TMailJob job = TMailJob::FromArguments(application.arguments().mid(1));
    const TSendMailSettings settings = TSendMailSettings::Read(TSendMailSettings::DefaultFileName());
    const auto send = [&settings](const TMailJob& mail, QString& error) {
        return SendMailJob(mail, settings, error);
    };
    QTextStream errors(stderr);
    if (job.recipients.trimmed().isEmpty()) {
        if (offscreen) {
            errors << "SendMail: no recipient given, and no display to ask for one\n";
            return 1;
        }
        TSendMailForm form(job, send);
        return form.exec() == QDialog::Accepted ? 0 : 2;
    }
    QString error;
    if (!send(job, error)) {
        errors << "SendMail: " << error << "\n";
        return 1;
    }
    return 0;
}
