#pragma once

#include "reportscheduler/report_thread.h"

// Host types 3 and 6: the report is POSTed whole, with its media type, to
// "http(s)://host:port/[path/]file name" (the port always written); a 2xx answer
// delivers it, any other fails the task with the answer's status line. Redirects are
// not followed.
class THttpThread : public TReportThread {
public:
    explicit THttpThread(const TReportThreadSetup& setup);
    ~THttpThread() override;

    // The URL of a delivery (the file name percent-encoded).
    static QString ReportUrl(bool https, const QString& hostAddress, const QString& fileName);

protected:
    bool DeliverReport() override;

private:
    bool Https;
};
