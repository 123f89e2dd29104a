#pragma once

#include <QtGlobal>
#include <atomic>
#include <memory>

class TReadOnlyRun;

// The program's own bounds on every run of a query whose SQL comes from a user, the
// database or a file (chart, report and trend queries; see TReadOnlyRun). A stored
// query's BASETIMEOUT and DAYTIMEOUT and the period asked for may only make its time
// shorter; its rows stop with an error once a value or the whole result passes its
// byte bound.
struct TStoredRunBounds {
    int MaxSeconds = 120;
    qint64 MaxValueBytes = 16LL * 1024 * 1024;
    qint64 MaxResultBytes = 128LL * 1024 * 1024;
};

// The bounds in force: unless set, read once from the programs' machine registry key
// (StoredQueryMaxSeconds, StoredQueryMaxValueKB, StoredQueryMaxResultKB; a value that is
// missing or not above 0 keeps its default).
TStoredRunBounds StoredRunBounds();
void SetStoredRunBounds(const TStoredRunBounds& bounds);

// Seconds a stored query may run over a period of `days`: base + whole days x perDay,
// never above the program's MaxSeconds, at least 1.
int StoredRunSeconds(int baseSeconds, int perDaySeconds, double days);

// A handle to stop the stored runs of one piece of work (a web request) from any thread.
class TStoredRunCancel {
public:
    // Stops the runs under way and refuses those started later.
    void Cancel();
    bool Cancelled() const { return cancelled_.load(); }

private:
    std::atomic<bool> cancelled_{false};
};

// While it lives, the runs that the calling thread starts stop with `cancel`.
class TStoredRunCancelScope {
public:
    explicit TStoredRunCancelScope(std::shared_ptr<TStoredRunCancel> cancel);
    ~TStoredRunCancelScope();
    TStoredRunCancelScope(const TStoredRunCancelScope&) = delete;
    TStoredRunCancelScope& operator=(const TStoredRunCancelScope&) = delete;

private:
    std::shared_ptr<TStoredRunCancel> previous_;
};

// Stops every stored run of the process and refuses new ones: at shutdown and when the
// memory guard ends the program. Callable from any thread.
void CancelAllStoredRuns();
bool AllStoredRunsCancelled();
// Lets runs start again (tests).
void AllowStoredRunsAgain();

// The runs under way, for TReadOnlyRun.
namespace stored_runs {
// The cancel handle of the calling thread's scope; null outside one.
std::shared_ptr<TStoredRunCancel> CurrentCancel();
// True when the run must not start (its handle or the process cancelled).
bool Refused(const TStoredRunCancel* cancel);
void Add(TReadOnlyRun* run);
void Remove(TReadOnlyRun* run);
// Runs under way in the process.
int Count();
}  // namespace stored_runs
