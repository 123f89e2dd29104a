/*
 * Polls the mailbox in a loop of passes with a pause between them. A pass connects, lists the
 * messages, classifies and handles them one by one, then deletes the finished ones if the mailbox
 * is owned, and disconnects. The handlers' THandled result decides both whether the pass was good
 * and whether a mail may go. ErrorText carries the reason of a failure from the handlers to the
 * error report, and Pass counts failures and replaces the client after each.
 */
#include "collector/transports/mail/pop_thread.h"

#include "collector/core/auto_reset_event.h"
#include "collector/core/collector_core.h"
#include "collector/core/rejected_input.h"
#include "unattended/status_display.h"
#include "collector/transports/mail/mail_message.h"
#include "datastore/common/utilities.h"

namespace {

QString ExceptionText(const std::exception& error) {
    return QStringLiteral("e-Mail Collector exception: %1!").arg(QString::fromUtf8(error.what()));
}

}  // namespace

// The base class is built before setup_, so it reads the fields of setup while they are still
// there; only then is setup moved from.
TPopThread::TPopThread(TPopThreadSetup setup, bool start)
    : TCollectorThread(QStringLiteral("PopCollector"), setup.Messenger, setup.ImportDirectory,
                       setup.PointQueue, setup.StatusDisplay, setup.ErrorDisplay, setup.PollInterval),
      setup_(std::move(setup)) {
    // The default port goes in and SplitHostPort may replace it with one given in the host text,
    // so port is read only after that call.
    int port = setup_.UseTls ? 995 : 110;
    setup_.Client.Host = SplitHostPort(setup_.Host, port);
    setup_.Client.Port = port;
    setup_.Client.UseTls = setup_.UseTls;
    setup_.Client.User = setup_.User;
    setup_.Client.Password = setup_.Password;
    // Starting comes last because the new thread uses setup_ at once.
    if (start) {
        Start();
    }
}

// The stop flag is set before the pulse; the other way round the loop could wake, see no flag and
// pause again. Waiting here keeps setup_ and client_ alive until Execute has returned. Without a
// CollectEvent the wait can last a whole pause.
TPopThread::~TPopThread() {
    Terminate();
    if (CollectEvent) {
        CollectEvent->Pulse();
    }
    wait();
}

void TPopThread::Status(const QString& text) {
    ShowStatus(StatusLine(text));
}

void TPopThread::CreateClient() {
    // The client's waits end early when the collector stops.
    client_ = std::make_unique<TPop3Client>(setup_.Client, [this] { return Terminated(); });
}

void TPopThread::RecreateClient() {
    try {
        client_.reset();
    } catch (...) {
    }
    CreateClient();
}

void TPopThread::Execute() {
    SendHeartbeat();
    CreateClient();
    Status(QStringLiteral("E-mail Collector Started"));
    while (!Terminated()) {
        Pass();
        // A PauseMs of 0 or more wins; otherwise the poll interval counts, with at least one
        // second: 60 gives 60000 ms, 0 gives 1000. The pause follows the pass, so the first pass
        // runs at once and a long one delays the next.
        const int pauseMs = setup_.PauseMs >= 0 ? setup_.PauseMs : std::max(1, PollInterval) * 1000;
        if (CollectEvent) {
            CollectEvent->WaitFor(pauseMs);
        } else {
            QThread::msleep(static_cast<unsigned long>(pauseMs));
        }
        SendHeartbeat();
    }
    // Released here so that the client ends on the thread that used it.
    client_.reset();
}

bool TPopThread::Pass() {
    if (!client_) {
        CreateClient();
    }
    const bool ok = RunPass();
    if (ok) {
        failedPasses_ = 0;
        ForgetNotedErrors();
        if (ErrorShown) {
            ReportSolved();
        }
    } else {
        // A passing hiccup of the server or the network is no news: only a third
        // failure in a row is reported.
        if (++failedPasses_ >= 3) {
            ReportError();
        }
        RecreateClient();
    }
    return ok;
}

bool TPopThread::RunPass() {
    bool ok = true;
    bool skippedLarge = false;
    // Gathered during the loop and sent after it. Message numbers do not shift within a POP3
    // session, so they still fit then.
    QList<int> deletions;
    try {
        Status(QStringLiteral("Connecting to e-mail server"));
        client_->Connect();
        Status(QStringLiteral("Checking messages"));
        const QList<TPop3Client::TListing> listings = client_->ListMessages();
        for (const TPop3Client::TListing& listing : listings) {
            // The first message that did not end as Done stops the reading; the rest wait for the
            // next pass.
            if (!ok || Terminated()) {
                break;
            }
            const int number = listing.Number;
            if (listing.Size > setup_.Client.MessageSizeLimit) {
                // Not read, so not deleted either: it waits for someone to look at it.
                ErrorText = QStringLiteral(
                                "Message %1 has %2 bytes, more than the %3 accepted; it stays on "
                                "the server")
                                .arg(number)
                                .arg(listing.Size)
                                .arg(setup_.Client.MessageSizeLimit);
                Status(ErrorText);
                skippedLarge = true;
                continue;
            }
            // A shared mailbox: the headers tell whether the message is of interest.
            QByteArray raw = setup_.Shared ? client_->RetrieveHeader(number) : client_->Retrieve(number);
            TMailMessage message = ParseMailMessage(raw);
            TMailSubject subject = ClassifyMailSubject(message.Subject, HasDataAttachment(message));
            // Stays Done for an empty subject, so such a mail is deleted from an owned mailbox
            // without being handled.
            THandled handled = THandled::Done;
            if (subject.Kind != TMailKind::None) {
                if (setup_.Shared) {
                    raw = client_->Retrieve(number);
                    message = ParseMailMessage(raw);
                    // Headers alone show no attachment: decide again on the whole message.
                    subject = ClassifyMailSubject(message.Subject, HasDataAttachment(message));
                }
                handled = Handle(subject, message);
                ok = handled == THandled::Done;
                if (handled != THandled::Done) {
                    NoteError(ErrorText);
                }
                // An unreadable mail may be deleted only once its raw bytes are kept. ok is
                // already false here, so the pass counts as failed even when keeping it worked.
                if (handled == THandled::Unreadable && !setup_.Shared && !KeepRejected(number, raw)) {
                    handled = THandled::NotSaved;  // not kept: it must not be deleted either
                }
                if (ok && StoreEvent) {
                    StoreEvent->Pulse();
                }
            }
            if (!setup_.Shared && handled != THandled::NotSaved) {
                deletions.append(number);
            }
        }
        // A deletion that fails does not hold up the others or fail the pass; that mail is simply
        // listed again next time.
        for (qsizetype i = deletions.size() - 1; i >= 0; --i) {
            try {
                client_->Delete(deletions[i]);
            } catch (...) {
            }
        }
    } catch (const std::exception& error) {
        ErrorText = ExceptionText(error);
        ok = false;
    }
    Status(QStringLiteral("Disconnecting from e-mail server"));
    // Also reached after an exception, when a handle may still be open. The QUIT sent here is what
    // makes the server carry out the deletions.
    if (client_->Connected()) {
        client_->Disconnect();
    }
    // An oversized message lets the others through but still makes the pass fail, so it gets
    // reported after three passes if it stays.
    return ok && !skippedLarge;
}

// Saves the message as received, with the handler's ErrorText as the reason. An empty line from
// KeepRejectedInput means failure, and the false returned then keeps the mail on the server.
bool TPopThread::KeepRejected(int number, const QByteArray& raw) {
    QString error;
    const QString line = KeepRejectedInput(
        ImportDirectory,
        QStringLiteral("MAIL_%1.eml").arg(FormatDateTime(QStringLiteral("yymmdd_hhnnss.zzz"), Now())), raw,
        QStringLiteral("e-mail %1").arg(number), ErrorText, &error);
    if (line.isEmpty()) {
        NoteError(QStringLiteral("E-mail %1 could not be kept, it stays on the server: %2").arg(number).arg(error));
        return false;
    }
    ShowStatus(line);
    return true;
}

TPopThread::THandled TPopThread::Handle(const TMailSubject& subject, const TMailMessage& message) {
    switch (subject.Kind) {
        case TMailKind::BodyRecords:
            return ImportBodyRecords(message, subject.Identifier);
        case TMailKind::SbdMessage:
            return ImportSbdMail(message, subject.Identifier);
        case TMailKind::DataAttachment:
            return SaveAttachments(message);
        case TMailKind::ModelMail:
            return ImportModelMail(message, subject.Identifier);
        case TMailKind::None:
            break;
    }
    return THandled::Done;
}

// Time-outs, size limit and pause keep the defaults of their structs, as no setting fills them.
// The thread is already running when this returns, and it holds pointers to the core's queue and
// displays, so the core must outlive it.
std::unique_ptr<TWorkerThread> CreatePopThread(TCollectorCore& core) {
    const TCollectorSettings& settings = core.Settings();
    TPopThreadSetup setup;
    setup.Messenger = core.Messenger();
    setup.Host = settings.pophost;
    setup.UseTls = settings.popssl > 0;
    setup.User = settings.popuser;
    setup.Password = settings.poppsw;
    setup.Shared = settings.popshared > 0;
    setup.PollInterval = settings.popinterval;
    setup.StatusDisplay = core.ThreadStatusDisplay();
    setup.ErrorDisplay = &core.ErrorDisplay();
    setup.PointQueue = &core.PointQueue();
    setup.ImportDirectory = settings.importdir;
    setup.PendingPointsFile = core.PendingPointsFile();
    return std::make_unique<TPopThread>(std::move(setup));
}
