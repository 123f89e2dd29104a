/*
 * Turns the program's arguments into a mail job and sends it over SMTP with the settings from the
 * INI file. The server, the recipients and the attachment are checked first, so a job that fails
 * there never reaches the network. Each of these failures puts its reason in error for the caller
 * to show.
 */
#include "sendmail/mail_job.h"

#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QStringList>

#include "netclient/smtp_mail.h"
#include "sendmail/sendmail_settings.h"

// QStringList::value gives an empty string for a missing argument, so fewer than four are
// accepted; further ones are ignored.
TMailJob TMailJob::FromArguments(const QStringList& arguments) {
    TMailJob job;
    job.recipients = arguments.value(0);
    job.subject = arguments.value(1);
    job.text = arguments.value(2);
    job.attachment = arguments.value(3);
    return job;
}

bool SendMailJob(const TMailJob& job, const TSendMailSettings& settings, QString& error) {
    if (settings.server.isEmpty()) {
        error = QStringLiteral("No mail server is set in %1").arg(TSendMailSettings::DefaultFileName());
        return false;
    }
    const QStringList recipients = MailRecipients(job.recipients);
    if (recipients.isEmpty()) {
        error = QStringLiteral("No recipient");
        return false;
    }
    std::optional<TMailAttachment> attachment;
    if (!job.attachment.isEmpty()) {
        const QFileInfo info(job.attachment);
        QFile file(job.attachment);
        // isFile turns away folders as well as missing paths.
        if (!info.isFile() || !file.open(QIODevice::ReadOnly)) {
            error = QStringLiteral("Cannot read the attachment %1").arg(job.attachment);
            return false;
        }
        // Tested before reading, so that an oversized file is not loaded. Exactly 20971520 bytes
        // still pass; one more is refused, with 20 as the limit in the message.
        if (info.size() > kMaxAttachmentBytes) {
            error = QStringLiteral("The attachment %1 is larger than %2 MB")
                        .arg(job.attachment)
                        .arg(kMaxAttachmentBytes / (1024 * 1024));
            return false;
        }
        // The read has the same limit, so a file that grows after the check cannot take more
        // memory.
        attachment = TMailAttachment{file.read(kMaxAttachmentBytes),
                                     QMimeDatabase().mimeTypeForFile(info).name(), info.fileName(), false};
    }
    TSmtpRequest request;
    request.host = settings.server;
    request.port = settings.port;
    request.security = settings.security;
    request.user = settings.user;
    request.password = settings.password;
    request.sender = settings.sender;
    request.recipients = recipients;
    request.tlsCaFile = settings.tlsCaFile;
    request.helloName = QStringLiteral("SendMail");
    // The text is encoded as UTF-8 to match the charset named in the content type.
    request.mail = BuildMail(settings.sender, recipients, job.subject, job.text.toUtf8(),
                             QStringLiteral("text/plain; charset=UTF-8"), attachment, false);
    return SendSmtpMail(request, error);
}
