#pragma once

#include <QMutex>
#include <QThread>
#include <functional>
#include <vector>

// The TCP server's connection threads. A connection thread ends by itself when its
// conversation ends; the list keeps track of it until then, so that shutdown can wake
// every conversation (by shutting its socket down) and wait for it before the tables it
// uses are saved and freed.
class TConnectionThreads {
public:
    TConnectionThreads() = default;
    // Frees the threads that have ended; one still running is left alone (see StopAll).
    ~TConnectionThreads();
    TConnectionThreads(const TConnectionThreads&) = delete;
    TConnectionThreads& operator=(const TConnectionThreads&) = delete;

    // Takes the thread over (it must not delete itself) and starts it. `wake` ends its
    // conversation from another thread (normally by shutting its socket down); it may
    // run just as the thread ends, so it must hold what it needs itself (never a bare
    // descriptor that the thread may have closed and the system handed out again).
    // After StopAll a new thread is freed without being started.
    void Start(QThread* thread, std::function<void()> wake);

    // Asks every running thread to end: its interruption is requested and it is woken.
    void StopAll();
    // The threads still running; the ended ones are freed on the way.
    int Running();

private:
    struct Entry {
        QThread* thread;
        std::function<void()> wake;
    };
    void FreeEnded();

    QMutex mutex_;
    std::vector<Entry> threads_;
    bool stopping_ = false;
};
