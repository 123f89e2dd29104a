#pragma once

#include <QElapsedTimer>
#include <functional>

#include "datastore/common/date_time.h"
#include "messenger/qorvmsgr.h"

class TCollectorThread;
class TStatusDisplay;

// What every polling FTP thread (collector, forwarder, archiver) is given.
struct TPollingThreadSetup {
    MESSENGERAPIHANDLE* Messenger = nullptr;  // none: no heartbeat, no messenger error
    TStatusDisplay* StatusDisplay = nullptr;  // none in service mode
    TStatusDisplay* ErrorDisplay = nullptr;
    int PollInterval = 60;  // seconds
    int TransferTimeoutMs = 60000;
    int ConnectTimeoutMs = 30000;
    int ReadTimeoutMs = 30000;
    // The time file statuses and ages are judged by (tests set it); Now when not given.
    std::function<TDateTime()> Clock;

    TDateTime Time() const { return Clock ? Clock() : Now(); }
};

// The time limit of the running transfer. The FTP client asks it during a transfer; it
// stops the transfer once that has run longer than the limit, or once the thread is
// asked to stop, so that shutdown never waits for a slow peer.
class TTransferWatch {
public:
    TTransferWatch(const TCollectorThread& thread, int timeoutMs) : thread_(thread), timeoutMs_(timeoutMs) {}

    // A pass begins: nothing is aborted yet.
    void NewPass() {
        Start();
        aborted_ = false;
    }
    // A transfer begins.
    void Start() { start_.start(); }
    // A transfer of this pass was stopped; it stays so until the next pass.
    bool Aborted() const { return aborted_; }
    // True when the running transfer must stop.
    bool operator()();

private:
    const TCollectorThread& thread_;
    const int timeoutMs_;
    QElapsedTimer start_;
    bool aborted_ = false;
};

// The run of bad passes of a polling transport thread (FTP collector, forwarder,
// archiver). A good pass ends the run and solves its error once it was shown; the third
// bad pass in a row and every later one reports the thread's ErrorText.
class TPassFailures {
public:
    // True when the bad pass reported its error.
    bool Finish(TCollectorThread& thread, bool good);
    int Count() const { return count_; }

    static constexpr int kReportFrom = 3;

private:
    int count_ = 0;
};

// Waits on the thread's CollectEvent up to `milliseconds`, ending early when the event is
// pulsed or the thread is asked to stop. The event is shared by several threads, and a
// pulse wakes only one of them, so the wait also looks at the stop request now and then.
void WaitBetweenPasses(TCollectorThread& thread, int milliseconds);

// Sends the heartbeat once more than a minute has passed since the last one.
class THeartbeatTimer {
public:
    void Sent() { clock_.start(); }
    void SendWhenDue(TCollectorThread& thread);

private:
    QElapsedTimer clock_;
};
