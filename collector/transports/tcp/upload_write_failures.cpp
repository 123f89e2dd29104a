#include "collector/transports/tcp/upload_write_failures.h"

#include <QMutexLocker>

#include "collector/core/collector_files.h"
#include "unattended/status_display.h"

// The lines are written under the lock, so that a run's end never lands before its start.

void TUploadWriteFailures::Failed(const QString& reason) {
    QMutexLocker lock(&mutex_);
    if (count_++ == 0) {
        AppendToLogFile(
            StatusLine(QStringLiteral("TCPServer: uploads cannot be saved: ") + PrintableText(reason)));
    }
}

void TUploadWriteFailures::Succeeded() {
    QMutexLocker lock(&mutex_);
    if (count_ == 0) {
        return;
    }
    AppendToLogFile(
        StatusLine(QStringLiteral("TCPServer: uploads are saved again; %1 could not be saved").arg(count_)));
    count_ = 0;
}
