#pragma once

#include <QMutex>
#include <QString>

// Uploads that could not be written to their folder (a full disk, a folder that takes
// no file) are refused one after another while the loggers keep calling. The log file
// gets one line when such a run of failures starts, with the first failure's reason,
// and one when an upload is written again, with the number of failures in the run: the
// fault is in the log without filling it. Shared by all connections.
class TUploadWriteFailures {
public:
    void Failed(const QString& reason);
    void Succeeded();

private:
    QMutex mutex_;
    int count_ = 0;
};
