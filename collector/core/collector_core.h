#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <array>
#include <functional>
#include <memory>

#include "collector/core/collector_settings.h"
#include "messenger/qorvmsgr.h"
#include "unattended/memory_guard.h"
#include "unattended/messenger_session.h"

class TAutoResetEvent;
class TConnectionThreads;
class TPointQueue;
class TStationTable;
class TStatusDisplay;
class TWorkerThread;
struct TForwardHosts;

// The data collector without its window: settings, the point queue and station table
// with their files, the messenger, the two events, the worker threads with their ordered
// stop, the memory guard and the restart after a memory exit. Everything here runs on
// the main thread; the window (TMainForm) is a view over it, and the collector runs
// headless with this class alone.
//
// Life: FormCreate → (event loop; MemTimerTimer every 60 s) → StopThreads until it
// returns true or the stop time runs out → FormDestroy.
class TCollectorCore : public QObject {
    Q_OBJECT
public:
    // The worker threads, in the order of their creation.
    enum ThreadSlot {
        StoreThread,
        DiskThread,
        ForwardThread,
        TcpServer,
        PopThread,
        SmsThread,
        RadioThread,
        FtpThread,
        ArcThread,
        ThreadSlotCount
    };
    using ThreadFactory = std::function<std::unique_ptr<TWorkerThread>(TCollectorCore&)>;

    // How the collector makes its workers; each transport's issue fills in its slot in
    // DefaultCollectorWorkers (collector_workers.cpp). An empty factory creates nothing.
    struct Workers {
        std::array<ThreadFactory, ThreadSlotCount> Create;
        // The configuration-transfer folder scan, run by MemTimerTimer when TCP is on.
        std::function<void(TCollectorCore&)> ScanConfigTransferDir;
    };

    struct Options {
        // "/RUNASSERVICE": no restart after a memory exit; threads get no status display
        // unless the lines go to standard output.
        bool ServiceMode = false;
        // Without a window the status and error lines also go to standard output.
        bool EchoToStandardOutput = false;
        Workers Factories;
        // How long the shutdown waits for the worker threads before it saves and leaves.
        int StopTimeoutMs = 30000;
        // Starts the program again after a memory exit (default: RestartProgram).
        std::function<void(const QString& commandLine)> Restart;
        // Ends the event loop with an exit code (default: QCoreApplication::exit).
        std::function<void(int code)> Quit;
        // The program file started again after a memory exit.
        QString ProgramFile;
    };

    explicit TCollectorCore(Options options);
    ~TCollectorCore() override;

    // Start-up: settings, pending points, station table, messenger, events, threads,
    // and one memory check.
    void FormCreate();
    // Every 60 s: the configuration-transfer scan and the memory guard.
    void MemTimerTimer();
    // Asks every worker thread to end and frees those that have; true when none is left.
    // Called again until it returns true (or StopTimedOut).
    bool StopThreads();
    // The stop has waited longer than StopTimeoutMs.
    bool StopTimedOut() const;
    // Shutdown: stops the threads (waiting at most the stop time, serving their calls to
    // the main thread meanwhile), saves the queued points and the stations, says
    // "Application stopped", and restarts the program after a memory exit outside
    // service mode. False when threads were still running at the end: they still hold
    // the shared tables, so the caller must leave the process at once (_exit) rather
    // than destroy this object.
    bool FormDestroy();

    // Ends the event loop (the window's close, the quit signals).
    void Quit(int code) { options_.Quit(code); }

    int ExitCode() const { return memoryGuard_->ExitCode(); }
    bool Closing() const { return closing_; }
    bool ServiceMode() const { return options_.ServiceMode; }

    // What the worker threads are given.
    const TCollectorSettings& Settings() const { return settings_; }
    QString PendingPointsFile() const { return settings_.backupfile; }
    QString StationsFile() const { return settings_.stationsfile; }
    QString ConfigTransferDir() const { return configTransferDir_; }
    TPointQueue& PointQueue() { return *pointQueue_; }
    TStationTable& StationTable() { return *stationTable_; }
    TForwardHosts& ForwardHosts() { return *forwardHosts_; }
    TStatusDisplay& StatusDisplay() { return *statusDisplay_; }
    TStatusDisplay& ErrorDisplay() { return *errorDisplay_; }
    // The status display a thread gets: none in service mode unless the status lines go
    // to standard output (the forwarder always gets StatusDisplay()).
    TStatusDisplay* ThreadStatusDisplay();
    MESSENGERAPIHANDLE* Messenger() const { return messenger_.Handle(); }
    const std::shared_ptr<TAutoResetEvent>& CollectEvent() const { return collectEvent_; }
    const std::shared_ptr<TAutoResetEvent>& StoreEvent() const { return storeEvent_; }
    // The TCP server starts its connection threads through this list.
    TConnectionThreads& ConnectionThreads() { return *connectionThreads_; }
    TWorkerThread* Thread(ThreadSlot slot) const { return threads_[slot].get(); }
    int RunningThreadCount() const;

private:
    void ReadSettings();
    void LoadStations();
    void StartMessenger();
    void StartThreads();
    void SaveQueueAndStations();
    void FreeThread(ThreadSlot slot);

    Options options_;
    TCollectorSettings settings_;
    QString configTransferDir_;
    std::unique_ptr<TPointQueue> pointQueue_;
    std::unique_ptr<TStationTable> stationTable_;
    std::unique_ptr<TForwardHosts> forwardHosts_;
    std::unique_ptr<TStatusDisplay> statusDisplay_;
    std::unique_ptr<TStatusDisplay> errorDisplay_;
    std::unique_ptr<TConnectionThreads> connectionThreads_;
    std::shared_ptr<TAutoResetEvent> storeEvent_;
    std::shared_ptr<TAutoResetEvent> collectEvent_;
    std::array<std::unique_ptr<TWorkerThread>, ThreadSlotCount> threads_;
    TMessengerSession messenger_;
    std::unique_ptr<TMemoryGuard> memoryGuard_;
    QTimer memTimer_;
    QElapsedTimer stopClock_;
    bool closing_ = false;
    bool destroyed_ = false;
};

// The workers of this build of the collector.
TCollectorCore::Workers DefaultCollectorWorkers();
