/*
 * Hands a worker's call to the application object's thread; on that thread itself a blocking
 * queued call would deadlock.
 */
#include "unattended/main_thread_call.h"

#include <QCoreApplication>
#include <QThread>

void SynchronizeWithMainThread(const std::function<void()>& call) {
    QCoreApplication* application = QCoreApplication::instance();
    if (!application || QThread::currentThread() == application->thread()) {
        call();
        return;
    }
    QMetaObject::invokeMethod(application, call, Qt::BlockingQueuedConnection);
}
