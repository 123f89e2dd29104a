/*
 * Owns the tables the worker threads share and takes those threads from start to stop. FormCreate
 * loads the settings, pending points and stations while no worker exists yet, creates the named
 * events and then starts the workers. A timer rescans the transfer folder and checks memory once a
 * minute. FormDestroy repeats StopThreads until everything has ended or the time limit passes,
 * then writes the queue and stations back to their files.
 */
#include "collector/core/collector_core.h"

#include <QCoreApplication>
#include <QDir>
#include <QThread>

#include "collector/core/auto_reset_event.h"
#include "collector/core/collector_files.h"
#include "collector/core/connection_threads.h"
#include "collector/core/forward_hosts.h"
#include "collector/core/pending_points_file.h"
#include "collector/core/point_queue.h"
#include "collector/core/station_table.h"
#include "unattended/status_display.h"
#include "collector/core/worker_thread.h"
#include "datastore/common/utilities.h"
#include "platform/paths.h"

TCollectorCore::TCollectorCore(Options options)
    : options_(std::move(options)),
      pointQueue_(std::make_unique<TPointQueue>()),
      stationTable_(std::make_unique<TStationTable>()),
      forwardHosts_(std::make_unique<TForwardHosts>()),
      statusDisplay_(std::make_unique<TStatusDisplay>()),
      errorDisplay_(std::make_unique<TStatusDisplay>()),
      connectionThreads_(std::make_unique<TConnectionThreads>()) {
    // Both defaults must be in place before the memory guard below is built from them.
    if (!options_.Quit) {
        options_.Quit = [](int code) { QCoreApplication::exit(code); };
    }
    if (options_.ProgramFile.isEmpty()) {
        options_.ProgramFile = qorv::platform::ProgramFile();
    }
    memoryGuard_ = std::make_unique<TMemoryGuard>(TMemoryGuard::Options{
        options_.ServiceMode, options_.ProgramFile, options_.Quit, options_.Restart});
    statusDisplay_->SetEchoToStandardOutput(options_.EchoToStandardOutput);
    errorDisplay_->SetEchoToStandardOutput(options_.EchoToStandardOutput);
    memTimer_.setInterval(60000);
    connect(&memTimer_, &QTimer::timeout, this, &TCollectorCore::MemTimerTimer);
}

TCollectorCore::~TCollectorCore() {
    if (!FormDestroy()) {
        // Threads that did not end still use the shared tables: leave those to the
        // process's end rather than free them under the threads.
        for (auto& thread : threads_) {
            // Ended threads stay in their slots and are destroyed with the array; only one still
            // running is let go.
            if (thread && thread->Running()) {
                thread.release();
            }
        }
        pointQueue_.release();
        stationTable_.release();
        forwardHosts_.release();
        statusDisplay_.release();
        errorDisplay_.release();
        connectionThreads_.release();
    }
}

void TCollectorCore::FormCreate() {
    ReadSettings();
    LoadPendingPoints(settings_.backupfile, *pointQueue_);
    LoadStations();
    StartMessenger();
    // The events must exist before the threads start, because opening an unknown name gives null.
    // These members also keep them alive, as the name table holds only weak pointers.
    storeEvent_ = CreateNamedEvent(QLatin1String(kStoreEventName));
    collectEvent_ = CreateNamedEvent(QLatin1String(kCollectEventName));
    StartThreads();
    // Gives the first scan and memory check at once instead of after the first 60 seconds.
    MemTimerTimer();
    memTimer_.start();
}

void TCollectorCore::ReadSettings() {
    settings_ = LoadCollectorSettings();
    // An empty folder name switches the scan in MemTimerTimer off, so with tcp at 0 nothing is
    // scanned.
    configTransferDir_ = settings_.tcp > 0 ? settings_.cfgxfrdir : QString();
}

void TCollectorCore::LoadStations() {
    stationTable_->AddTcp2FtpEntries(settings_.Tcp2FtpEntries());
    if (!settings_.stationsfile.isEmpty()) {
        stationTable_->LoadStationsFile(settings_.stationsfile, settings_.tcpuser, settings_.tcppsw);
    }
}

void TCollectorCore::StartMessenger() {
    messenger_.Start(CollectorProgramName(), 0);
}

TStatusDisplay* TCollectorCore::ThreadStatusDisplay() {
    // Without a window the lines go to standard output, as every unattended program's do;
    // only a service whose output goes nowhere leaves its threads without them.
    return options_.ServiceMode && !options_.EchoToStandardOutput ? nullptr : statusDisplay_.get();
}

void TCollectorCore::StartThreads() {
    const TCollectorThreadPlan plan =
        PlanCollectorThreads(settings_, QDir(ForwardFolder(settings_)).exists());
    // Indexed by slot, like Factories.Create, so the order here must follow the ThreadSlot values;
    // a swapped pair would start the wrong worker.
    const bool wanted[ThreadSlotCount] = {plan.Store, plan.Disk,  plan.Forwarder, plan.TcpServer, plan.Pop,
                                          plan.Sms,   plan.Radio, plan.Ftp,       plan.Archiver};
    for (int slot = 0; slot < ThreadSlotCount; ++slot) {
        const ThreadFactory& create = options_.Factories.Create[slot];
        if (!wanted[slot] || !create) {
            continue;
        }
        try {
            threads_[slot] = create(*this);
        } catch (...) {
            // A factory that throws leaves its slot empty, and the remaining workers still start.
            threads_[slot].reset();
        }
    }
}

void TCollectorCore::MemTimerTimer() {
    if (!configTransferDir_.isEmpty() && options_.Factories.ScanConfigTransferDir) {
        // A failed scan is dropped: the memory check below still runs, and the next tick scans
        // again.
        try {
            options_.Factories.ScanConfigTransferDir(*this);
        } catch (...) {
        }
    }
    if (memoryGuard_->Check(messenger_.Handle())) {
        memTimer_.stop();
    }
}

int TCollectorCore::RunningThreadCount() const {
    int running = 0;
    for (const auto& thread : threads_) {
        running += thread && thread->Running() ? 1 : 0;
    }
    return running;
}

bool TCollectorCore::StopTimedOut() const {
    // The clock is invalid until the first StopThreads call, and the limit covers the whole stop,
    // not each stage.
    return stopClock_.isValid() && stopClock_.elapsed() > options_.StopTimeoutMs;
}

void TCollectorCore::FreeThread(ThreadSlot slot) {
    try {
        threads_[slot].reset();
    } catch (...) {
        threads_[slot].release();
    }
}

// One pass of the stop, to be repeated until it returns true. While a worker runs it only asks and
// returns false; the TCP server goes in the first pass that finds those workers ended, and the
// other thread objects are freed once no connection thread is left.
bool TCollectorCore::StopThreads() {
    closing_ = true;
    // Started once, so repeated passes do not push the deadline back.
    if (!stopClock_.isValid()) {
        stopClock_.start();
    }
    bool anyRunning = false;
    // The pulses repeat on every call while a thread runs: a pulse releases one waiter,
    // and a thread may not have been waiting yet.
    const auto ask = [&](ThreadSlot slot, const std::shared_ptr<TAutoResetEvent>& event) {
        TWorkerThread* thread = threads_[slot].get();
        if (thread && thread->Running()) {
            thread->Terminate();
            if (event) {
                event->Pulse();
            }
            anyRunning = true;
        }
    };
    // These six slots share one event whose pulses do not add up: six pulses before a wait release
    // one thread, and later passes reach the others.
    for (ThreadSlot slot : {PopThread, SmsThread, RadioThread, FtpThread, ArcThread, ForwardThread}) {
        ask(slot, collectEvent_);
    }
    for (ThreadSlot slot : {DiskThread, StoreThread}) {
        ask(slot, storeEvent_);
    }
    if (anyRunning) {
        return false;
    }
    // The TCP server's destructor stops its accept loops; its connection threads may
    // still be talking and use the station table: wake them and wait for them too.
    FreeThread(TcpServer);
    connectionThreads_->StopAll();
    // The next pass comes through here again with the server's slot already empty, which does no
    // harm.
    if (connectionThreads_->Running() > 0) {
        return false;
    }
    for (ThreadSlot slot :
         {PopThread, SmsThread, RadioThread, FtpThread, ArcThread, ForwardThread, DiskThread, StoreThread}) {
        FreeThread(slot);
    }
    return true;
}

bool TCollectorCore::FormDestroy() {
    // A later call, such as the destructor's after an explicit one, stops and saves nothing again;
    // it only reports whether everything has ended by now.
    if (destroyed_) {
        return RunningThreadCount() == 0 && connectionThreads_->Running() == 0;
    }
    // Set before the loop, since an event served there could call this method again.
    destroyed_ = true;
    // Stopped first, because processEvents below would otherwise run a tick, and with it a folder
    // scan, in the middle of the stop.
    memTimer_.stop();
    bool allEnded = StopThreads();
    while (!allEnded && !StopTimedOut()) {
        // Serve the threads' calls to the main thread while they finish.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
        allEnded = StopThreads();
    }
    // Null when FormCreate never ran.
    if (storeEvent_) {
        storeEvent_->Pulse();
    }
    if (collectEvent_) {
        collectEvent_->Pulse();
    }
    // Saved after the wait, so points that the workers queued while finishing are included; after
    // a timeout, a thread still running may add points too late for the file.
    SaveQueueAndStations();
    messenger_.Stop();
    // Runs last, when both saves have been tried.
    memoryGuard_->RestartAfterMemoryExit();
    return allEnded;
}

// An empty file name skips that save. A failed save is only logged, so it stops neither the other
// save nor the shutdown.
void TCollectorCore::SaveQueueAndStations() {
    QString error;
    if (!settings_.backupfile.isEmpty() && !SavePendingPoints(settings_.backupfile, *pointQueue_, &error)) {
        AppendToLogFile(StatusLine(
            QStringLiteral("Failed to save pending points to %1: %2").arg(settings_.backupfile, error)));
    }
    if (!settings_.stationsfile.isEmpty() &&
        !stationTable_->SaveStationsFile(settings_.stationsfile, &error)) {
        AppendToLogFile(StatusLine(
            QStringLiteral("Failed to save stations to %1: %2").arg(settings_.stationsfile, error)));
    }
}
