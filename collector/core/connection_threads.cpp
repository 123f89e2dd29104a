/*
 * Owns the connection threads from Start until they end: the public calls and the destructor lock
 * the mutex and then have FreeEnded, which takes no lock itself, delete the finished ones.
 */
#include "collector/core/connection_threads.h"

#include <QMutexLocker>

TConnectionThreads::~TConnectionThreads() {
    QMutexLocker lock(&mutex_);
    FreeEnded();
}

void TConnectionThreads::Start(QThread* thread, std::function<void()> wake) {
    if (!thread) {
        return;
    }
    QMutexLocker lock(&mutex_);
    FreeEnded();
    if (stopping_) {
        delete thread;  // never started: nothing to wait for
        return;
    }
    threads_.push_back({thread, std::move(wake)});
    thread->start();
}

void TConnectionThreads::StopAll() {
    QMutexLocker lock(&mutex_);
    stopping_ = true;
    FreeEnded();
    for (Entry& entry : threads_) {
        entry.thread->requestInterruption();
        if (entry.wake) {
            try {
                // Runs with the mutex held, so a wake function that called back into this object
                // would deadlock.
                entry.wake();
            } catch (...) {
            }
        }
    }
}

int TConnectionThreads::Running() {
    QMutexLocker lock(&mutex_);
    FreeEnded();
    return static_cast<int>(threads_.size());
}

void TConnectionThreads::FreeEnded() {
    for (auto it = threads_.begin(); it != threads_.end();) {
        if (it->thread->isFinished()) {
            // isFinished() may turn true while the thread is still winding up; wait() returns once
            // it is really gone.
            it->thread->wait();
            delete it->thread;
            it = threads_.erase(it);
        } else {
            ++it;
        }
    }
}
