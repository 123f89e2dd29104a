#pragma once

#include <QMutex>
#include <QString>
#include <QStringList>
#include <deque>
#include <map>
#include <set>
#include <memory>

#include "collector/core/point_record.h"

// The records of one imported file, message or reload, in the order they were made.
using TPointBatch = std::deque<std::unique_ptr<TPointRecord>>;

// The collector's queue of point batches (one lock). Producers build a batch privately
// and add it whole, so the store thread never sees part of a file; from then on the
// queue owns it. The store thread is the only consumer.
class TPointQueue {
public:
    // Adds the batch at the end in one locked operation; an empty batch adds nothing.
    // `sourceFile`, when given, still holds the batch's points on disk: it is deleted
    // once the batch has been worked off (see TakeFirst) or saved (see TakeAll), so the
    // points are neither lost in a crash nor read twice.
    void Add(TPointBatch batch, const QString& sourceFile = QString());

    // A file read in slices gives several batches with one source file: the file is
    // deleted only once no queued batch names it and its reader has let it go. Hold
    // before the first slice is added; Release when the file has been read, `whole`
    // false when the reading stopped early: the source file then stays (read again at
    // the next start) even once every slice queued from it is stored.
    void HoldSource(const QString& sourceFile);
    void ReleaseSource(const QString& sourceFile, bool whole);

    // Batches in the queue: what the disk thread watches to throttle itself.
    int BatchCount() const;
    int RecordCount() const;

    // The store thread's side: the first record of the first batch (null when the queue
    // is empty). A batch whose last record was taken is removed at the next call, when
    // that record has been dealt with, and only then is its source file deleted.
    std::unique_ptr<TPointRecord> TakeFirst();
    // Puts a record whose storing failed back at the end of the batch it was taken from
    // (the first batch, as only the store thread takes records out).
    void PutBack(std::unique_ptr<TPointRecord> record);

    // The store thread's side when it stores in slices, one transaction each. A record
    // taken with TakeFromFirstBatch stays the batch's until the slice is committed: the
    // batch, even when emptied, is removed (and its source file deleted) only by the
    // next FirstBatch or TakeFirst, which the store thread calls after the commit.
    struct THeadBatch {
        quint64 Id = 0;  // tells batches apart; 0 when the queue is empty
        int Size = 0;    // records left in it
    };
    // Removes the worked-off batches at the head and describes the first batch;
    // `dropped` counts the batches removed.
    THeadBatch FirstBatch(int* dropped = nullptr);
    // The next record of the first batch; null when that batch has none left (never a
    // record of the next batch).
    std::unique_ptr<TPointRecord> TakeFromFirstBatch();
    // Moves the first batch to the end of the queue, so that the others go first.
    void MoveFirstBatchToEnd();

    // The store thread has ended: nothing it took is out any longer.
    void SettleTakenRecords();

    // Everything queued, in queue and batch order; the queue is empty afterwards. The
    // source files of the batches go to `sourceFiles`: the caller deletes them once it
    // has saved the records. A batch whose records are out with the store thread (taken
    // and not yet settled by the next FirstBatch or TakeFirst) keeps its source file, so
    // a shutdown that cannot wait for a stuck store loses none of them.
    std::deque<TPointBatch> TakeAll(QStringList* sourceFiles = nullptr);

private:
    struct QueuedBatch {
        TPointBatch records;
        QString sourceFile;
        quint64 id = 0;
        bool recordsOut = false;  // records taken from it are not settled yet
    };
    // The store thread is back for more: what it took from the head batch is settled.
    void ReturnHeadRecords();

    // Removes the emptied batches at the head; their source files that nothing else
    // needs go to `finished`.
    int DropWorkedOffBatches(QStringList& finished);
    // No batch names the file, no reader holds it, and it was read whole.
    bool SourceDone(const QString& sourceFile) const;

    mutable QMutex mutex_;
    quint64 lastId_ = 0;
    std::deque<QueuedBatch> batches_;
    std::map<QString, int> holds_;
    std::set<QString> partlyRead_;
};
