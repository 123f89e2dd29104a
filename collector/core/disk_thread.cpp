/*
 * Runs the worker thread that imports logger files from disk and feeds their records to the point
 * queue. Execute alternates between a pass and a wait that the store event can cut short. The
 * Import functions each run one parser and pass its outcome to Queue, while long files also
 * deliver slices through QueueSlice during parsing. Both queue functions share the journal
 * members, so that the records of one file carry the same journal entry. CreateDiskThread connects
 * the thread to the collector's queue, tables and settings.
 */
#include "collector/core/disk_thread.h"

#include <QCoreApplication>
#include <QDir>
#include <QMutexLocker>
#include <QThread>

#include "collector/core/auto_reset_event.h"
#include "collector/core/collector_core.h"
#include "collector/core/csv_import.h"
#include "collector/core/forward_hosts.h"
#include "collector/core/json_import.h"
#include "unattended/main_thread_call.h"
#include "collector/core/point_queue.h"
#include "collector/core/station_table.h"
#include "unattended/status_display.h"
#include "collector/core/text_log_import.h"

namespace {

// Five minutes, half of kHeartbeatTimeoutSeconds, which leaves another five for a late heartbeat.
constexpr qint64 kHeartbeatDueMs = 300 * 1000;
constexpr int kWaitMs = 5000;
constexpr int kHeartbeatTimeoutSeconds = 600;

}  // namespace

TDiskThread::TDiskThread(TDiskThreadSetup setup, bool start) : setup_(std::move(setup)) {
    filters_ = SplitStationFilters(setup_.Filters);
    if (!setup_.Clock) {
        setup_.Clock = [] { return Now(); };
    }
    if (!setup_.StoreEvent) {
        setup_.StoreEvent = OpenNamedEvent(QLatin1String(kStoreEventName));
    }
    // A failed set-up leaves a null handle, which the heartbeat code tests for, so the thread
    // works on without a heartbeat.
    if (setup_.Messenger && _InitializeMessengerHeartbeat(setup_.Messenger, "Disk Thread",
                                                          kHeartbeatTimeoutSeconds, &heartbeat_) != 0) {
        heartbeat_ = nullptr;
    }
    sinceHeartbeat_.start();
    // Comes last because Execute uses the members prepared above, starting with the heartbeat
    // timer.
    if (start) {
        Start();
    }
}

TDiskThread::~TDiskThread() {
    // The thread must be gone before the members it uses; a heartbeat it may be handing
    // to the main thread is served meanwhile.
    Terminate();
    if (setup_.StoreEvent) {
        // Wakes the thread from its wait, which could otherwise delay the shutdown by up to
        // kWaitMs.
        setup_.StoreEvent->Pulse();
    }
    const bool onMainThread =
        QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
    while (!wait(20)) {
        if (onMainThread) {
            QCoreApplication::processEvents();
        }
    }
    // Only after the thread has ended, since until then it may still be sending with this handle.
    if (heartbeat_) {
        _TerminateMessengerHeartbeat(heartbeat_);
    }
}

QString TDiskThread::RejectedFolder(const QString& importDirectory) {
    // cleanPath drops a trailing slash, so "/data/in/" gives "/data/in-rejected" beside the import
    // folder; without it the result would be "/data/in/-rejected", inside that folder.
    return QDir::cleanPath(importDirectory) + QStringLiteral("-rejected");
}

QString TDiskThread::JournalFolder(const QString& importDirectory) {
    return QDir::cleanPath(importDirectory) + QStringLiteral("-journal");
}

void TDiskThread::Execute() {
    SendHeartbeat();
    if (setup_.StoreEvent) {
        setup_.StoreEvent->WaitFor(kWaitMs);
    }
    while (!Terminated()) {
        RunPass();
        // Without this second test, a stop requested during the pass would first sit through
        // another wait.
        if (Terminated()) {
            break;
        }
        if (setup_.StoreEvent) {
            setup_.StoreEvent->WaitFor(kWaitMs);
        } else {
            QThread::msleep(kWaitMs);
        }
    }
    entries_.clear();
}

void TDiskThread::SendHeartbeat() {
    sinceHeartbeat_.restart();
    if (heartbeat_) {
        MESSENGERHEARTBEATHANDLE* heartbeat = heartbeat_;
        SynchronizeWithMainThread([heartbeat] { _SendMessengerHeartbeat(heartbeat); });
    }
}

void TDiskThread::HeartbeatWhenDue() {
    if (sinceHeartbeat_.elapsed() > kHeartbeatDueMs) {
        SendHeartbeat();
    }
}

void TDiskThread::ShowStatus(const QString& text) {
    if (!setup_.StatusDisplay) {
        return;
    }
    // A line that cannot be shown must not end the import, so display errors are dropped.
    try {
        setup_.StatusDisplay->InsertLineAndTrim(text);
    } catch (...) {
    }
}

int TDiskThread::RootLocationOf(const QString& serialNumber) const {
    int root = 0;
    if (setup_.StationTable) {
        setup_.StationTable->WithLinks([&](TStationLinks& links) {
            for (const auto& link : links) {
                if (link->SerialNumber.compare(serialNumber, Qt::CaseInsensitive) == 0) {
                    root = link->RootLocation;
                    // Leaves only the lambda, with the first matching station's root; with no
                    // match or no table the result stays 0.
                    return;
                }
            }
        });
    }
    return root;
}

bool TDiskThread::IsForwardedStation(const QString& serialNumber) const {
    if (!setup_.ForwardHosts) {
        return false;
    }
    QMutexLocker lock(&setup_.ForwardHosts->Lock);
    // The serial number is upper-cased for the lookup, so the keys of ByStation must be upper-case
    // too.
    return setup_.ForwardHosts->ByStation.contains(serialNumber.toUpper());
}

QString TDiskThread::Queue(TImportOutcome outcome) {
    // An empty batch is not queued, so it gets no journal entry that nobody would delete.
    const bool queued = !outcome.Batch.empty();
    // The entry is made once per file: if a slice has already created it, the rest of the batch
    // joins the same one.
    if (queued && !importing_.isEmpty() && journalEntry_.isEmpty()) {
        journalEntry_ = AddJournalEntry(importing_);
    }
    // The batch is moved away here, which is why queued was worked out beforehand.
    setup_.PointQueue->Add(std::move(outcome.Batch), queued ? journalEntry_ : QString());
    if (queued) {
        journalQueued_ = true;
    }
    // A failure text does not hold back the records: those read before the failure have been
    // queued above.
    return outcome.Failure;
}

void TDiskThread::QueueSlice(TPointBatch&& slice) {
    if (slice.empty()) {
        return;
    }
    if (!importing_.isEmpty() && journalEntry_.isEmpty()) {
        journalEntry_ = AddJournalEntry(importing_);
    }
    // The entry must outlive every slice, also a first one stored before the last is read.
    if (!journalEntry_.isEmpty() && !journalHeld_) {
        setup_.PointQueue->HoldSource(journalEntry_);
        journalHeld_ = true;
    }
    setup_.PointQueue->Add(std::move(slice), journalEntry_);
    journalQueued_ = true;
    // Holds the parser back until the queue has drained. With a limit of 1000 and 1200 records
    // queued, it looks again every 20 ms until 1000 or fewer remain, and keeps the heartbeat going
    // because this can take long.
    while (setup_.PointQueue->RecordCount() > setup_.MostQueuedRecords) {
        if (Terminated()) {
            // The sink returns nothing, so an exception is the way to get out of the parser in the
            // middle of a file.
            throw TImportInterrupted();
        }
        HeartbeatWhenDue();
        QThread::msleep(20);
    }
}

TSliceSink TDiskThread::SliceSink() {
    return [this](TPointBatch&& slice) { QueueSlice(std::move(slice)); };
}

QString TDiskThread::ImportTextFile(TImportLines& lines, const QString& serialNumber,
                                    const QString& stationName) {
    return Queue(ParseTextLog(lines, serialNumber, stationName, Now(), SliceSink(), setup_.SliceRecords));
}

QString TDiskThread::ImportCsvFile(TImportLines& lines, const QString& serialNumber,
                                   const QString& stationName) {
    return Queue(ParseRecordLineFile(lines, serialNumber, stationName, RootLocationOf(serialNumber), Now(),
                                     SliceSink(), setup_.SliceRecords));
}

QString TDiskThread::ImportGenericCsvFile(TImportLines& lines, const QString& serialNumber,
                                          const QString& stationName) {
    return Queue(ParseColumnFile(lines, serialNumber, stationName, RootLocationOf(serialNumber), SliceSink(),
                                 setup_.SliceRecords));
}

QString TDiskThread::ImportJsonFile(QStringList& lines, const QString& serialNumber,
                                    const QString& stationName) {
    // This parser gets no sink, so the document's records arrive in one batch and skip the waiting
    // in QueueSlice.
    return Queue(ParseJsonDocument(lines, serialNumber, stationName, RootLocationOf(serialNumber), Now()));
}

std::unique_ptr<TWorkerThread> CreateDiskThread(TCollectorCore& core) {
    const TCollectorSettings& settings = core.Settings();
    // The setup holds pointers into the core, so the core must outlive the thread. Clock is left
    // unset and the constructor fills it in.
    TDiskThreadSetup setup;
    setup.Messenger = core.Messenger();
    setup.ImportDirectory = settings.importdir;
    setup.ArchiveDirectory = settings.DiskArchiveFolder();
    setup.PointQueue = &core.PointQueue();
    setup.StatusDisplay = core.ThreadStatusDisplay();
    setup.Filters = settings.filters;
    // An interval of 60 gives 120.
    setup.StableSeconds = 2 * settings.ftpinterval;
    setup.StationTable = &core.StationTable();
    setup.ForwardHosts = &core.ForwardHosts();
    setup.StoreEvent = core.StoreEvent();
    return std::make_unique<TDiskThread>(std::move(setup));
}
