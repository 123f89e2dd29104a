#pragma once

#include <QThread>
#include <atomic>

// The base of every worker thread of the collector (store, disk and transport threads).
// The stop code asks a thread to end with Terminate, wakes it through its event, and
// waits for Running to drop before it frees the thread.
class TWorkerThread : public QThread {
public:
    ~TWorkerThread() override;

    // True from Start until Execute has returned.
    bool Running() const { return running_.load(); }
    // Asks Execute to end at its next check of Terminated.
    void Terminate() { requestInterruption(); }
    bool Terminated() const { return isInterruptionRequested(); }

protected:
    // The derived constructor calls this as its last step.
    void Start();
    // The thread's loop. An exception that escapes it ends the thread quietly.
    virtual void Execute() = 0;

private:
    void run() final;

    std::atomic<bool> running_{false};
};
