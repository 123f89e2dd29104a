#include "collector/core/store_thread.h"

#include <QThread>
#include <algorithm>

#include "collector/core/auto_reset_event.h"
#include "collector/core/collector_core.h"
#include "collector/core/collector_files.h"
#include "collector/core/dead_letter_file.h"
#include "unattended/main_thread_call.h"
#include "collector/core/memory_release.h"
#include "collector/core/point_queue.h"
#include "unattended/status_display.h"
#include "datastore/sql/connection.h"
#include "datastore/values/value_batch.h"

namespace {

const QString kErrorKey = QStringLiteral("StoreError");
constexpr int kOpeningMs = 8000;
constexpr int kOpenRetryMs = 1000;
constexpr int kIdleWaitMs = 500;
constexpr qint64 kReloadMs = 3564 * 1000;
constexpr qint64 kSyncMs = 180 * 1000;
constexpr qint64 kLargeBatchTurnMs = 60 * 1000;
constexpr double kCacheLifetimeDays = 5.0 / 1440;  // 5 minutes

}  // namespace

TStoreThread::TStoreThread(TStoreThreadSetup setup, bool start)
    : setup_(std::move(setup)), failure_(kErrorKey, QString()) {
    if (setup_.Messenger &&
        _InitializeMessengerHeartbeat(setup_.Messenger, "Database Thread", 600, &heartbeat_) != 0) {
        heartbeat_ = nullptr;
    }
    if (!setup_.StoreEvent) {
        setup_.StoreEvent = OpenNamedEvent(QLatin1String(kStoreEventName));
    }
    if (!setup_.StoreEvent) {
        setup_.StoreEvent = std::make_shared<TAutoResetEvent>();
    }
    if (start) {
        Start();
    }
}

TStoreThread::~TStoreThread() {
    // Execute uses the members below: it must have ended before they go.
    Terminate();
    setup_.StoreEvent->Pulse();
    wait();
    if (heartbeat_) {
        _TerminateMessengerHeartbeat(heartbeat_);
    }
}

bool TStoreThread::OpenConnection() {
    if (!connection_) {
        connection_ = std::make_unique<TVardelDatabase>();
        if (!setup_.ConnectionString.isEmpty()) {
            connection_->SetConnectionString(setup_.ConnectionString);
        }
        connection_->FlushInterval = kCacheLifetimeDays;
        // A calculated tag that fails (a broken script) is logged at the first value of
        // each run of its failures; the input values are stored all the same.
        connection_->CalculationFailureLog = [this](int tagId, const QString& error) {
            const QString line =
                StatusLine(QStringLiteral("Calculated tag %1 could not be calculated: %2").arg(tagId).arg(error));
            if (setup_.ErrorDisplay) {
                setup_.ErrorDisplay->InsertLineAndTrim(line);
            }
            AppendToLogFile(line);
        };
    }
    return connection_->OpenDatabase();
}

QString TStoreThread::DeadLetterFile() const {
    return DeadLetterFileName(setup_.PendingPointsFile);
}

void TStoreThread::Execute() {
    try {
        SendHeartbeat();
        QElapsedTimer opening;
        opening.start();
        // Storing goes on with a closed database: each slice tries to open it again.
        while (!OpenConnection() && !Terminated() && opening.elapsed() <= kOpeningMs) {
            setup_.StoreEvent->WaitFor(kOpenRetryMs);
        }
        if (!Terminated()) {
            SyncLimitChanges();
        }
        sinceSync_.start();
        while (!Terminated()) {
            bool worked = false;
            try {
                worked = RunPass();
            } catch (...) {
            }
            AfterPass(worked);
            if (!worked && !Terminated()) {
                setup_.StoreEvent->WaitFor(kIdleWaitMs);
            }
        }
        // Every slice is committed or handed back: the shutdown may let go of the source
        // files of what is left.
        setup_.PointQueue->SettleTakenRecords();
    } catch (...) {
    }
    // The connection belongs to this thread: it is closed here. Points still queued
    // stay in the queue; the shutdown saves them.
    connection_.reset();
}

bool TStoreThread::RunPass() {
    // A reload that found the database closed is tried again at the next pass: until
    // then USERS logins and forwarded stations would be missing.
    if ((!sinceReload_.isValid() || sinceReload_.elapsed() > kReloadMs) && OpenConnection()) {
        LoadUsers();
        LoadForwardHosts();
        sinceReload_.start();
    }
    bool dropped = false;
    const bool hasBatch = PrepareFirstBatch(dropped);
    if (!sinceSync_.isValid()) {
        sinceSync_.start();
    } else if (sinceSync_.elapsed() > kSyncMs) {
        SendHeartbeat();
        SyncLimitChanges();
        sinceSync_.start();
    }
    if (hasBatch) {
        StoreSlice();
        QThread::yieldCurrentThread();
        return true;
    }
    if (dropped) {
        return true;
    }
    ImportSitePicture();
    return false;
}

bool TStoreThread::AfterPass(bool worked) {
    if (worked) {
        memoryInUse_ = true;
        idlePasses_ = 0;
        return false;
    }
    // The first idle pass may only be a gap between two files of a burst.
    if (++idlePasses_ < 2 || !memoryInUse_) {
        return false;
    }
    memoryInUse_ = false;
    if (setup_.ReleaseMemory) {
        setup_.ReleaseMemory(connection_.get());
    } else {
        ReleaseIdleMemory(connection_.get());
    }
    return true;
}

bool TStoreThread::PrepareFirstBatch(bool& dropped) {
    TPointQueue& queue = *setup_.PointQueue;
    int droppedCount = 0;
    TPointQueue::THeadBatch head = queue.FirstBatch(&droppedCount);
    if (head.Id != 0 && head.Id == headBatch_ && head.Size > kLargeBatch &&
        headSince_.elapsed() > kLargeBatchTurnMs) {
        queue.MoveFirstBatchToEnd();
        head = queue.FirstBatch();
    }
    dropped = droppedCount > 0;
    // A batch is stored with the tags' current settings, and the caches stay small.
    if (dropped && connection_) {
        connection_->FlushCaches();
    }
    if (dropped && headBatchPoints_ >= kLargeBatchPoints) {
        GiveMemoryBack();
    }
    if (head.Id != 0 && head.Id != headBatch_) {
        if (connection_) {
            connection_->FlushCaches();
        }
        headBatch_ = head.Id;
        headBatchPoints_ = head.Size;
        headSince_.start();
    }
    return head.Id != 0;
}

void TStoreThread::StoreSlice() {
    TPointQueue& queue = *setup_.PointQueue;
    std::vector<TOutcome> outcomes;
    const quint64 storedBefore = storedTotal_;
    sliceSources_.clear();

    std::unique_ptr<TValueBatch> batch;
    if (OpenConnection()) {
        batch = std::make_unique<TValueBatch>(connection_.get());
    }
    if (!batch || !batch->Active()) {
        // Nothing can be stored now: one point fails, as each would.
        batch.reset();
        if (auto record = queue.TakeFromFirstBatch()) {
            outcomes.push_back({std::move(record), false, false, connection_->LastError});
        }
        FinishSlice(outcomes, storedBefore);
        return;
    }

    QElapsedTimer clock;
    clock.start();
    const TDateTime now = Now();
    while (static_cast<int>(outcomes.size()) < sliceLimit_ && !Terminated()) {
        std::unique_ptr<TPointRecord> record = queue.TakeFromFirstBatch();
        if (!record) {
            break;
        }
        const bool stored = StorePoint(*record, now);
        outcomes.push_back({std::move(record), stored, !stored, stored ? QString() : connection_->LastError});
        // A failure ends the slice: what was stored before it is committed now.
        if (!stored || clock.elapsed() >= kSliceMilliseconds) {
            break;
        }
    }

    if (batch->Commit()) {
        sliceLimit_ = std::min(kLargestSlice, sliceLimit_ * 2);
    } else {
        // Nothing of the slice is stored: undo what it changed in memory as well. The
        // caches may name locations and tags that went with the rollback.
        for (auto& [key, invalidTags] : sliceSources_) {
            sources_[key].InvalidTags = invalidTags;
        }
        connection_->FlushCaches();
        for (TOutcome& outcome : outcomes) {
            if (outcome.Stored) {
                outcome.Stored = false;
                outcome.Error = connection_->LastError;
            }
        }
        // Smaller slices until the point that breaks the commit is alone in one.
        if (outcomes.size() == 1) {
            outcomes.front().OwnFailure = true;
        }
        sliceLimit_ = std::max(1, static_cast<int>(outcomes.size()) / 2);
    }
    sliceSources_.clear();
    FinishSlice(outcomes, storedBefore);
}

void TStoreThread::FinishSlice(std::vector<TOutcome>& outcomes, quint64 storedBefore) {
    TPointQueue& queue = *setup_.PointQueue;
    const auto stored =
        std::count_if(outcomes.begin(), outcomes.end(), [](const TOutcome& o) { return o.Stored; });
    storedTotal_ += static_cast<quint64>(stored);
    for (TOutcome& outcome : outcomes) {
        if (outcome.Stored) {
            consecutiveFailures_ = 0;
            if (failure_.Shown) {
                ReportStoreSolved();
            }
            failures_.remove(outcome.Record.get());
            continue;
        }
        ++consecutiveFailures_;
        if (consecutiveFailures_ >= kFailuresBeforeError &&
            (!failure_.Shown || (failure_.Number() <= -1 && setup_.Messenger))) {
            errorText_ = outcome.Error;
            ReportStoreError();
        }
        if (!GiveUpOn(outcome, storedBefore)) {
            queue.PutBack(std::move(outcome.Record));
        }
    }
    if (stored == 0 && !outcomes.empty() && !Terminated()) {
        // The other batches go first, and the database gets a moment.
        if (queue.BatchCount() > 1) {
            queue.MoveFirstBatchToEnd();
        }
        if (setup_.RetryPauseMs > 0) {
            setup_.StoreEvent->WaitFor(setup_.RetryPauseMs);
        }
    }
}

bool TStoreThread::GiveUpOn(TOutcome& outcome, quint64 storedBefore) {
    // Only the point's own failures count, and only while others could be stored: a
    // database that stores nothing keeps every point queued.
    if (!outcome.OwnFailure) {
        return false;
    }
    auto count = failures_.find(outcome.Record.get());
    if (count == failures_.end()) {
        count = failures_.insert(outcome.Record.get(), {0, storedBefore});
    }
    if (storedTotal_ > count->StoredMark) {
        ++count->Count;
        count->StoredMark = storedTotal_;
    }
    if (count->Count < kMostFailedAttempts) {
        return false;
    }
    const QString file = DeadLetterFile();
    QString error;
    if (!AppendDeadLetter(file, *outcome.Record, outcome.Error, &error)) {
        ShowStatus(StatusLine(QStringLiteral("Failed to write %1: %2").arg(file, error)));
        return false;
    }
    failures_.erase(count);
    const QString line = StatusLine(
        QStringLiteral("Point %1 given up after %2 failed attempts, moved to %3: %4")
            .arg(outcome.Record->ToText(), QString::number(kMostFailedAttempts), file, outcome.Error));
    if (setup_.ErrorDisplay) {
        setup_.ErrorDisplay->InsertLineAndTrim(line);
    }
    AppendToLogFile(line);
    return true;
}

void TStoreThread::SendHeartbeat() {
    if (heartbeat_) {
        SynchronizeWithMainThread([this] { _SendMessengerHeartbeat(heartbeat_); });
    }
}

void TStoreThread::ShowStatus(const QString& text) {
    if (!setup_.StatusDisplay) {
        return;
    }
    try {
        setup_.StatusDisplay->InsertLineAndTrim(text);
    } catch (...) {
    }
}

void TStoreThread::ReportStoreError() {
    SynchronizeWithMainThread([this] { failure_.Raise(errorText_, setup_.Messenger, setup_.ErrorDisplay); });
}

void TStoreThread::ReportStoreSolved() {
    SynchronizeWithMainThread([this] { failure_.Solve(setup_.Messenger); });
}

std::unique_ptr<TWorkerThread> CreateStoreThread(TCollectorCore& core) {
    TStoreThreadSetup setup;
    setup.Messenger = core.Messenger();
    setup.ErrorDisplay = &core.ErrorDisplay();
    setup.StatusDisplay = core.ThreadStatusDisplay();
    setup.ForwardHosts = &core.ForwardHosts();
    setup.StationTable = &core.StationTable();
    setup.PointQueue = &core.PointQueue();
    setup.ImportDirectory = core.Settings().importdir;
    setup.PendingPointsFile = core.PendingPointsFile();
    setup.LogActivity = core.Settings().LogActivity > 0;
    setup.StoreEvent = core.StoreEvent();
    return std::make_unique<TStoreThread>(std::move(setup));
}
