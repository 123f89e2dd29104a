#pragma once

#include "reportscheduler/report_thread.h"

// Host type 0: the report goes into a file in the host's folder, appended to an existing
// file when FILENAMEMODE has 0x10, otherwise replacing it.
class TDiskThread : public TReportThread {
public:
    explicit TDiskThread(const TReportThreadSetup& setup);
    ~TDiskThread() override;

protected:
    bool DeliverReport() override;
};
