/*
 * Runs the schedule: a timer pass collects the results of finished tasks, then queues the reports
 * that have come due and makes the thread for their host type if there is none yet. The pass and
 * the delivery threads share the task list, which is changed under its lock during a pass. The
 * database query is shared by the steps of a pass, so they must not overlap. FormCreate has to
 * come before the passes, and FormDestroy ends the threads before the list and the database are
 * cleared. Errors of a pass and errors of a single delivery are raised and solved separately.
 */
#include "reportscheduler/report_scheduler.h"

#include <QEventLoop>

#include "datastore/common/program_names.h"
#include "datastore/sql/connection.h"
#include "datastore/sql/query.h"
#include "datastore/sql/query_params.h"
#include "platform/ini_file.h"
#include "unattended/program_files.h"
#include "unattended/raised_error.h"

namespace {

// The order in which the threads are freed at the end: disk, TCP, e-mail, the four FTP
// kinds, HTTP, HTTPS.
constexpr std::array<int, TReportThreadFactory::kHostTypes> kFreeOrder = {0, 5, 2, 1, 4, 7, 8, 3, 6};

}  // namespace

// Prepares the database object, query and timer but starts nothing: no pass runs until FormCreate
// starts the timer.
TReportScheduler::TReportScheduler(Options options)
    : options_(std::move(options)),
      files_(options_.Files ? *options_.Files : TProgramFiles::OfThisProgram()),
      memoryGuard_(options_.Memory) {
    InitRegistryAndServiceNames();
    database_ = std::make_unique<TVardelDatabase>();
    if (!options_.ConnectionString.isEmpty()) {
        database_->SetConnectionString(options_.ConnectionString);
    }
    // One query serves both the due-report selection and the error updates. It is a plain pointer,
    // freed in FormDestroy.
    scheduleQuery_ = NewQuery(database_.get(), false);
    schedulerError_ = std::make_unique<TRaisedError>(files_.IniFile(), QStringLiteral("SchedulerError"));
    statusDisplay_.SetEchoToStandardOutput(options_.EchoToStandardOutput);
    checkTimer_.setTimerType(Qt::PreciseTimer);
    connect(&checkTimer_, &QTimer::timeout, this, &TReportScheduler::CheckTimerTimer);
}

TReportScheduler::~TReportScheduler() {
    // Does nothing if the program has already called FormDestroy, as main does.
    FormDestroy();
}

int TReportScheduler::SchedulerError() const {
    return schedulerError_->Number();
}

// Null stands both for a host type outside the table and for one without a thread;
// CollectFinishedTasks relies on this to drop tasks nobody serves.
TReportThread* TReportScheduler::Thread(int hostType) const {
    return hostType >= 0 && hostType < TReportThreadFactory::kHostTypes ? threads_[hostType].get() : nullptr;
}

TDateTime TReportScheduler::CurrentTime() const {
    return options_.Clock ? options_.Clock() : Now();
}

// Waiting times are measured on this clock, so a change of the system time can't cause or hide a
// time-out.
qint64 TReportScheduler::MonotonicMs() const {
    return options_.MonotonicClock ? options_.MonotonicClock() : SteadyClockMs();
}

void TReportScheduler::FormCreate() {
    qorv::platform::TIniFile& ini = files_.IniFile();
    const QString section = QLatin1String(kSettingsSection);
    logActivity_ = ini.ReadInteger(section, QStringLiteral("LogActivity"), 0) > 0;
    checkTime_ = ini.ReadInteger(section, QStringLiteral("CheckTime"), kDefaultCheckTime);
    if (checkTime_ <= 0) {
        checkTime_ = kDefaultCheckTime;  // a pass without pause would spin
    }
    tlsCaFile_ = ini.ReadString(section, QStringLiteral("TlsCaFile"));
    // Read again: a number left by the previous run is solved by the first good pass.
    schedulerError_ = std::make_unique<TRaisedError>(ini, QStringLiteral("SchedulerError"));
    // The messenger gets the check time plus 60: with a check time of 30 it is started with 90,
    // longer than the pause between two passes.
    messenger_.Start(QLatin1String(kReportSchedulerName), checkTime_ + 60);
    checkTimer_.setInterval(checkTime_ * 1000);
    // The first pass comes one full interval after the start, not at once.
    checkTimer_.start();
}

void TReportScheduler::CheckTimerTimer() {
    // The timer rests during the pass, so passes can't overlap and the pause is counted from the
    // end of the previous one.
    checkTimer_.stop();
    CheckSchedule();
    // When the memory guard reports true the timer stays off, and no further pass begins.
    if (memoryGuard_.Check(messenger_.Handle())) {
        return;
    }
    if (!destroyed_) {
        checkTimer_.start();
    }
}

void TReportScheduler::ShowLine(const QString& text) {
    // A failing status display must not break off the caller, which may be halfway through
    // updating a task.
    try {
        statusDisplay_.InsertLine(StatusLine(text));
    } catch (...) {
    }
}

void TReportScheduler::CheckSchedule() {
    // Sent before the database is tried, so a lost database doesn't silence the heartbeat.
    messenger_.SendHeartbeat();
    bool passed = database_->OpenDatabase();
    if (!passed) {
        errorText_ = database_->LastError;
    } else {
        // Finished tasks go first: a report still in the list isn't queued again, so a delivered
        // one has to leave before the due reports are read. If collecting fails, queuing waits for
        // the next pass.
        passed = CollectFinishedTasks() && QueueDueReports();
    }
    if (passed) {
        SolveSchedulerError();
    } else {
        ReportSchedulerError();
    }
    try {
        statusDisplay_.TrimWhenLong();
    } catch (...) {
    }
}

void TReportScheduler::WriteDeliveryError(int reportId, int number, const char* parameterName) {
    scheduleQuery_->Close();
    // The given name becomes the placeholder in the statement, so the parameter below must be set
    // under the same name. The shared query is closed first, which means this must not run while
    // its rows are being read.
    scheduleQuery_->SetSQL(QStringLiteral("UPDATE REPORTS SET DELIVERYERROR=:%1 WHERE REPORTID=:reportID")
                               .arg(QLatin1String(parameterName)));
    SetQueryParam(scheduleQuery_->Parameters, QLatin1String(parameterName), number, false, 0);
    SetQueryParam(scheduleQuery_->Parameters, QStringLiteral("reportID"), reportId, false, 0);
    scheduleQuery_->ExecSQL();
}

bool TReportScheduler::CollectFinishedTasks() {
    // Taken once, so the waiting tasks in this pass are measured against the same moment.
    const qint64 passMs = MonotonicMs();
    return tasks_.Locked([&](TReportTaskList::Tasks& tasks) {
        try {
            // Goes backwards, because removeAt moves the later entries down and a forward loop
            // would skip one.
            for (qsizetype i = tasks.size() - 1; i >= 0; --i) {
                TReportTask* task = tasks[i];
                if (task->State == kTaskDelivered) {
                    ShowLine(QStringLiteral("Report: %1 succesfully delivered.").arg(task->ReportName));
                    // Uses the number kept in the task; a negative one means no error was raised,
                    // and nothing is sent.
                    SolveDeliveryError(task->DeliveryError);
                    tasks.removeAt(i);
                    delete task;
                } else if (task->State == kTaskFailed) {
                    ShowLine(task->ErrorText);
                    // Every failure goes to the log file; the one that escalates is
                    // logged as it is raised.
                    const QString failure = QStringLiteral("Failed to deliver report: ") + task->ReportName +
                                            QStringLiteral(", Error: ") + task->ErrorText;
                    // Tested before the count goes up. A task with Attempts at 2 is only logged
                    // and moves to 3; at 3 the error is raised, unless one is open already, and
                    // the count moves to 4.
                    if (task->DeliveryError < 0 && task->Attempts >= 3) {
                        // Without a messenger the number stays -1, so the next failure comes
                        // through here again.
                        task->DeliveryError = RaiseDeliveryError(failure);
                        WriteDeliveryError(task->ReportId, task->DeliveryError, "deliveryerror");
                    } else {
                        files_.AppendToLog(StatusLine(failure));
                    }
                    ++task->Attempts;
                    task->QueuedTime = CurrentTime();
                    task->QueuedMs = MonotonicMs();
                    // The task goes back to waiting in the same list entry, keeping its attempts
                    // and its error number.
                    task->State = kTaskWaiting;
                    task->TimeoutReported = false;
                    if (task->Attempts > 3) {
                        // From the fourth failure on, the queue time lies one time-out in the
                        // future, so the waiting test below is met only after two time-outs
                        // counted from now.
                        task->QueuedTime += kTaskTimeout;
                        task->QueuedMs += kTaskTimeoutMs;
                    }
                } else if (task->State == kTaskWaiting && passMs - task->QueuedMs > kTaskTimeoutMs) {
                    if (task->DeliveryError < 0 && !task->TimeoutReported) {
                        // Once per wait: without a messenger no error number remembers it.
                        const QString text = QStringLiteral("Failed to deliver report: ") + task->ReportName +
                                             QStringLiteral(", Error: Timeout occured!");
                        ShowLine(text);
                        task->DeliveryError = RaiseDeliveryError(text);
                        task->TimeoutReported = true;
                        WriteDeliveryError(task->ReportId, task->DeliveryError, "Deliveryerror");
                    }
                    if (!Thread(task->HostType)) {
                        // No thread serves its host type: the next pass queues the report
                        // afresh from its row, so a corrected host takes effect.
                        tasks.removeAt(i);
                        delete task;
                    }
                }
            }
        } catch (const EDatabaseError& e) {
            errorText_ = e.Message();
            return false;
        } catch (const std::exception& e) {
            errorText_ = QString::fromUtf8(e.what());
            return false;
        }
        return true;
    });
}

void TReportScheduler::StartThreadFor(int hostType) {
    // Keeps one thread for each host type. A type outside the table gets none, and its task is
    // dropped once it times out.
    if (hostType < 0 || hostType >= TReportThreadFactory::kHostTypes || threads_[hostType]) {
        return;
    }
    TReportThreadSetup setup;
    // The thread works on this object's task list and status display through pointers, so both
    // must outlive it.
    setup.Tasks = &tasks_;
    setup.LogActivity = logActivity_;
    setup.StatusDisplay = &statusDisplay_;
    setup.HostType = hostType;
    setup.ConnectionString = options_.ConnectionString;
    setup.Clock = options_.Clock;
    setup.MonotonicClock = options_.MonotonicClock;
    setup.IdleWaitMs = options_.ThreadIdleWaitMs;
    setup.TlsCaFile = tlsCaFile_;
    threads_[hostType] = options_.Threads.Make(setup);
}

bool TReportScheduler::QueueDueReports() {
    bool passed = true;
    try {
        scheduleQuery_->Close();
        // Takes reports with a host, a period type above 0 and a schedule time strictly before
        // now.
        scheduleQuery_->SetSQL(QStringLiteral(
            "SELECT REPORTHOSTS.HOSTID as HID, LOCATIONS.LOCID as LID, * FROM REPORTS, REPORTHOSTS, LOCATIONS "
            "WHERE LOCATIONS.LOCID=REPORTS.LOCID AND REPORTHOSTS.HOSTID=REPORTS.HOSTID AND REPORTS.HOSTID>0 "
            "AND REPORTS.PERIODTYPE>0 AND SCHEDULETIME<:schedtime"));
        SetQueryParam(scheduleQuery_->Parameters, QStringLiteral("schedtime"), CurrentTime(), true, 0);
        scheduleQuery_->Open();
        TADOQuery* row = scheduleQuery_;
        const auto integer = [row](const char* column) { return row->FieldByName(QLatin1String(column))->AsInteger(); };
        const auto text = [row](const char* column) { return row->FieldByName(QLatin1String(column))->AsString(); };
        const auto time = [row](const char* column) { return row->FieldByName(QLatin1String(column))->AsDateTime(); };
        tasks_.Locked([&](TReportTaskList::Tasks& tasks) {
            // Errors are caught inside the locked call and turned into a result, and tasks queued
            // before the error stay in the list.
            try {
                for (; passed && !row->Eof(); row->Next()) {
                    const int reportId = integer("REPORTID");
                    // A report has at most one task. Its row stays due while the task is waiting
                    // or being delivered, so without this test it would be queued again on the
                    // next pass.
                    const bool queued = std::any_of(tasks.begin(), tasks.end(),
                                                    [&](const TReportTask* task) { return task->ReportId == reportId; });
                    if (queued) {
                        continue;
                    }
                    // Held by a unique_ptr until it is in the list, so a column that can't be read
                    // or a thread that can't be made frees it.
                    auto task = std::make_unique<TReportTask>(
                        reportId, integer("LID"), integer("HID"), integer("HOSTTYPE"), text("REPORTNAME"),
                        integer("FILENAMEMODE"), text("FILENAMEPREFIX"), text("FILENAMEFORMAT"),
                        text("FILENAMETRAIL"), text("ADDRESSEE"), time("STARTTIME"), time("SCHEDULETIME"),
                        integer("PERIODTYPE"), integer("PERIODCNT"), integer("DELIVERYERROR"), CurrentTime());
                    task->QueuedMs = MonotonicMs();
                    StartThreadFor(task->HostType);
                    tasks.append(task.release());
                }
            } catch (const EDatabaseError& e) {
                errorText_ = e.Message();
                passed = false;
            } catch (const std::exception& e) {
                errorText_ = QString::fromUtf8(e.what());
                passed = false;
            }
        });
    } catch (const EDatabaseError& e) {
        errorText_ = e.Message();
        passed = false;
    }
    // Also reached after a database error, so the next user of the query finds it closed and
    // empty.
    scheduleQuery_->Close();
    scheduleQuery_->ClearSQL();
    return passed;
}

void TReportScheduler::ReportSchedulerError() {
    const QString line = StatusLine(errorText_);
    // A failure to show or log the line must not keep the error from being raised below.
    try {
        statusDisplay_.InsertLine(line);
        files_.AppendToLog(line);
    } catch (...) {
    }
    schedulerError_->Raise(messenger_.Handle(), QString(), errorText_);
}

void TReportScheduler::SolveSchedulerError() {
    schedulerError_->Solve(messenger_.Handle());
}

int TReportScheduler::RaiseDeliveryError(const QString& text) {
    // Logged before the messenger is looked at, so the failure is on record even when no number
    // can be had.
    files_.AppendToLog(StatusLine(text));
    if (!messenger_.Handle()) {
        return -1;
    }
    const QByteArray message = text.toUtf8();
    int32_t number = -1;
    // Both a nonzero result and a number left negative count as not raised. The caller stores -1
    // then, which means no open error.
    if (_SendMessengerErrorMessage(messenger_.Handle(), 2, "", &number, message.constData()) != 0 || number < 0) {
        return -1;
    }
    return number;
}

void TReportScheduler::SolveDeliveryError(int number) {
    // A negative number was never raised, so there is nothing to solve.
    if (number >= 0 && messenger_.Handle()) {
        _SendMessengerSolveMessage(messenger_.Handle(), "", number);
    }
}

bool TReportScheduler::StopThreads() {
    checkTimer_.stop();
    bool ended = true;
    for (const auto& thread : threads_) {
        if (thread) {
            // Each thread is asked to stop even when an earlier one is still running, so they wind
            // down side by side. The call doesn't wait; it only tells whether they have ended.
            thread->RequestStop();
            ended = ended && thread->isFinished();
        }
    }
    return ended;
}

bool TReportScheduler::FormClose() {
    return StopThreads();
}

void TReportScheduler::WaitForThreads() {
    // Asks again about every half second. The local event loop keeps the window and queued events
    // served while a long delivery finishes.
    while (!FormClose()) {
        QEventLoop pause;
        QTimer::singleShot(500, &pause, &QEventLoop::quit);
        pause.exec();
    }
}

void TReportScheduler::FormDestroy() {
    if (destroyed_) {
        return;
    }
    // Set first, so a second call returns at once and CheckTimerTimer won't restart the timer.
    destroyed_ = true;
    checkTimer_.stop();
    for (int hostType : kFreeOrder) {
        if (threads_[hostType]) {
            // Waits for the thread before freeing it. The task list is cleared further down, when
            // no thread can still use it.
            threads_[hostType]->StopAndWait();
            threads_[hostType].reset();
        }
    }
    messenger_.Stop(true);
    // The query belongs to the connection, so it is freed before the database closes.
    FreeQuery(database_.get(), scheduleQuery_);
    database_->Close();
    tasks_.Clear();
    // Comes last, when the threads, the messenger and the database have been shut down.
    memoryGuard_.RestartAfterMemoryExit();
}
