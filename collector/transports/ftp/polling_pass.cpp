/*
 * Keeps a polling thread's rhythm between and during its passes: it counts bad passes in a row,
 * sleeps until the next one, and checks heartbeat and transfer time against monotonic clocks.
 */
#include "collector/transports/ftp/polling_pass.h"

#include <QThread>
#include <algorithm>

#include "collector/core/auto_reset_event.h"
#include "collector/core/collector_thread.h"

bool TPassFailures::Finish(TCollectorThread& thread, bool good) {
    if (good) {
        count_ = 0;
        if (thread.ErrorShown) {
            thread.ReportSolved();
        }
        return false;
    }
    ++count_;
    if (count_ >= kReportFrom) {
        thread.ReportError();
        return true;
    }
    return false;
}

void WaitBetweenPasses(TCollectorThread& thread, int milliseconds) {
    constexpr int kSliceMs = 250;
    QElapsedTimer clock;
    clock.start();
    while (!thread.Terminated()) {
        const qint64 left = milliseconds - clock.elapsed();
        if (left <= 0) {
            return;
        }
        const int slice = static_cast<int>(std::min<qint64>(left, kSliceMs));
        // Without an event the slice is slept and the comma expression yields false, so only the
        // elapsed time or a stop request ends the wait.
        if (thread.CollectEvent ? thread.CollectEvent->WaitFor(slice) : (QThread::msleep(slice), false)) {
            return;
        }
    }
}

void THeartbeatTimer::SendWhenDue(TCollectorThread& thread) {
    // The clock is invalid until the first heartbeat, which therefore goes out at once.
    if (!clock_.isValid() || clock_.elapsed() > 60000) {
        thread.SendHeartbeat();
        Sent();
    }
}

bool TTransferWatch::operator()() {
    if (start_.elapsed() > timeoutMs_ || thread_.Terminated()) {
        aborted_ = true;
        return true;
    }
    return false;
}
