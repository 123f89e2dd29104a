#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QSet>
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "collector/core/raise_once_error.h"
#include "collector/core/source_record.h"
#include "collector/core/worker_thread.h"
#include "messenger/qorvmsgr.h"

class TAutoResetEvent;
class TCollectorCore;
class TPointQueue;
class TPointRecord;
class TStationTable;
class TStatusDisplay;
class TVardelDatabase;
struct TFlaggedLimitTag;
struct TForwardHosts;

// What the store thread is given at its creation.
struct TStoreThreadSetup {
    MESSENGERAPIHANDLE* Messenger = nullptr;  // none: no heartbeat, no messenger errors
    TStatusDisplay* ErrorDisplay = nullptr;
    TStatusDisplay* StatusDisplay = nullptr;  // none in service mode
    TForwardHosts* ForwardHosts = nullptr;
    TStationTable* StationTable = nullptr;
    TPointQueue* PointQueue = nullptr;
    QString ImportDirectory;    // searched for site pictures
    QString PendingPointsFile;  // the dead-letter file lies beside it
    bool LogActivity = false;   // the INI key LogActivity is above 0
    // "jdc_store_ev" when not given.
    std::shared_ptr<TAutoResetEvent> StoreEvent;
    // The database; empty: the registry's (as every program of the system).
    QString ConnectionString;
    // How long the thread waits after a pass in which nothing could be stored.
    int RetryPauseMs = 1000;
    // Hands the memory of the work done back to the system once the thread is idle
    // (ReleaseIdleMemory when not given; tests count the calls).
    std::function<void(TVardelDatabase*)> ReleaseMemory;
};

// The collector's only user of the database, on a connection of its own. It drains the
// point queue, storing each value under its device tag and keeping a station's
// information text, calls and invalid/valid channels; imports site pictures when idle;
// reloads the TCP login users and the forwarding hosts every 3564 s; collects limit
// changes and sends its heartbeat every 180 s; and reports a run of store failures
// once (error display, log file, messenger), solving it when storing works again.
//
// Points are stored in slices, one transaction each, taken from the first batch only:
// a point stays its batch's until its slice is committed, so the batch's source file
// is deleted only after its last point is in the database. A point that failed goes
// back to the end of its batch; after kMostFailedAttempts failures while other points
// were stored it is moved to the dead-letter file with the reason.
class TStoreThread : public TWorkerThread {
public:
    // Starts the thread unless `start` is false (tests then call OpenConnection and
    // RunPass on their own thread).
    explicit TStoreThread(TStoreThreadSetup setup, bool start = true);
    ~TStoreThread() override;

    // Makes the connection (when missing) and opens it; true when it is open.
    bool OpenConnection();
    TVardelDatabase* Connection() const { return connection_.get(); }

    // One pass of the loop: the due reloads, then one slice of points, or else one site
    // picture. False when there was nothing to do.
    bool RunPass();

    // Stores one site picture of the import folder ("*_*_*_*_*.jpeg"), deleting the
    // file once it is stored; false when there was none or it could not be stored.
    bool ImportSitePicture();
    // The TCP login users from USERS into the station table; user entries whose user
    // is gone, or whose password was emptied, are removed.
    void LoadUsers();
    // The forwarding hosts and the station → host map, rebuilt from FWD2HOST tags.
    void LoadForwardHosts();
    // Limit-change collection, run once at start and every 180 s: the flagged tags of
    // the collector's own loggers become limit-change records of their station entries
    // (in the loggers' units); a record the logger has taken clears the tag's flags,
    // unless the tag has changed since the values were read.
    void SyncLimitChanges();
    // An engineering value in the logger's units: back through the conversion table,
    // then the factor undone. None when that cannot be done (a conversion script, or a
    // value that no device value gives).
    std::optional<double> ReverseConvert(double value, int factorMode, double factor, double offset,
                                         int conversionTableId);

    // The invalid/valid comments of a channel: the first invalid value after valid ones
    // writes "is invalid", the first valid one after that "is valid".
    void CommentInvalid(TStringList& invalidTags, const QString& serialNumber, int status, TDateTime time,
                        const QString& tag);
    void CommentValid(TStringList& invalidTags, const QString& serialNumber, TDateTime time,
                      const QString& tag);

    // Called after each pass with whether it did any work. The second idle pass in a row
    // after work gives the memory of that work back (the database's page cache and the
    // heap's free pages): without it the resident size would keep every upload's and
    // every large import's high-water mark. True when it released.
    bool AfterPass(bool worked);
    // Status line as given (no time added); the list is trimmed.
    void ShowStatus(const QString& text);

    // The failure state (read by tests; written on the main thread).
    bool ErrorShown() const { return failure_.Shown; }
    int ErrorNumber() const { return failure_.Number(); }
    int ConsecutiveFailures() const { return consecutiveFailures_; }
    QString DeadLetterFile() const;

    // A slice holds at most this many points and ends after kSliceMilliseconds.
    static constexpr int kLargestSlice = 10000;
    static constexpr int kSliceMilliseconds = 250;
    // The store error is raised at this many consecutive failed points.
    static constexpr int kFailuresBeforeError = 3;
    // A point that failed this often, each time while other points were stored, goes
    // to the dead-letter file.
    static constexpr int kMostFailedAttempts = 10;
    // A batch of more points than this gives way to the others once per minute.
    static constexpr int kLargeBatch = 1000;

protected:
    void Execute() override;

private:
    struct TOutcome {
        std::unique_ptr<TPointRecord> Record;
        bool Stored = false;
        bool OwnFailure = false;  // the point itself failed, not only its slice's commit
        QString Error;
    };
    struct TFailureCount {
        int Count = 0;
        quint64 StoredMark = 0;  // storedTotal_ at the last counted failure
    };

    void SendHeartbeat();
    void SyncLimitChange(const TFlaggedLimitTag& tag);
    void ReportStoreError();
    void ReportStoreSolved();
    // Looks after the first batch: a new one flushes the caches; a large one that held
    // the head for a minute goes to the end. True when there is a batch to store from.
    bool PrepareFirstBatch(bool& dropped);
    void StoreSlice();
    // Stores one point inside the slice's transaction; true when it counts as stored.
    // `now`: the slice's start, the time the station is noted as handled.
    bool StorePoint(const TPointRecord& record, TDateTime now);
    TSourceRecord& SourceOf(const QString& serialNumber);
    // After the slice: error state, dead letters, failed points back to their batch.
    void FinishSlice(std::vector<TOutcome>& outcomes, quint64 storedBefore);
    bool GiveUpOn(TOutcome& outcome, quint64 storedBefore);

    TStoreThreadSetup setup_;
    std::unique_ptr<TVardelDatabase> connection_;
    MESSENGERHEARTBEATHANDLE* heartbeat_ = nullptr;

    // Serial number (upper-cased) → the station's record.
    std::map<QString, TSourceRecord> sources_;
    // The invalid-tag lists as they were before the running slice, to undo a rollback.
    std::map<QString, TStringList> sliceSources_;

    TRaiseOnceError failure_;
    QString errorText_;
    int consecutiveFailures_ = 0;

    quint64 headBatch_ = 0;
    int headBatchPoints_ = 0;  // the size the head batch had when it came to the head
    QElapsedTimer headSince_;
    QElapsedTimer sinceReload_;
    QElapsedTimer sinceSync_;
    int sliceLimit_ = kLargestSlice;
    quint64 storedTotal_ = 0;
    QHash<const TPointRecord*, TFailureCount> failures_;
    bool memoryInUse_ = false;  // work was done since the last release
    int idlePasses_ = 0;
    // Tags whose limits cannot be sent, already reported.
    QSet<int> unconvertibleReported_;
};

// The collector's store thread, made from its settings and shared tables.
std::unique_ptr<TWorkerThread> CreateStoreThread(TCollectorCore& core);
