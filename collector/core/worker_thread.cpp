/*
 * Runs Execute on its own thread and clears running_ however Execute ends.
 */
#include "collector/core/worker_thread.h"

TWorkerThread::~TWorkerThread() {
    requestInterruption();
    wait();
}

void TWorkerThread::Start() {
    running_ = true;
    start();
}

void TWorkerThread::run() {
    try {
        Execute();
    } catch (...) {
    }
    running_ = false;
}
