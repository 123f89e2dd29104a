#pragma once

#include <QString>

#include "platform/services/service_types.h"

namespace qorv::platform {

// The running wrapper's side of a service's state: it holds "NAME.pid" locked for as
// long as it lives, so a crashed wrapper (or a reused pid) never reads as running, and
// keeps the reported state in "NAME.state".
class ServiceStatusFile {
public:
    explicit ServiceStatusFile(QString name);
    ~ServiceStatusFile();
    ServiceStatusFile(const ServiceStatusFile&) = delete;
    ServiceStatusFile& operator=(const ServiceStatusFile&) = delete;

    // Creates and locks the pid file; false when another wrapper of the service runs
    // or the runtime folder cannot be written (`error` says which).
    bool Acquire(QString* error);
    // Writes the state file; false when it cannot be written.
    bool Report(const ServiceStatus& status);
    // Writes the stopped state, removes the pid file and drops the lock.
    void Release(int exitCode);

private:
    QString name_;
    int pidFd_ = -1;
};

// What a controller reads: stopped unless a live wrapper holds the pid lock.
ServiceStatus ReadServiceStatus(const QString& name);

}  // namespace qorv::platform
