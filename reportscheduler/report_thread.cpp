/*
 * Runs the delivery loop of one host type: it takes a waiting task as a copy, builds and delivers
 * the report, saves the next schedule and writes the outcome back into the shared list. The list's
 * lock is held only while a task is taken and while its result is stored, so slow building and
 * delivery do not hold up the pass. The stop flag is tested between tasks, and a stop also ends
 * the idle wait early.
 */
#include "reportscheduler/report_thread.h"

#include "datastore/sql/connection.h"
#include "datastore/sql/query.h"
#include "datastore/sql/query_params.h"
#include "datastore/values/activity_log.h"
#include "unattended/status_display.h"

namespace {

// ACTIVITYLOG type of a delivered report.
constexpr int kReportDeliveredActivity = 2;

}  // namespace

TReportThread::TReportThread(const QString& name, const TReportThreadSetup& setup)
    : name_(name), setup_(setup) {
    setObjectName(name);
}

// A last resort: by now the derived part is gone, so a loop still busy would call the base's
// virtual methods. A derived destructor therefore has to stop the thread itself.
TReportThread::~TReportThread() {
    StopAndWait();
}

void TReportThread::RequestStop() {
    {
        // The flag is atomic, yet it is set under the mutex: otherwise the notify could fall
        // between the waiter's test and its sleep, and the thread would sleep out its full
        // IdleWaitMs.
        std::lock_guard<std::mutex> lock(waitMutex_);
        stop_ = true;
    }
    wake_.notify_all();
}

void TReportThread::StopAndWait() {
    RequestStop();
    wait();
}

TDateTime TReportThread::CurrentTime() const {
    return setup_.Clock ? setup_.Clock() : Now();
}

bool TReportThread::DeliverReport() {
    return true;
}

void TReportThread::ShowStatus() {
    TStatusDisplay* display = setup_.StatusDisplay;
    if (!display || stop_) {
        return;
    }
    // Made here and captured by value, because StatusText may have changed by the time the main
    // thread runs the call.
    const QString line = StatusLine(StatusText);
    // Queued, never blocking: the main thread may itself be waiting for this thread.
    QMetaObject::invokeMethod(display, [display, line] { display->InsertLine(line); }, Qt::QueuedConnection);
}

// The task stays in the list, still marked as waiting, until StoreResult; this relies on there
// being one thread per host type. A QueuedMs ahead of the clock holds a task back: with 900000 it
// is passed over at 899999 and taken at 900000.
std::unique_ptr<TReportTask> TReportThread::TakeTask() {
    const TDateTime now = CurrentTime();
    const qint64 nowMs = setup_.MonotonicClock ? setup_.MonotonicClock() : SteadyClockMs();
    return setup_.Tasks->Locked([&](TReportTaskList::Tasks& tasks) -> std::unique_ptr<TReportTask> {
        for (TReportTask* task : tasks) {
            if (task->HostType == setup_.HostType && task->QueuedMs <= nowMs && task->State == kTaskWaiting) {
                return task->Copy(now);
            }
        }
        return nullptr;
    });
}

// Only a stop notifies wake_, so a newly queued task is found when the wait runs out, about 4 s
// later at most by default. The predicate returns at once if the stop came first, and sleeps on
// after a spurious wake-up.
void TReportThread::IdleWait() {
    std::unique_lock<std::mutex> lock(waitMutex_);
    wake_.wait_for(lock, std::chrono::milliseconds(setup_.IdleWaitMs), [this] { return stop_.load(); });
}

void TReportThread::run() {
    // The connection belongs to this thread: made, used and closed here.
    auto database = std::make_unique<TVardelDatabase>();
    if (!setup_.ConnectionString.isEmpty()) {
        database->SetConnectionString(setup_.ConnectionString);
    }
    while (!stop_) {
        Task = TakeTask();
        if (!Task) {
            IdleWait();
            continue;
        }
        Deliver(*database);
    }
    Task.reset();
    Built.Clear();
    database.reset();
}

// Each step runs only if the one before succeeded, and delivered turns true last, after the
// schedule is saved. A failed UPDATE therefore counts as a failure even though DeliverReport
// succeeded.
void TReportThread::Deliver(TVardelDatabase& database) {
    bool delivered = false;
    Trace(QStringLiteral("InitDatabase"));
    if (!Task->PeriodMovesSchedule()) {
        // Delivered, such a report would stay due and go out again at every pass.
        Task->ErrorText = QStringLiteral("The report's period (type %1, count %2) does not move its schedule")
                              .arg(Task->PeriodType)
                              .arg(Task->PeriodCount);
    } else if (!database.OpenDatabase()) {
        Task->ErrorText = database.LastError;
    } else {
        Trace(QStringLiteral("Build Report"));
        if (BuildReport(&database, *Task, CurrentTime(), Built)) {
            Trace(QStringLiteral("Deliver Report"));
            if (DeliverReport()) {
                Trace(QStringLiteral("Update ScheduleTime"));
                try {
                    UpdateSchedule(database);
                    delivered = true;
                } catch (const EDatabaseError& e) {
                    Task->ErrorText = QStringLiteral("1. ") + e.Message();
                }
            }
        }
    }
    Trace(QStringLiteral("Lock List"));
    // Reached after success and after each handled failure; without it the task would stay waiting
    // and the loop would take it again.
    StoreResult(delivered);
    Trace(QStringLiteral("Ready"));
}

// Writes the next times computed when the task was made and resets DELIVERYERROR to -1, the value
// for no raised error. An exception frees the query first and then goes on to Deliver, which
// records its text.
void TReportThread::UpdateSchedule(TVardelDatabase& database) {
    TADOQuery* query = NewQuery(&database, false);
    try {
        query->SetSQL(QStringLiteral(
            "UPDATE REPORTS SET SCHEDULETIME=:schedtime, STARTTIME=:starttime, DELIVERYERROR=-1 "
            "WHERE REPORTID=:reportID"));
        SetQueryParam(query->Parameters, QStringLiteral("schedtime"), Task->NextScheduleTime, true, 0);
        SetQueryParam(query->Parameters, QStringLiteral("starttime"), Task->NextStartTime, true, 0);
        SetQueryParam(query->Parameters, QStringLiteral("reportID"), Task->ReportId, false, 0);
        query->ExecSQL();
    } catch (...) {
        FreeQuery(&database, query);
        throw;
    }
    FreeQuery(&database, query);
    if (setup_.LogActivity) {
        InsertActivityLog(&database, kReportDeliveredActivity, Task->ReportId, CurrentTime());
    }
}

// Task is a copy, so the original is found again by ReportId; if it has left the list, nothing is
// stored. State and ErrorText change under one lock, so a reader holding it sees both or neither.
void TReportThread::StoreResult(bool delivered) {
    setup_.Tasks->Locked([&](TReportTaskList::Tasks& tasks) {
        for (TReportTask* task : tasks) {
            if (task->ReportId == Task->ReportId) {
                task->State = delivered ? kTaskDelivered : kTaskFailed;
                if (!delivered) {
                    task->ErrorText = Task->ErrorText;
                }
                return;
            }
        }
    });
}
