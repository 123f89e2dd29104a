#pragma once

#include <QList>
#include <QString>
#include <memory>

#include "collector/core/collector_thread.h"
#include "collector/transports/mail/mail_subjects.h"
#include "collector/transports/mail/pop3_client.h"
#include "datastore/common/date_time.h"

class TCollectorCore;
class TWorkerThread;
struct TMailMessage;
struct TMailPart;

// What the e-mail collector is given at its creation.
struct TPopThreadSetup {
    MESSENGERAPIHANDLE* Messenger = nullptr;
    QString Host;  // the `pophost` setting: name or address, optionally ":port"
    bool UseTls = false;
    QString User;
    QString Password;
    bool Shared = true;                       // read only; otherwise every message read is deleted
    int PollInterval = 60;                    // seconds
    TStatusDisplay* StatusDisplay = nullptr;  // none in service mode
    TStatusDisplay* ErrorDisplay = nullptr;
    TPointQueue* PointQueue = nullptr;
    QString ImportDirectory;
    // Where points taken straight from a mail are kept on disk until they are stored.
    QString PendingPointsFile;
    // Time-outs, limits and root certificates of the client (host, port, TLS and login
    // are filled in from the fields above).
    TPop3Settings Client;
    // The pause between passes in milliseconds; the poll interval when below 0.
    int PauseMs = -1;
};

// The e-mail collector: polls one POP3 mailbox and turns each message, by its subject,
// into point records (tables in the body) or into files of the import folder (text
// logs, logger files sent as attachments, Iridium SBD payloads) for the disk thread.
// A shared mailbox is only read; from an owned one every message is deleted at the end
// of the pass once its data are on disk, and a message whose data could not be written
// stays on the server for the next pass.
class TPopThread : public TCollectorThread {
public:
    // Starts the thread unless `start` is false (tests run passes themselves).
    explicit TPopThread(TPopThreadSetup setup, bool start = true);
    ~TPopThread() override;

    // One pass and what follows it: the failure count, the error from the third failed
    // pass in a row, its solve, a new client after a failure. True when the pass was good.
    bool Pass();

    // How a handler ended.
    enum class THandled {
        Done,        // the data are on disk or queued (or there were none)
        Unreadable,  // the message can never be handled: the pass fails, an owned mailbox's
                     // mail is kept in the rejected folder and deleted
        NotSaved,    // writing its data failed: the pass fails and the mail stays
    };

    THandled ImportBodyRecords(const TMailMessage& message, const QString& station);
    THandled ImportModelMail(const TMailMessage& message, const QString& subject);
    bool HasDataAttachment(const TMailMessage& message) const;
    THandled SaveAttachments(const TMailMessage& message);
    THandled ImportSbdMail(const TMailMessage& message, const QString& unit);

protected:
    void Execute() override;

private:
    // Connect, read, handle, delete, disconnect; true when it went well.
    bool RunPass();
    THandled Handle(const TMailSubject& subject, const TMailMessage& message);
    void CreateClient();
    void RecreateClient();
    // The first attachment named like an import file of a known module, with its name's
    // "_"-separated parts; null when none.
    const TMailPart* DataAttachment(const TMailMessage& message, QStringList* nameParts) const;
    // The date files and the station's call are stamped with.
    static TDateTime MailDate(const TMailMessage& message);
    THandled WriteImportFile(const QString& stem, const QByteArray& content);
    // Keeps a message that can never be handled in the rejected folder with a log line;
    // false (with the reason noted) when it could not be kept.
    bool KeepRejected(int number, const QByteArray& raw);
    void Status(const QString& text);

    TPopThreadSetup setup_;
    std::unique_ptr<TPop3Client> client_;
    int failedPasses_ = 0;
};

// The collector's e-mail collector, made from its settings.
std::unique_ptr<TWorkerThread> CreatePopThread(TCollectorCore& core);
