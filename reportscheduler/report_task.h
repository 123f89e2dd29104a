#pragma once

#include <QList>
#include <QMutex>
#include <QString>
#include <functional>
#include <memory>

#include "datastore/common/date_time.h"
#include "reportengine/delivery/report_file_name.h"

// One due report: queued by the scheduling pass, delivered by the thread of its host
// type, collected by a later pass. The task list owns it; a delivery thread works on a
// copy (Copy) and writes only State and ErrorText back.
struct TReportTask {
    // The columns of the due row, in this order.
    TReportTask(int reportId, int locationId, int hostId, int hostType, const QString& reportName,
                int fileNameMode, const QString& fileNamePrefix, const QString& fileNameFormat,
                const QString& fileNameTrail, const QString& addressee, TDateTime startTime,
                TDateTime scheduleTime, int periodType, int periodCount, int deliveryError, TDateTime now);

    // A new task made from the first fifteen fields: attempts, state and queue time
    // start afresh.
    std::unique_ptr<TReportTask> Copy(TDateTime now) const;

    // False when the period leaves the schedule where it is (a count below 1, a period
    // type the calendar arithmetic does not know): such a task would be due for ever.
    bool PeriodMovesSchedule() const;

    int ReportId;
    int LocationId;
    int HostId;
    int HostType;
    QString ReportName;
    int FileNameMode;  // never negative; & 15 the file name's date, 0x10 append, 0x20 urgent mail
    QString FileNamePrefix;
    QString FileNameFormat;
    QString FileNameTrail;
    QString Addressee;
    TDateTime StartTime;
    TDateTime ScheduleTime;
    int PeriodType;
    int PeriodCount;
    int DeliveryError;  // messenger number of the raised delivery error, -1 none
    int Attempts = 0;
    TDateTime QueuedTime;
    // The same moment on the monotonic clock: waits and time-outs are measured on it,
    // since the wall clock jumps at summer time. 0 (the past) until the pass sets it.
    qint64 QueuedMs = 0;
    double State = 0;  // kTaskWaiting, kTaskDelivered or kTaskFailed
    QString ErrorText;
    TDateTime NextStartTime;
    TDateTime NextScheduleTime;
    // The time-out of the present wait has been reported (without a messenger nothing
    // else remembers it).
    bool TimeoutReported = false;
};

inline constexpr double kTaskWaiting = 0;
inline constexpr double kTaskDelivered = 2;
inline constexpr double kTaskFailed = 3;


// The task list that the pass and every delivery thread share. Every access goes
// through Locked, which holds the list's lock for the call.
class TReportTaskList {
public:
    using Tasks = QList<TReportTask*>;

    TReportTaskList() = default;
    ~TReportTaskList();
    TReportTaskList(const TReportTaskList&) = delete;
    TReportTaskList& operator=(const TReportTaskList&) = delete;

    template <typename Call>
    auto Locked(Call&& call) {
        QMutexLocker lock(&mutex_);
        return call(tasks_);
    }
    // Frees every task.
    void Clear();

private:
    QMutex mutex_;
    Tasks tasks_;
};

// The time a scheduler works by (Now unless a test sets its own).
using TSchedulerClock = std::function<TDateTime()>;
// Milliseconds on a clock that never jumps (the steady clock unless a test sets its own).
using TMonotonicClock = std::function<qint64()>;
qint64 SteadyClockMs();
