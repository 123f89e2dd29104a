#pragma once

#include "reportscheduler/report_thread.h"

// In a namespace of its own: the collector has a disk thread of the same name, and a program or
// test linking both must not get one class's vtable for the other.
namespace reportdelivery {

// Host type 0: the report goes into a file in the host's folder, appended to an existing
// file when FILENAMEMODE has 0x10, otherwise replacing it.
class TDiskThread : public TReportThread {
public:
    explicit TDiskThread(const TReportThreadSetup& setup);
    ~TDiskThread() override;

protected:
    bool DeliverReport() override;
};

}  // namespace reportdelivery
