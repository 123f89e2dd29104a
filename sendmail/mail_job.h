#pragma once

#include <QString>

struct TSendMailSettings;

// What SendMail is asked to send: its four arguments.
struct TMailJob {
    QString recipients;  // separated by commas, semicolons or blanks
    QString subject;
    QString text;
    QString attachment;  // a file path; empty for none

    static TMailJob FromArguments(const QStringList& arguments);
};

// The largest attachment SendMail reads into a mail.
inline constexpr qint64 kMaxAttachmentBytes = 20 * 1024 * 1024;

// Builds the mail and sends it; true only once the server accepted it, else false
// with the reason in `error`.
bool SendMailJob(const TMailJob& job, const TSendMailSettings& settings, QString& error);
