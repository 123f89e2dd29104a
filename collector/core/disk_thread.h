#pragma once

#include <QElapsedTimer>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>

#include "collector/core/file_status.h"
#include "collector/core/import_file_names.h"
#include "collector/core/import_lines.h"
#include "collector/core/import_outcome.h"
#include "collector/core/worker_thread.h"
#include "datastore/common/date_time.h"
#include "datastore/common/string_list.h"
#include "messenger/qorvmsgr.h"

class TAutoResetEvent;
class TCollectorCore;
class TPointQueue;
class TStationTable;
class TStatusDisplay;
struct TForwardHosts;

// What the disk thread is given at its creation.
struct TDiskThreadSetup {
    MESSENGERAPIHANDLE* Messenger = nullptr;  // none: no heartbeat
    QString ImportDirectory;
    QString ArchiveDirectory;  // empty: imported files are not archived
    TPointQueue* PointQueue = nullptr;
    TStatusDisplay* StatusDisplay = nullptr;  // none in service mode
    QString Filters;                          // the `filters` setting: station-name prefixes
    int StableSeconds = 120;                  // twice `ftpinterval`
    TStationTable* StationTable = nullptr;    // root locations of the stations
    TForwardHosts* ForwardHosts = nullptr;    // which stations are forwarded
    // "jdc_store_ev" when not given.
    std::shared_ptr<TAutoResetEvent> StoreEvent;
    // The time the file statuses are kept by (tests set it); Now when not given.
    std::function<TDateTime()> Clock;
    // A large file is queued in slices of this many records while it is read, and the
    // reading waits while the queue holds more than MostQueuedRecords: memory stays flat
    // whatever the size of a file.
    size_t SliceRecords = kImportSliceRecords;
    int MostQueuedRecords = 5 * kImportSliceRecords;
};

// The one reader of the import folder. Each pass takes every file named by the import-file
// name scheme, imports a data file at first sight and a picture once it has stopped
// growing, and once a file's size has stayed the same for StableSeconds copies it to the
// forwarding folder (forwarded stations) and the archive and deletes it. A file that no
// parser accepts, or whose reading broke off, goes to the rejected folder instead of
// being deleted, with a status line and a log line. The thread throttles itself by the
// length of the point queue.
class TDiskThread : public TWorkerThread {
public:
    // Starts the thread unless `start` is false (tests run passes themselves).
    explicit TDiskThread(TDiskThreadSetup setup, bool start = true);
    ~TDiskThread() override;

    // One pass over the import folder; the first one imports the journal first.
    void RunPass();

    // The parsers: each queues the file's records (a large file in slices) and returns
    // why the file could not be read whole (empty when it was).
    QString ImportTextFile(TImportLines& lines, const QString& serialNumber, const QString& stationName);
    QString ImportCsvFile(TImportLines& lines, const QString& serialNumber, const QString& stationName);
    QString ImportGenericCsvFile(TImportLines& lines, const QString& serialNumber, const QString& stationName);
    QString ImportJsonFile(QStringList& lines, const QString& serialNumber, const QString& stationName);

    // Where rejected files are kept: a folder beside the import folder.
    static QString RejectedFolder(const QString& importDirectory);
    // Where an imported file is kept until its points are committed: a folder beside the
    // import folder, whose files are imported again at start-up after a crash.
    static QString JournalFolder(const QString& importDirectory);

    // A pass starts only below this many queued batches, and ends once the batches found
    // plus the files imported in it exceed kPassLoadLimit.
    static constexpr int kSkipPassLoad = 8;
    static constexpr int kPassLoadLimit = 31;
    // A file whose import breaks off this often is rejected rather than tried for ever.
    static constexpr int kMostFailedImports = 3;

protected:
    void Execute() override;

private:
    struct TImportEntry {
        TFileStatus Status;
        QString Rejection;      // why the file is kept instead of deleted; empty when imported
        int FailedImports = 0;  // imports that broke off with an exception
    };

    void SendHeartbeat();
    // Sends a heartbeat when the last one is more than 300 s old.
    void HeartbeatWhenDue();
    void ShowStatus(const QString& text);
    QStringList ListImportFiles() const;
    // Import files whose names are no valid UTF-8 cannot be reached through a QString:
    // once stable they are moved by their bytes to the rejected folder, with a report.
    void RejectUndecodableNames();
    void HandleFile(const QString& fileName, int& load);
    // Loads and imports the file; false when it could not be loaded or handed on, so
    // that a later pass tries again.
    bool ImportFile(const QString& path, const TImportFileName& name, TImportEntry& entry, int& load);
    // ImportFile with the batch's journal entry: made from `path` when `journalEntry` is
    // empty, else that entry, deleted when no batch was queued with it.
    bool ImportJournaled(const QString& path, const QString& journalEntry, const TImportFileName& name,
                         TImportEntry& entry, int& load);
    // Copies the finished file where it must go, then deletes it or moves it to the
    // rejected folder; true when it left the import folder.
    bool FinishFile(const QString& path, const QString& fileName, const TImportEntry& entry);
    // Hands the parser's batch to the point queue, with a journal entry of the file being
    // imported as its source file; why the file was not read whole.
    QString Queue(TImportOutcome outcome);
    // Queues one slice of the file being read the same way, then waits while the queue
    // is full; throws TImportInterrupted when the thread is asked to end meanwhile.
    void QueueSlice(TPointBatch&& slice);
    TSliceSink SliceSink();
    // A journal entry holding the file; empty when none could be made.
    QString AddJournalEntry(const QString& path) const;
    // Queues the files left in the journal by a collector that did not end in order.
    void ImportJournal();
    int RootLocationOf(const QString& serialNumber) const;
    bool IsForwardedStation(const QString& serialNumber) const;

    TDiskThreadSetup setup_;
    TStringList filters_;
    MESSENGERHEARTBEATHANDLE* heartbeat_ = nullptr;
    QElapsedTimer sinceHeartbeat_;
    // File name → its status, kept from pass to pass (used by this thread only).
    std::map<QString, TImportEntry> entries_;
    // The same for names that are no valid UTF-8, by their bytes.
    std::map<QByteArray, TFileStatus> undecodable_;
    // The file whose batch Queue takes (empty: no journal entry), and its journal entry
    // once there is one.
    QString importing_;
    QString journalEntry_;
    bool journalQueued_ = false;  // a batch went to the queue with journalEntry_
    bool journalHeld_ = false;    // the queue holds journalEntry_ for slices to come
    bool journalImported_ = false;
};

// The collector's disk thread, made from its settings and shared tables.
std::unique_ptr<TWorkerThread> CreateDiskThread(TCollectorCore& core);
