/*
 * Runs the polling loop of the SMS collector. Execute makes a pass, reports its result and waits;
 * a pass opens the port, reads the listing through the data link and hands each message to
 * QueueSms or KeepRejected. Their results say whether the message may be deleted, and the delete
 * comes last, so a stop or failure before it leaves the message on the modem.
 */
#include "collector/transports/serial/sms_thread.h"

#include <QSerialPort>
#include <QThread>

#include "collector/core/auto_reset_event.h"
#include "collector/core/collector_core.h"
#include "collector/core/pending_points_file.h"
#include "collector/core/rejected_input.h"
#include "collector/core/safe_file_names.h"
#include "unattended/status_display.h"
#include "collector/transports/serial/serial_ports.h"
#include "collector/transports/serial/sms_import.h"

namespace {

// The driver's share of the modem's answers; the link reads them as they come.
constexpr qint64 kModemReadBuffer = 2048;

}  // namespace

// The base class and the two constants copy from setup before setup_ takes it over by move; setup_
// is declared after them, which fixes that order. Start comes last because a pass needs setup_ and
// its clock.
TSmsThread::TSmsThread(TSmsThreadSetup setup)
    : TCollectorThread(QStringLiteral("SmsCollector"), setup.Messenger, setup.ImportDirectory,
                       setup.PointQueue, setup.StatusDisplay, setup.ErrorDisplay, kPollInterval),
      PortName(setup.PortName),
      BaudRate(setup.BaudRate),
      setup_(std::move(setup)) {
    if (!setup_.Clock) {
        setup_.Clock = [] { return Now(); };
    }
    Start();
}

// The thread works with members of this class, so it has to end here, before they are destroyed.
TSmsThread::~TSmsThread() {
    StopAndWait();
}

void TSmsThread::Execute() {
    SendHeartbeat();
    ShowStatus(StatusLine(QStringLiteral("SMS Collector Started")));
    while (!Terminated()) {
        const bool collected = CollectMessages();
        if (Terminated()) {
            break;  // a pass cut short by the stop is no failure
        }
        if (!collected) {
            ReportError();
        } else {
            ForgetNotedErrors();
            if (ErrorShown) {
                ReportSolved();
            }
        }
        WaitForNextPass();
        SendHeartbeat();
    }
}

// With an event the wait lasts at most 30,000 ms; without one it sleeps in 300 steps of 100 ms, so
// a stop is noticed after about one step.
void TSmsThread::WaitForNextPass() {
    if (CollectEvent) {
        CollectEvent->WaitFor(kPollInterval * 1000);
        return;
    }
    for (int waited = 0; waited < kPollInterval * 1000 && !Terminated(); waited += 100) {
        QThread::msleep(100);
    }
}

// The port is a local object and closes when the pass ends. The link holds a pointer to it and is
// therefore declared after it.
bool TSmsThread::CollectMessages() {
    QSerialPort port;
    if (!OpenCollectorPort(port, PortName, BaudRate, kModemReadBuffer, ErrorText)) {
        return false;
    }
    SmsDataLink link(&port, setup_.Timeouts, [this] { return Terminated(); });
    QList<TSmsMessage> messages;
    if (!link.InitModem() || !link.ReadMessages(messages)) {
        ErrorText = link.LastError;
        return false;
    }
    bool allDone = true;
    for (const TSmsMessage& message : messages) {
        if (Terminated()) {
            break;  // the rest stays on the modem for the next start
        }
        bool done = false;
        if (!message.Error.isEmpty()) {
            allDone = false;
            NoteError(message.Error);
            // Without a readable index no delete could be sure to hit this message.
            done = message.Index >= 0 && KeepRejected(message, message.Entry);
        } else {
            const TSmsOutcome outcome = QueueSms(message.Text);
            if (outcome == TSmsOutcome::Queued) {
                if (StoreEvent) {
                    StoreEvent->Pulse();
                }
                done = true;
            } else {
                allDone = false;
                NoteError(ErrorText);
                // An unreadable text would fail again in each pass, so it is kept and then
                // removed. After NotSaved the message stays, since a later pass may manage to save
                // it.
                done = outcome == TSmsOutcome::Unreadable && KeepRejected(message, message.Text.toUtf8());
            }
        }
        // Its records are queued and on disk, or it is kept: only now may it leave the modem.
        if (done && !link.DeleteMessage(message.Index)) {
            NoteError(link.LastError);
            allDone = false;
        }
    }
    return allDone;
}

bool TSmsThread::KeepRejected(const TSmsMessage& message, const QByteArray& content) {
    QString error;
    const QString line = KeepRejectedInput(
        ImportDirectory,
        QStringLiteral("SMS_%1_%2.txt")
            .arg(SafeFileNamePart(PortName), FormatDateTime(QStringLiteral("yymmdd_hhnnss.zzz"), setup_.Clock())),
        content, QStringLiteral("SMS message %1").arg(message.Index), ErrorText, &error);
    if (line.isEmpty()) {
        NoteError(QStringLiteral("SMS message %1 could not be kept, it stays on the modem: %2")
                      .arg(message.Index)
                      .arg(error));
        return false;
    }
    ShowStatus(line);
    return true;
}

bool TSmsThread::ImportSms(const QString& text) {
    return QueueSms(text) == TSmsOutcome::Queued;
}

TSmsThread::TSmsOutcome TSmsThread::QueueSms(const QString& text) {
    try {
        TSmsImport import;
        QString error;
        if (!BuildSmsImport(text, setup_.Clock(), import, error)) {
            ErrorText = error;
            return TSmsOutcome::Unreadable;
        }
        // A text that was read but yields no records counts as queued: there is nothing to save,
        // and the message may be deleted.
        if (import.Records.empty()) {
            return TSmsOutcome::Queued;
        }
        ShowStatus(StatusLine(QStringLiteral("Processing SMS received from: ") + import.Station));
        // The records go to disk before the queue gets them: Add takes them by move, and the
        // message is deleted on the strength of this copy.
        const QString aside = SaveBatchAside(setup_.PendingPointsFile, import.Records, &error);
        if (aside.isEmpty()) {
            ErrorText = QStringLiteral("Failed to save the points of the SMS from %1: %2").arg(import.Station, error);
            return TSmsOutcome::NotSaved;
        }
        PointQueue->Add(std::move(import.Records), aside);
        return TSmsOutcome::Queued;
    } catch (const std::exception& e) {
        ErrorText = QString::fromLocal8Bit(e.what());
        return TSmsOutcome::NotSaved;
    }
}

// Timeouts and Clock keep their defaults; the constructor fills in the clock. The thread gets
// pointers to the core's objects, so these have to outlive it.
std::unique_ptr<TWorkerThread> CreateSmsThread(TCollectorCore& core) {
    const TCollectorSettings& settings = core.Settings();
    TSmsThreadSetup setup;
    setup.Messenger = core.Messenger();
    setup.PortName = settings.com;
    setup.BaudRate = settings.baud;
    setup.ErrorDisplay = &core.ErrorDisplay();
    setup.StatusDisplay = core.ThreadStatusDisplay();
    setup.PointQueue = &core.PointQueue();
    setup.ImportDirectory = settings.importdir;
    setup.PendingPointsFile = core.PendingPointsFile();
    return std::make_unique<TSmsThread>(std::move(setup));
}
