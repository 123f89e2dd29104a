#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <array>
#include <memory>

#include "reportscheduler/report_task.h"
#include "reportscheduler/thread_factory.h"
#include "unattended/memory_guard.h"
#include "unattended/messenger_session.h"
#include "unattended/status_display.h"

class TADOQuery;
class TProgramFiles;
class TRaisedError;
class TVardelDatabase;

// The report scheduler without its window. Every CheckTime seconds a pass sends the
// heartbeat, opens the database, collects the outcome of finished deliveries (retrying
// failed ones, escalating the fourth failure in a row and every wait longer than 15
// minutes to one messenger error per report), and queues one task per due report for
// the delivery thread of its host type, which it starts on first need. The pass's own
// failures raise one messenger error, kept in the INI file across restarts. Everything
// here runs on the main thread; the delivery threads share only the task list.
//
// Life: FormCreate -> (event loop; CheckTimerTimer every CheckTime s) -> FormClose
// until it answers true -> FormDestroy.
class TReportScheduler : public QObject {
    Q_OBJECT
public:
    struct Options {
        // The INI and log files (default: the running program's).
        TProgramFiles* Files = nullptr;
        // Empty: the connection settings of the registry.
        QString ConnectionString;
        // Now unless a test sets its own; the delivery threads use the same.
        TSchedulerClock Clock;
        // The steady clock unless a test sets its own; the delivery threads use the same.
        TMonotonicClock MonotonicClock;
        TReportThreadFactory Threads = TReportThreadFactory::Delivery();
        int ThreadIdleWaitMs = 4000;
        bool EchoToStandardOutput = false;
        TMemoryGuard::Options Memory;
    };

    // A pass every 30 s unless the INI file says otherwise.
    static constexpr int kDefaultCheckTime = 30;
    // A task waiting longer than this (days) raises its time-out; the fourth failure in
    // a row and every later one wait this long before the next attempt.
    static constexpr double kTaskTimeout = 1.0 / 96;
    static constexpr qint64 kTaskTimeoutMs = 15 * 60 * 1000;

    explicit TReportScheduler(Options options);
    ~TReportScheduler() override;

    // Reads the INI file, starts the messenger (hint, heartbeat) and the timer.
    void FormCreate();
    // Stops the timer and asks every delivery thread to stop; true when all have ended.
    bool FormClose();
    // Calls FormClose every 500 ms, serving events meanwhile, until it answers true.
    void WaitForThreads();
    // Frees the threads and the tasks, says "Application stopped", and after a memory
    // exit outside service mode starts the program again.
    void FormDestroy();

    void CheckTimerTimer();
    void CheckSchedule();
    void ReportSchedulerError();
    void SolveSchedulerError();
    // Logs the text and raises it; the message number, -1 when none was raised.
    int RaiseDeliveryError(const QString& text);
    void SolveDeliveryError(int number);
    bool StopThreads();

    TStatusDisplay& StatusDisplay() { return statusDisplay_; }
    TReportTaskList& Tasks() { return tasks_; }
    TVardelDatabase& Database() { return *database_; }
    MESSENGERAPIHANDLE* MessengerHandle() const { return messenger_.Handle(); }
    int CheckTime() const { return checkTime_; }
    bool LogActivity() const { return logActivity_; }
    int SchedulerError() const;
    const QString& ErrorText() const { return errorText_; }
    int ExitCode() const { return memoryGuard_.ExitCode(); }
    bool TimerActive() const { return checkTimer_.isActive(); }
    // The thread serving a host type; null until its first due report.
    TReportThread* Thread(int hostType) const;

private:
    TDateTime CurrentTime() const;
    qint64 MonotonicMs() const;
    void ShowLine(const QString& text);
    bool CollectFinishedTasks();
    bool QueueDueReports();
    void WriteDeliveryError(int reportId, int number, const char* parameterName);
    void StartThreadFor(int hostType);

    Options options_;
    TProgramFiles& files_;
    TStatusDisplay statusDisplay_;
    TReportTaskList tasks_;
    std::unique_ptr<TVardelDatabase> database_;
    TADOQuery* scheduleQuery_ = nullptr;
    TMessengerSession messenger_;
    int checkTime_ = 60;
    std::unique_ptr<TRaisedError> schedulerError_;
    bool logActivity_ = false;
    QString tlsCaFile_;
    QString errorText_;
    std::array<std::unique_ptr<TReportThread>, TReportThreadFactory::kHostTypes> threads_;
    TMemoryGuard memoryGuard_;
    QTimer checkTimer_;
    bool destroyed_ = false;
};

// The scheduler's messenger application name.
inline constexpr const char* kReportSchedulerName = "qorvLumetraxReport";
