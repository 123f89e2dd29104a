/*
 * Runs a scheduler inside the test process, with time and deliveries in the test's hands. A test
 * adds rows, calls Start and drives passes with Pass or PassUntil; worker threads take the queued
 * tasks and record them in the one TDeliveryScript, under its mutex. Options ties the clocks,
 * thread factory and quit and restart hooks to fixture members, so the scheduler must be gone
 * before they are, which TearDown sees to. Start has to come before the helpers that use the
 * scheduler, since they do not check for it.
 */
#pragma once

// The report scheduler on a database with the whole schema, a test messenger, private
// INI and log files, a clock the test sets, and delivery kinds that record what they
// were handed or fail as a script says.

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

#include "datastore/schema/database_check.h"
#include "datastore/sql/query.h"
#include "datastore/sql/query_params.h"
#include "reportscheduler/report_scheduler.h"
#include "reportscheduler/report_thread.h"
#include "tests/collector/messenger_log.h"
#include "tests/datastore/sql_test_helpers.h"
#include "tests/support/test_database.h"
#include "tests/support/test_messenger.h"
#include "unattended/program_files.h"

namespace qorv::testing {

// What the scripted kinds were handed, and how they answer.
struct TDeliveryScript {
    // Holds copies, so a test can still look at a delivery after its task has changed or gone.
    struct Delivery {
        int ReportId;
        TDateTime StartTime;
        TDateTime NextStartTime;
        TBuiltReport Built;
    };
    // Guards outcomes, delivered and held. The running count is atomic instead, so a test can poll
    // it without the lock.
    std::mutex mutex;
    // One entry per delivery from the front: empty succeeds, a text fails with it.
    // Once it is used up every delivery succeeds.
    std::deque<QString> outcomes;
    std::vector<Delivery> delivered;  // every delivery attempt, in order
    // While held, a delivery waits (counted in `running`) until the test releases it:
    // a slow peer that stays slow however busy the machine is. Bounded for a test that
    // never releases.
    bool held = false;
    std::condition_variable released;
    std::atomic<int> running{0};

    std::vector<Delivery> Delivered() {
        std::lock_guard<std::mutex> lock(mutex);
        return delivered;
    }
    void Hold() {
        std::lock_guard<std::mutex> lock(mutex);
        held = true;
    }
    void Release() {
        {
            // The inner block gives up the lock before the notification, so a woken delivery does
            // not run straight into it.
            std::lock_guard<std::mutex> lock(mutex);
            held = false;
        }
        released.notify_all();
    }
};

class TScriptedThread : public TReportThread {
public:
    TScriptedThread(const TReportThreadSetup& setup, TDeliveryScript& script)
        : TReportThread(QStringLiteral("ScriptedThread"), setup), script_(script) {}
    // The worker calls DeliverReport, which uses script_, so it must have stopped before this part
    // of the object is destroyed.
    ~TScriptedThread() override { StopAndWait(); }

protected:
    bool DeliverReport() override {
        // Counted before the wait, so a test that sees 1 knows that a delivery has begun and may
        // be held.
        ++script_.running;
        QString failure;
        {
            std::unique_lock<std::mutex> lock(script_.mutex);
            // Returns at once unless held. The wait gives up the mutex, which lets Release take
            // it, and after two minutes the delivery goes on even if still held.
            script_.released.wait_for(lock, std::chrono::minutes(2), [this] { return !script_.held; });
            // Recording and taking the outcome happen under one lock, so with several workers the
            // n-th recorded delivery gets the n-th outcome.
            script_.delivered.push_back({Task->ReportId, Task->StartTime, Task->NextStartTime, Built});
            if (!script_.outcomes.empty()) {
                failure = script_.outcomes.front();
                script_.outcomes.pop_front();
            }
        }
        --script_.running;
        if (!failure.isEmpty()) {
            Task->ErrorText = failure;
            return false;
        }
        return true;
    }

private:
    TDeliveryScript& script_;
};

class SchedulerTest : public DatabaseTest {
protected:
    // 2024-03-05 10:00 local time (Europe/Berlin).
    static TDateTime BaseTime() { return EncodeDate(2024, 3, 5) + EncodeTime(10, 0, 0); }
    // Times are counted in days, so a minute is 1/1440.
    static constexpr double kMinute = 1.0 / 1440;

    void SetUp() override {
        // Set before anything works with local time, so results do not depend on the machine's
        // zone.
        qputenv("TZ", "Europe/Berlin");
        ::tzset();
        DatabaseTest::SetUp();
        StartFromCheckedSchema();
        // A fatal failure inside a called function only ends that function; this check ends SetUp
        // as well.
        ASSERT_FALSE(HasFatalFailure());
        TestMessenger::Install();
        messenger = std::make_unique<TestMessenger>();
        files = std::make_unique<TProgramFiles>(folder.filePath("qorvLumetraxReport"));
        clock = BaseTime();
        // AddReport places each report at location 101, so it has to exist before the first test
        // adds one.
        Run("INSERT INTO LOCATIONS (LOCID, PARENTLOCID, LOCCODE, LOCNAME) VALUES (101, 2, 'PLANT', 'Plant')");
    }
    void TearDown() override {
        // A delivery still held would keep the scheduler's end waiting, so it is released first.
        // The scheduler goes next, before the database it works on.
        script.Release();
        scheduler.reset();
        DatabaseTest::TearDown();
    }

    TReportScheduler::Options Options() {
        TReportScheduler::Options options;
        options.Files = files.get();
        options.ConnectionString = testDatabase->ConnectionString();
        options.Clock = [this] { return clock.load(); };
        options.MonotonicClock = [this] { return MonotonicMs(); };
        options.ThreadIdleWaitMs = 10;
        options.Threads = TReportThreadFactory();
        // Host types 0, 1 and 2 share one script, so their deliveries appear in one list. No other
        // type is registered here.
        for (int type : {0, 1, 2}) {
            options.Threads.Register(type, [this](const TReportThreadSetup& setup) {
                return std::make_unique<TScriptedThread>(setup, script);
            });
        }
        // Quit and restart are only noted; carrying them out would end the test process.
        options.Memory.Quit = [this](int code) { quits.push_back(code); };
        options.Memory.Restart = [this](const QString& line) { restarts.push_back(line); };
        return options;
    }
    TReportScheduler& Start(TReportScheduler::Options options) {
        scheduler = std::make_unique<TReportScheduler>(std::move(options));
        scheduler->FormCreate();
        // Drops what the start itself sent, so a test sees only the messages that follow.
        messenger->ClearRequests();
        return *scheduler;
    }
    TReportScheduler& Start() { return Start(Options()); }

    void Run(const QString& sql, const QVariantMap& parameters = {}, const QStringList& dates = {}) {
        TADOQuery query(db);
        query.SetSQL(sql);
        for (auto it = parameters.begin(); it != parameters.end(); ++it) {
            // Byte arrays are bound as blobs. A date looks like any other number in the map, so
            // its parameter must be named in dates to be bound as one.
            if (it.value().typeId() == QMetaType::QByteArray) {
                SetBlobParam(query.Parameters, it.key(), it.value().toByteArray());
            } else {
                SetQueryParam(query.Parameters, it.key(), it.value(), dates.contains(it.key()), 0);
            }
        }
        query.ExecSQL();
    }
    void AddHost(int id, int type, const QString& address, const QString& user = {}, const QString& code = {},
                 const QString& password = {}) {
        Run("INSERT INTO REPORTHOSTS (HOSTID, HOSTNAME, HOSTTYPE, HOSTADR, USERNAME, USERCODE, USERPSW) "
            "VALUES (:id, :name, :type, :adr, :user, :code, :psw)",
            {{"id", id}, {"name", QStringLiteral("Host %1").arg(id)}, {"type", type}, {"adr", address},
             {"user", user}, {"code", code}, {"psw", password}});
    }
    // A report due at `schedule`, its period one `count` x `periodType` from `start`.
    void AddReport(int id, int host, TDateTime start, TDateTime schedule, int periodType = 2, int count = 1,
                   const QString& name = {}) {
        // Tests rely on the fixed values here: location 101, no link, the description 'About it',
        // and the file name parts 'R' and '.txt' without a date.
        Run("INSERT INTO REPORTS (REPORTID, LOCID, LINKID, REPORTNAME, REPORTDESCRIPTION, WIDTH, HEIGHT, "
            "DISPLAYMODE, HOSTID, ADDRESSEE, FILENAMEMODE, FILENAMEPREFIX, FILENAMEFORMAT, FILENAMETRAIL, "
            "STARTTIME, SCHEDULETIME, PERIODTYPE, PERIODCNT, DELIVERYERROR) VALUES (:id, 101, 0, :name, "
            "'About it', 640, 480, 1, :host, 'a@example.org', 0, 'R', '', '.txt', :start, :sched, :ptype, "
            ":count, -1)",
            {{"id", id}, {"name", name.isEmpty() ? QStringLiteral("Report %1").arg(id) : name}, {"host", host},
             {"start", start}, {"sched", schedule}, {"ptype", periodType}, {"count", count}},
            {"start", "sched"});
    }
    void SetReport(int id, const QString& assignments, const QVariantMap& parameters = {}) {
        // The assignments go into the statement as they stand; values with quotes or binary data
        // belong in the parameters, named with a colon.
        Run(QStringLiteral("UPDATE REPORTS SET %1 WHERE REPORTID=%2").arg(assignments).arg(id), parameters);
    }
    void AddQuery(int reportId, int queryId, const QString& name, const QString& sql, int flags = 0) {
        // The time-out is 60 with nothing added per day, and the SQL text is stored as UTF-8 bytes
        // through a blob parameter.
        Run("INSERT INTO REPORTQUERIES (REPORTID, QUERYID, QUERYNAME, BASETIMEOUT, DAYTIMEOUT, QUERYFLAGS, "
            "QUERYDATA) VALUES (:id, :qid, :name, 60, 0, :flags, :data)",
            {{"id", reportId}, {"qid", queryId}, {"name", name}, {"flags", flags}, {"data", sql.toUtf8()}});
    }
    void AddMeasurement(int tagId, double value, TDateTime time) {
        Run("INSERT INTO MEASUREMENTS (TAGID, TIMEOFMEASUREMENT, MEASUREDVALUE) VALUES (:id, :t, :v)",
            {{"id", tagId}, {"t", time}, {"v", value}}, {"t"});
    }
    QVariant ReportColumn(int id, const QString& column) {
        return Scalar(db, QStringLiteral("SELECT %1 FROM REPORTS WHERE REPORTID=%2").arg(column).arg(id));
    }
    TDateTime ReportTime(int id, const QString& column) {
        TADOQuery query(db);
        query.SetSQL(QStringLiteral("SELECT %1 FROM REPORTS WHERE REPORTID=%2").arg(column).arg(id));
        query.Open();
        // A missing report gives -1, which lies far before the times the tests use.
        return query.Eof() ? -1 : query.Fields(0)->AsDateTime();
    }

    // Runs passes (and lets the threads work) until `done` holds; bounded.
    template <typename Done>
    bool PassUntil(Done done, int timeoutMs = 60000) {
        QDeadlineTimer deadline(timeoutMs);
        while (!deadline.hasExpired()) {
            // The pass runs on the test's own thread and comes before the check, so at least one
            // pass is made. The short sleep leaves the workers time between passes.
            scheduler->CheckSchedule();
            if (done()) {
                return true;
            }
            QThread::msleep(5);
        }
        return false;
    }
    // Waits until no task of the list is waiting for a thread that serves it.
    bool WaitUntilSettled(int timeoutMs = 60000) {
        QDeadlineTimer deadline(timeoutMs);
        while (!deadline.hasExpired()) {
            const bool busy = scheduler->Tasks().Locked([&](TReportTaskList::Tasks& tasks) {
                for (const TReportTask* task : tasks) {
                    // A task queued for a later time does not count: the test's clock does not
                    // move by itself, so waiting for it would last until the deadline. Neither
                    // does one whose host type has no thread, as nobody would take it.
                    if (task->State == kTaskWaiting && task->QueuedMs <= MonotonicMs() &&
                        scheduler->Thread(task->HostType)) {
                        return true;
                    }
                }
                return false;
            });
            if (!busy) {
                return true;
            }
            QThread::msleep(5);
        }
        return false;
    }
    // One pass, then the threads finish what it queued or reset.
    void Pass() {
        scheduler->CheckSchedule();
        // A failure here ends only Pass; the test body goes on and is marked as failed.
        ASSERT_TRUE(WaitUntilSettled());
    }
    int TaskCount() {
        return scheduler->Tasks().Locked([](TReportTaskList::Tasks& tasks) { return int(tasks.size()); });
    }
    QStringList StatusTexts() {
        QStringList texts;
        for (const QString& line : scheduler->StatusDisplay().Lines()) {
            texts << line.mid(20);  // without "yyyy-mm-dd hh:nn:ss "
        }
        return texts;
    }

    QTemporaryDir folder;
    std::unique_ptr<TestMessenger> messenger;
    std::unique_ptr<TProgramFiles> files;
    // TearDown resets this by hand: script and the clocks are declared further down and would
    // otherwise be destroyed while the scheduler's threads may still use them.
    std::unique_ptr<TReportScheduler> scheduler;
    TDeliveryScript script;
    std::atomic<double> clock{0};
    // Real time follows the wall clock `clock`; this adds what the wall clock does not
    // show, as when it jumps at summer time.
    std::atomic<qint64> elapsedMs{0};
    // Turns days into milliseconds, so moving clock on by one minute adds 60000. A test that sets
    // clock back an hour adds 3600000 to elapsedMs to keep this from falling.
    qint64 MonotonicMs() const { return elapsedMs.load() + qint64(clock.load() * 86400000.0); }
    std::vector<int> quits;
    std::vector<QString> restarts;
};

}  // namespace qorv::testing
