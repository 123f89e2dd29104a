/*
 * Makes the tasks that the pass queues and the delivery threads copy, and frees the list that owns
 * them. A task works out its next start and schedule time once, when it is made, so the later
 * check and the database update use the same two values.
 */
#include "reportscheduler/report_task.h"

#include <chrono>

#include "datastore/common/period.h"

// A negative mode becomes 0 because its bits are read separately: -1 & 15 would give 15, and -1
// would also have 0x10 and 0x20 set.
TReportTask::TReportTask(int reportId, int locationId, int hostId, int hostType, const QString& reportName,
                         int fileNameMode, const QString& fileNamePrefix, const QString& fileNameFormat,
                         const QString& fileNameTrail, const QString& addressee, TDateTime startTime,
                         TDateTime scheduleTime, int periodType, int periodCount, int deliveryError,
                         TDateTime now)
    : ReportId(reportId),
      LocationId(locationId),
      HostId(hostId),
      HostType(hostType),
      ReportName(reportName),
      FileNameMode(fileNameMode < 0 ? 0 : fileNameMode),
      FileNamePrefix(fileNamePrefix),
      FileNameFormat(fileNameFormat),
      FileNameTrail(fileNameTrail),
      Addressee(addressee),
      StartTime(startTime),
      ScheduleTime(scheduleTime),
      PeriodType(periodType),
      PeriodCount(periodCount),
      DeliveryError(deliveryError),
      QueuedTime(now),
      NextStartTime(AddPeriod(startTime, periodType, periodCount)),
      NextScheduleTime(AddPeriod(scheduleTime, periodType, periodCount)) {}

// Passes the present times, not the next ones, so the constructor arrives at the same next times
// instead of going one period further.
std::unique_ptr<TReportTask> TReportTask::Copy(TDateTime now) const {
    return std::make_unique<TReportTask>(ReportId, LocationId, HostId, HostType, ReportName, FileNameMode,
                                         FileNamePrefix, FileNameFormat, FileNameTrail, Addressee, StartTime,
                                         ScheduleTime, PeriodType, PeriodCount, DeliveryError, now);
}

// Both times must move strictly forward; an equal time counts as not moving.
bool TReportTask::PeriodMovesSchedule() const {
    return PeriodCount >= 1 && NextScheduleTime > ScheduleTime && NextStartTime > StartTime;
}

qint64 SteadyClockMs() {
    return qint64(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

TReportTaskList::~TReportTaskList() {
    Clear();
}

// The lock covers the deletion too, so TakeTask cannot be copying a task while it is freed.
void TReportTaskList::Clear() {
    QMutexLocker lock(&mutex_);
    qDeleteAll(tasks_);
    tasks_.clear();
}
