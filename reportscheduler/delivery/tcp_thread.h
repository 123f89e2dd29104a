#pragma once

#include "reportscheduler/report_thread.h"

// Host type 5: the report is written raw onto a TCP connection to the host (port 23
// unless the address names one), in 1024-byte blocks, and the connection is closed
// gracefully so that nothing sent is lost.
class TTCPThread : public TReportThread {
public:
    explicit TTCPThread(const TReportThreadSetup& setup);
    ~TTCPThread() override;

protected:
    bool DeliverReport() override;
};
