/*
 * Keeps batches of records in order under one mutex and decides when the file behind a batch may
 * be deleted. Records are taken from the front batch, and an emptied batch stays there until the
 * next FirstBatch or TakeFirst, a call that counts as word that the taken records are settled.
 * Reader and consumer may finish with a file in either order, so both ReleaseSource and the
 * dropping of batches ask SourceDone. Files are deleted after the lock is released, so that slow
 * disk work does not block the other threads.
 */
#include "collector/core/point_queue.h"

#include <QFile>
#include <QMutexLocker>

void TPointQueue::Add(TPointBatch batch, const QString& sourceFile) {
    if (batch.empty()) {
        return;
    }
    QMutexLocker lock(&mutex_);
    // The first id is 1, which leaves 0 free to mean an empty queue in THeadBatch.
    batches_.push_back({std::move(batch), sourceFile, ++lastId_});
}

void TPointQueue::HoldSource(const QString& sourceFile) {
    QMutexLocker lock(&mutex_);
    // Holds are counted, so a file held twice needs two releases.
    ++holds_[sourceFile];
}

void TPointQueue::ReleaseSource(const QString& sourceFile, bool whole) {
    bool done = false;
    {
        QMutexLocker lock(&mutex_);
        auto hold = holds_.find(sourceFile);
        // A release without a matching hold does nothing, not even when it reports a partial read.
        if (hold == holds_.end()) {
            return;
        }
        if (--hold->second == 0) {
            holds_.erase(hold);
        }
        if (!whole) {
            // Nothing takes a name out of this set again, so one partial read keeps the file for
            // as long as this queue lives.
            partlyRead_.insert(sourceFile);
        }
        // All slices may have been stored while the reader still held the file. This release is
        // then the last event, and no later drop would delete the file.
        done = SourceDone(sourceFile);
    }
    if (done) {
        QFile::remove(sourceFile);
    }
}

bool TPointQueue::SourceDone(const QString& sourceFile) const {
    if (holds_.count(sourceFile) || partlyRead_.count(sourceFile)) {
        return false;
    }
    for (const QueuedBatch& batch : batches_) {
        if (batch.sourceFile == sourceFile) {
            return false;
        }
    }
    return true;
}

int TPointQueue::BatchCount() const {
    QMutexLocker lock(&mutex_);
    return static_cast<int>(batches_.size());
}

// Records that are out with the store thread are not counted.
int TPointQueue::RecordCount() const {
    QMutexLocker lock(&mutex_);
    size_t count = 0;
    for (const QueuedBatch& batch : batches_) {
        count += batch.records.size();
    }
    return static_cast<int>(count);
}

std::unique_ptr<TPointRecord> TPointQueue::TakeFirst() {
    QStringList finished;
    std::unique_ptr<TPointRecord> record;
    {
        QMutexLocker lock(&mutex_);
        ReturnHeadRecords();
        DropWorkedOffBatches(finished);
        // The drop above has removed the emptied batches at the head, so a front batch has at
        // least one record.
        if (!batches_.empty()) {
            record = std::move(batches_.front().records.front());
            batches_.front().records.pop_front();
            // From here until the next call the record exists only with the caller and in the
            // source file; the flag makes TakeAll keep that file.
            batches_.front().recordsOut = true;
        }
    }
    for (const QString& file : finished) {
        QFile::remove(file);
    }
    return record;
}

void TPointQueue::PutBack(std::unique_ptr<TPointRecord> record) {
    if (!record) {
        return;
    }
    QMutexLocker lock(&mutex_);
    // TakeAll may have emptied the queue while the record was out. It then gets a new batch, which
    // has no source file.
    if (batches_.empty()) {
        batches_.push_back({TPointBatch(), QString(), ++lastId_});
    }
    batches_.front().records.push_back(std::move(record));
}

void TPointQueue::SettleTakenRecords() {
    QMutexLocker lock(&mutex_);
    // All batches are cleared, not just the head, because MoveFirstBatchToEnd carries a set flag
    // away from the front.
    for (QueuedBatch& batch : batches_) {
        batch.recordsOut = false;
    }
}

void TPointQueue::ReturnHeadRecords() {
    if (!batches_.empty()) {
        batches_.front().recordsOut = false;
    }
}

int TPointQueue::DropWorkedOffBatches(QStringList& finished) {
    int dropped = 0;
    QStringList droppedSources;
    // Only the head is looked at; an emptied batch further back waits until it has come to the
    // front.
    while (!batches_.empty() && batches_.front().records.empty()) {
        if (!batches_.front().sourceFile.isEmpty()) {
            droppedSources << batches_.front().sourceFile;
        }
        batches_.pop_front();
        ++dropped;
    }
    droppedSources.removeDuplicates();
    // This check has to follow the removal above, since a batch still in the queue would count as
    // needing its own file. Slices of one file give the same name several times, hence the
    // duplicates are dropped first.
    for (const QString& file : droppedSources) {
        if (SourceDone(file)) {
            finished << file;
        }
    }
    return dropped;
}

TPointQueue::THeadBatch TPointQueue::FirstBatch(int* dropped) {
    QStringList finished;
    THeadBatch head;
    {
        QMutexLocker lock(&mutex_);
        ReturnHeadRecords();
        const int count = DropWorkedOffBatches(finished);
        if (dropped) {
            *dropped = count;
        }
        if (!batches_.empty()) {
            head.Id = batches_.front().id;
            head.Size = static_cast<int>(batches_.front().records.size());
        }
    }
    for (const QString& file : finished) {
        QFile::remove(file);
    }
    return head;
}

std::unique_ptr<TPointRecord> TPointQueue::TakeFromFirstBatch() {
    QMutexLocker lock(&mutex_);
    // An emptied batch is left in place, because its records may not be committed yet; FirstBatch
    // removes it later.
    if (batches_.empty() || batches_.front().records.empty()) {
        return nullptr;
    }
    std::unique_ptr<TPointRecord> record = std::move(batches_.front().records.front());
    batches_.front().records.pop_front();
    batches_.front().recordsOut = true;
    return record;
}

void TPointQueue::MoveFirstBatchToEnd() {
    QMutexLocker lock(&mutex_);
    if (batches_.size() > 1) {
        batches_.push_back(std::move(batches_.front()));
        batches_.pop_front();
    }
}

std::deque<TPointBatch> TPointQueue::TakeAll(QStringList* sourceFiles) {
    QMutexLocker lock(&mutex_);
    std::deque<TPointBatch> all;
    // Records still out with the store thread are in neither the queue nor the database:
    // the batch's source file keeps them until they are. So does a file still being read
    // or read only in part: the caller saves what was queued of it, not all of it.
    std::set<QString> kept;
    QStringList saved;
    for (QueuedBatch& batch : batches_) {
        if (!batch.sourceFile.isEmpty()) {
            if (batch.recordsOut || holds_.count(batch.sourceFile) || partlyRead_.count(batch.sourceFile)) {
                kept.insert(batch.sourceFile);
            } else {
                saved << batch.sourceFile;
            }
        }
        all.push_back(std::move(batch.records));
    }
    batches_.clear();
    if (sourceFiles) {
        saved.removeDuplicates();
        for (const QString& file : saved) {
            // Slices of one file can end up on both sides. One slice with records still out is
            // enough to keep the file, even when the other slices were handed over whole.
            if (!kept.count(file)) {
                sourceFiles->append(file);
            }
        }
    }
    return all;
}
