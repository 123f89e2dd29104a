/*
 * Links a transport worker with the main thread for its errors and heartbeats. ReportError,
 * ReportSolved and SendHeartbeat pass a lambda to SynchronizeWithMainThread, which keeps Failure
 * to one thread. ErrorText crosses over without a lock, which works because the worker waits until
 * the call is done. NoteError and ShowStatus do their work on the calling thread.
 */
#include "collector/core/collector_thread.h"

#include "collector/core/auto_reset_event.h"
#include "collector/core/collector_files.h"
#include "collector/core/collector_settings.h"
#include "unattended/main_thread_call.h"
#include "unattended/status_display.h"

TCollectorThread::TCollectorThread(const QString& name, MESSENGERAPIHANDLE* messenger,
                                   const QString& importDirectory, TPointQueue* pointQueue,
                                   TStatusDisplay* statusDisplay, TStatusDisplay* errorDisplay,
                                   int pollInterval)
    : Name(name),
      Messenger(messenger),
      ImportDirectory(importDirectory),
      PointQueue(pointQueue),
      StatusDisplay(statusDisplay),
      PollInterval(pollInterval),
      ErrorDisplay(errorDisplay),
      Failure(name + QStringLiteral("Error"), name) {
    if (Messenger && PollInterval > 0) {
        const QByteArray subName = Name.toUtf8();
        // The interval is one and a half poll intervals in whole seconds: 60 gives 90, 5 gives 7.
        if (_InitializeMessengerHeartbeat(Messenger, subName.constData(), 3 * PollInterval / 2, &Heartbeat) !=
            0) {
            // SendHeartbeat and the destructor test only this pointer, so it must be null after a
            // failed start.
            Heartbeat = nullptr;
        }
    }
    CollectEvent = OpenNamedEvent(QLatin1String(kCollectEventName));
    StoreEvent = OpenNamedEvent(QLatin1String(kStoreEventName));
}

TCollectorThread::~TCollectorThread() {
    if (Heartbeat) {
        _TerminateMessengerHeartbeat(Heartbeat);
        Heartbeat = nullptr;
    }
}

void TCollectorThread::StopAndWait() {
    // Terminate must precede the pulse: a thread woken earlier could find Terminated() still false
    // and wait for another whole poll interval.
    Terminate();
    if (CollectEvent) {
        CollectEvent->Pulse();
    }
    wait();
}

void TCollectorThread::ReportError() {
    SynchronizeWithMainThread([this] { RaiseError(); });
}

void TCollectorThread::ReportSolved() {
    SynchronizeWithMainThread([this] { SolveError(); });
}

void TCollectorThread::SendHeartbeat() {
    SynchronizeWithMainThread([this] {
        if (Heartbeat) {
            _SendMessengerHeartbeat(Heartbeat);
        }
    });
}

void TCollectorThread::ShowStatus(const QString& text) {
    // Without a display StatusText is not updated either.
    if (!StatusDisplay) {
        return;
    }
    StatusText = text;
    StatusDisplay->InsertLineAndTrim(text);
}

void TCollectorThread::NoteError(const QString& text) {
    // Set before the check for repeats, so ReportError has the latest failure even when its text
    // is not logged again.
    ErrorText = text;
    // Bounded: a run of failures that keeps finding new texts stops adding lines.
    constexpr qsizetype kMostNotedErrors = 1000;
    if (notedErrors_.contains(text) || notedErrors_.size() >= kMostNotedErrors) {
        return;
    }
    notedErrors_.insert(text);
    AppendToLogFile(StatusLine(Name + QStringLiteral(": ") + text));
}

void TCollectorThread::RaiseError() {
    Failure.Raise(ErrorText, Messenger, ErrorDisplay);
}

void TCollectorThread::SolveError() {
    Failure.Solve(Messenger);
}
