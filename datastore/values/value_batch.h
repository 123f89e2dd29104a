#pragma once

class TVardelDatabase;

// Stores many values in one transaction, as the data collector's store thread does:
//
//   TValueBatch batch(database);
//   for (...) StoreTagValue(database, tagId, time, value, false, 1);
//   if (!batch.Commit()) { /* nothing of the batch is stored; LastError says why */ }
//
// On PostgreSQL the history and recent rows of the batch are written in bulk when it
// commits; the data store's own readers of them (calculated tags, the purge) write
// them first. A failure to write them therefore shows at Commit, which rolls the whole
// batch back; once that happened inside the batch, further stores of it fail at once.
// Code outside the data store that reads MEASUREMENTS or RECENTVALUES within a batch
// calls Flush first. A batch that is not committed rolls back when it goes; a batch
// begun inside another is a savepoint of it.
class TValueBatch {
public:
    // Begins the transaction; when that fails, Active() is false and LastError says why.
    explicit TValueBatch(TVardelDatabase* database);
    ~TValueBatch();
    TValueBatch(const TValueBatch&) = delete;
    TValueBatch& operator=(const TValueBatch&) = delete;

    bool Active() const { return active_; }
    // Writes the rows that wait; false (LastError) when that failed.
    bool Flush();
    // Writes what waits and commits. False when that failed: the batch is rolled back,
    // LastError says why, and the failure counts like a failed StoreTagValue.
    bool Commit();
    void Rollback();

private:
    TVardelDatabase* database_;
    bool active_ = false;
};
