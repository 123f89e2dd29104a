#pragma once

#include <QString>
#include <QThread>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "reportscheduler/report_builder.h"
#include "reportscheduler/report_task.h"

class TStatusDisplay;
class TVardelDatabase;

// What every delivery thread is made with.
struct TReportThreadSetup {
    TReportTaskList* Tasks = nullptr;
    bool LogActivity = false;
    TStatusDisplay* StatusDisplay = nullptr;
    int HostType = 0;
    // Empty: the connection settings of the registry.
    QString ConnectionString;
    TSchedulerClock Clock;
    TMonotonicClock MonotonicClock;
    // How long an idle thread waits before it looks for a task again (a stop cuts it short).
    int IdleWaitMs = 4000;
    // A CA file trusted beside the system's roots for TLS peers (empty: the system's only).
    QString TlsCaFile;
    // How long one FTP delivery may take in all before it is cut off.
    int DeliveryLimitMs = 60000;
    // The mail ports that speak TLS from the start and that negotiate it (STARTTLS).
    int SmtpImplicitTlsPort = 465;
    int SmtpStartTlsPort = 587;
};

// The base of the delivery threads, one per host type. Its loop takes the next due
// task of its host type from the shared list, builds the report on a connection of its
// own, hands it to DeliverReport, moves the report's schedule on, and writes the
// outcome back into the list for the next pass to collect.
//
// Owners call StopAndWait before deleting a thread (each kind's destructor does too).
class TReportThread : public QThread {
    Q_OBJECT
public:
    TReportThread(const QString& name, const TReportThreadSetup& setup);
    ~TReportThread() override;

    // Asks the loop to end after the task in hand; wakes an idle wait.
    void RequestStop();
    bool StopRequested() const { return stop_; }
    // RequestStop, then waits until the loop has ended.
    void StopAndWait();

    const QString& Name() const { return name_; }
    int HostType() const { return setup_.HostType; }

protected:
    void run() override;  // the loop (Execute)

    // The kind's delivery of Built to the host; true when the report was handed over.
    // On failure it sets Task->ErrorText. The base delivers nothing and succeeds.
    virtual bool DeliverReport();

    // Puts StatusText on the status list through a queued call on the main thread,
    // unless the thread is stopping.
    void ShowStatus();
    // A hook for step names; does nothing.
    virtual void Trace(const QString& text) { (void)text; }

    TDateTime CurrentTime() const;

    const TReportThreadSetup& Setup() const { return setup_; }

    QString StatusText;
    // The working copy of the task being delivered (null between tasks).
    std::unique_ptr<TReportTask> Task;
    TBuiltReport Built;

private:
    std::unique_ptr<TReportTask> TakeTask();
    void IdleWait();
    void Deliver(TVardelDatabase& database);
    void UpdateSchedule(TVardelDatabase& database);
    void StoreResult(bool delivered);

    QString name_;
    TReportThreadSetup setup_;
    std::atomic<bool> stop_{false};
    std::mutex waitMutex_;
    std::condition_variable wake_;
};
