#pragma once

#include <QSet>
#include <QString>
#include <memory>

#include "collector/core/raise_once_error.h"
#include "collector/core/worker_thread.h"
#include "datastore/common/string_list.h"
#include "messenger/qorvmsgr.h"

class TAutoResetEvent;
class TPointQueue;
class TStatusDisplay;

// The base of the collector's transport threads (TCP server, e-mail, SMS, FTP and radio
// collectors, archiver, forwarder): their name, the shared queue and folders, a
// messenger heartbeat, and one way to report a failure and its end. A run of failures
// gives one error-display line, one log-file line and one messenger error; the error's
// number is kept in the INI key <Name>"Error", so a restarted collector still solves it.
//
// A derived thread: sets everything up in its constructor and calls Start() last; in
// Execute loops until Terminated(), waiting between passes on CollectEvent for its poll
// interval (so the stop code can wake it), pulsing StoreEvent after it queued batches;
// after a pass puts its failure into ErrorText and calls ReportError, or calls
// ReportSolved when the pass succeeded and ErrorShown is set; calls SendHeartbeat
// regularly. Its destructor must make Execute return (the base then waits for it).
// The module kinds the collector knows are ImportModules() (import_file_names.h).
class TCollectorThread : public TWorkerThread {
public:
    // `statusDisplay` is null when the collector runs as a service; `pointQueue` null
    // for threads that queue no points. A poll interval of 0 means no heartbeat.
    TCollectorThread(const QString& name, MESSENGERAPIHANDLE* messenger, const QString& importDirectory,
                     TPointQueue* pointQueue, TStatusDisplay* statusDisplay, TStatusDisplay* errorDisplay,
                     int pollInterval);
    ~TCollectorThread() override;

    // Shows ErrorText once per run of failures and raises one messenger error for it.
    // Runs on the main thread (the calling worker waits for it); never fails.
    void ReportError();
    // Ends the run of failures and solves its messenger error. Main thread, as above.
    void ReportSolved();
    // One messenger heartbeat, when the thread has one. Main thread, as above.
    void SendHeartbeat();
    // Puts a whole line (normally StatusLine(message)) on top of the status display;
    // nothing without one. Callable from the thread itself; never blocks.
    void ShowStatus(const QString& text);

    // Puts a failure into ErrorText and, the first time it occurs in a run of failures,
    // into the log file with the thread's name: ReportError shows only the last failure
    // of a pass, and the others must leave a trace too. Callable from the thread itself.
    void NoteError(const QString& text);
    // A good pass ends the run: its failures are logged again when they come back.
    void ForgetNotedErrors() { notedErrors_.clear(); }

    // Asks the thread to end, wakes it from its wait on CollectEvent and waits until it
    // has: what the destructor of a polling thread calls first.
    void StopAndWait();

    // The INI key of this thread's open messenger error.
    QString ErrorKey() const { return Name + QStringLiteral("Error"); }

    // Set at construction; read by the thread.
    const QString Name;  // e.g. "TCPServer": messenger sub-name and INI key stem
    MESSENGERAPIHANDLE* const Messenger;
    const QString ImportDirectory;
    TPointQueue* const PointQueue;
    TStatusDisplay* const StatusDisplay;
    const int PollInterval;  // seconds
    TStatusDisplay* const ErrorDisplay;
    std::shared_ptr<TAutoResetEvent> CollectEvent;  // "jdc_coll_ev"
    std::shared_ptr<TAutoResetEvent> StoreEvent;    // "jdc_store_ev"

    // The failure state, touched by ReportError and ReportSolved on the main thread.
    TRaiseOnceError Failure;
    bool& ErrorShown = Failure.Shown;
    int ErrorNumber() const { return Failure.Number(); }  // the open messenger error; -1 when none
    QString ErrorText;                  // the derived thread's description of its current failure
    QString StatusText;

private:
    void RaiseError();
    void SolveError();

    MESSENGERHEARTBEATHANDLE* Heartbeat = nullptr;
    QSet<QString> notedErrors_;
};
