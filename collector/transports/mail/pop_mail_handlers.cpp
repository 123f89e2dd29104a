// What the e-mail collector does with each kind of message.
#include "collector/core/import_file_names.h"
#include "collector/core/point_queue.h"
#include "unattended/status_display.h"
#include "collector/transports/mail/body_records.h"
#include "collector/transports/mail/journaled_batch.h"
#include "collector/transports/mail/mail_message.h"
#include "collector/transports/mail/new_files.h"
#include "collector/transports/mail/pop_thread.h"
#include "collector/core/sbd_import_files.h"
#include "datastore/common/utilities.h"

namespace {

// The lines a body-carried message holds: its body, or the first part when that is text.
QStringList BodyLinesOf(const TMailMessage& message) {
    // In a message with parts the text is expected in the first one. An attachment there yields no
    // lines, which ImportBodyRecords reports as unreadable and ImportModelMail takes as nothing to
    // import.
    if (message.Parts.empty()) {
        return message.BodyLines;
    }
    const TMailPart& first = message.Parts.front();
    return first.IsAttachment ? QStringList() : first.Lines;
}

// The last line gets its break too. An empty list would give one lone break, so ImportModelMail
// turns empty bodies away before calling this.
QByteArray TextFileOf(const QStringList& lines) {
    return (lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8();
}

// An attachment's lines keep their own bytes; only the line breaks become CR LF.
QByteArray TextFileOf(const QList<QByteArray>& lines) {
    QByteArray content;
    for (const QByteArray& line : lines) {
        content += line + "\r\n";
    }
    return content;
}

QString FileDate(TDateTime date) {
    return FormatDateTime(QStringLiteral("yymmdd_hhnnss"), date);
}

}  // namespace

TDateTime TPopThread::MailDate(const TMailMessage& message) {
    // A mail without a readable Date header is stamped when it is read, not in 1899.
    return message.Date > 0 ? message.Date : Now();
}

// An empty result of the write means failure. The reason goes to ErrorText, which RunPass notes,
// and NotSaved keeps the mail on the server.
TPopThread::THandled TPopThread::WriteImportFile(const QString& stem, const QByteArray& content) {
    QString error;
    if (ImportDirectory.isEmpty()) {
        error = QStringLiteral("No import folder");
    } else if (!WriteMailImportFile(ImportDirectory, stem, QStringLiteral(".txt"), content, &error)
                    .isEmpty()) {
        return THandled::Done;
    }
    ErrorText = error;
    return THandled::NotSaved;
}

// Builds the point records in memory and hands them over as one batch; Done is returned only when
// QueueJournaledBatch succeeds. Too few lines would be no better on another try, hence Unreadable,
// while an exception counts as not saved and leaves the mail on the server.
TPopThread::THandled TPopThread::ImportBodyRecords(const TMailMessage& message, const QString& station) {
    try {
        const QStringList lines = BodyLinesOf(message);
        if (lines.size() < 3) {
            ErrorText = QStringLiteral("E-mail from %1 holds fewer than three lines").arg(station);
            return THandled::Unreadable;
        }
        Status(QStringLiteral("Processing E-mail received from: %1, %2").arg(station, message.SenderAddress));
        TPointBatch batch;
        BuildBodyRecords(station, MailDate(message), lines, batch);
        QString error;
        // The queue is tested first because the call dereferences it; error is still empty in that
        // case, so the text is chosen separately.
        if (!PointQueue ||
            !QueueJournaledBatch(*PointQueue, std::move(batch), setup_.PendingPointsFile, &error)) {
            ErrorText = PointQueue ? error : QStringLiteral("No point queue");
            return THandled::NotSaved;
        }
        return THandled::Done;
    } catch (const std::exception& error) {
        ErrorText = QString::fromUtf8(error.what());
        return THandled::NotSaved;
    }
}

TPopThread::THandled TPopThread::ImportModelMail(const TMailMessage& message, const QString& subject) {
    const QStringList lines = BodyLinesOf(message);
    if (lines.isEmpty()) {
        return THandled::Done;
    }
    Status(QStringLiteral("Processing E-mail received from: %1, %2").arg(subject, message.SenderAddress));
    const QString station = MailFileNamePart(subject);
    // The station fills two parts of the name: "WEIR7" with a stamp of 240305_140709 gives
    // "ZELVO-410_WEIR7_WEIR7_240305_140709.txt". Passing both texts to one arg call replaces them
    // in a single go, so a "%2" inside a subject is not taken for a placeholder.
    return WriteImportFile(QStringLiteral("ZELVO-410_%1_%1_%2").arg(station, FileDate(MailDate(message))),
                           TextFileOf(lines));
}

// A name such as "M_S1_S2_240305_140709.txt" splits into five parts and passes when M is a known
// module, in upper or lower case; four parts are too few. The count also guarantees the parts
// SaveAttachments indexes. The returned pointer leads into message.Parts and holds only as long as
// the message is left unchanged.
const TMailPart* TPopThread::DataAttachment(const TMailMessage& message, QStringList* nameParts) const {
    for (const TMailPart& part : message.Parts) {
        if (!part.IsAttachment) {
            continue;
        }
        TStringList parts;
        if (SplitDelimitedText(part.FileName, QStringLiteral("_"), QStringLiteral("\""), parts) > 4 &&
            ImportModules().contains(parts[0], Qt::CaseInsensitive)) {
            if (nameParts) {
                *nameParts = parts.Items();
            }
            return &part;
        }
    }
    return nullptr;
}

bool TPopThread::HasDataAttachment(const TMailMessage& message) const {
    return DataAttachment(message, nullptr) != nullptr;
}

TPopThread::THandled TPopThread::SaveAttachments(const TMailMessage& message) {
    QStringList nameParts;
    const TMailPart* attachment = DataAttachment(message, &nameParts);
    const QList<QByteArray> lines = attachment ? SplitMailLines(attachment->Content) : QList<QByteArray>();
    // Covers both a missing attachment and an empty one. Past this point an attachment was found,
    // so nameParts is filled and its indexes 0 to 2 exist.
    if (lines.isEmpty()) {
        return THandled::Done;
    }
    const QString station = MailFileNamePart(nameParts[1]);
    Status(
        QStringLiteral("Processing E-mail received from: %1, %2").arg(nameParts[1], message.SenderAddress));
    // Whatever the attachment's own extension, the file is read as a logger's text file.
    return WriteImportFile(QStringLiteral("%1_%2_%3_%4")
                               .arg(nameParts[0].toUpper(), station, MailFileNamePart(nameParts[2]),
                                    FileDate(MailDate(message))),
                           TextFileOf(lines));
}

// Takes the payload from the last part, as an attachment or as text, and passes on its first line
// and its whole size. A message without parts goes on with an empty line and size 0. The size
// record is queued first, then the payload's file is written.
TPopThread::THandled TPopThread::ImportSbdMail(const TMailMessage& message, const QString& unit) {
    QString firstLine;
    int messageSize = 0;
    if (!message.Parts.empty()) {
        const TMailPart& last = message.Parts.back();
        if (last.IsAttachment) {
            firstLine = QString::fromLatin1(SplitMailLines(last.Content).value(0));
            messageSize = static_cast<int>(last.Content.size());
        } else {
            firstLine = last.Lines.value(0);
            messageSize = static_cast<int>(last.Text.size());
        }
    }
    const std::optional<SbdMailImport> import = BuildSbdMailImport(firstLine, messageSize);
    if (!import) {
        return THandled::Done;  // no payload of the text kind: nothing to import
    }
    TPointBatch batch;
    batch.push_back(std::make_unique<TPointRecord>(import->sizeRecordText));
    QString error;
    if (!PointQueue ||
        !QueueJournaledBatch(*PointQueue, std::move(batch), setup_.PendingPointsFile, &error)) {
        ErrorText = PointQueue ? error : QStringLiteral("No point queue");
        return THandled::NotSaved;
    }
    Status(QStringLiteral("Processing E-mail received from SBD unit %1 (%2)").arg(unit, import->identifier));
    // The payload's own time ends the name; the identifier is cut to a file name's room.
    const QString time = import->file.fileName.section(QLatin1Char('_'), -2).chopped(4);
    const QString identifier = MailFileNamePart(import->identifier);
    // For a payload file name ending in "_240305_140709.txt", section takes the last two "_" parts
    // and chopped drops the four characters of ".txt", which leaves 240305_140709 as the time.
    // WriteImportFile adds the extension again.
    return WriteImportFile(QStringLiteral("ZELVO-045_%1_%1_%2").arg(identifier, time), import->file.content);
}
