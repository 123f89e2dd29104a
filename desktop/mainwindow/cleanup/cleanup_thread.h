#pragma once

#include <functional>
#include <memory>

class TVardelDatabase;

// How the clean-up thread connects and how long it waits.
struct TCleanupOptions {
    // Makes the thread's connection (default: a new TVardelDatabase from the registry).
    std::function<std::unique_ptr<TVardelDatabase>()> Connect;
    // How long opening is retried, and the pause between attempts.
    int OpenWindowMs = 8000;
    int OpenRetryPauseMs = 250;
    // Seconds a statement may run.
    int StatementTimeout = 300;
};

// Removes the history of tags whose location was deleted for good (LOCID 0) in the
// background, one day of measurements per statement from the oldest, then the tags
// themselves, so that the window stays usable while the database shrinks. It works on a
// connection of its own, opened on its thread.
class TCleanupThread {
public:
    using Options = TCleanupOptions;

    // How long the end of the program waits for a thread that is still deleting.
    static constexpr int kStopWaitMs = 3000;

    explicit TCleanupThread(Options options = {});
    // Asks the thread to stop and waits at most kStopWaitMs; a thread still in a
    // statement then goes on alone until the statement ends or the process does (the
    // database rolls an unfinished statement back).
    ~TCleanupThread();
    TCleanupThread(const TCleanupThread&) = delete;
    TCleanupThread& operator=(const TCleanupThread&) = delete;

    // Asks the thread to stop between statements; with `connection` (another open
    // connection to the same PostgreSQL database) a statement that runs is cancelled.
    void RequestStop(TVardelDatabase* connection = nullptr);
    // True once the thread has ended (within `milliseconds`).
    bool Wait(int milliseconds);
    bool Finished() const;
    // Delete statements run so far (the per-day ones and the final one of the tags).
    int Statements() const;

    // Replaces the thread in `slot` by a new one: an older thread is stopped first.
    static void Start(std::unique_ptr<TCleanupThread>& slot, TVardelDatabase* mainConnection = nullptr,
                      Options options = {});

    // What the thread shares with its owner (it may outlive the owner at the end).
    struct State;

private:
    std::shared_ptr<State> state_;
};
