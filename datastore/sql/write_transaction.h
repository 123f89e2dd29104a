#pragma once

#include <QString>

class TVardelDatabase;

// A read-then-write of one row that no other program may interleave with: a
// transaction (a savepoint inside the caller's) that holds the write lock of the
// database file on SQLite (BEGIN IMMEDIATE) and, on PostgreSQL, the advisory lock
// (`lockSpace`, `lockKey`) when `lockSpace` is not 0, and the rows its SELECT ... FOR
// UPDATE reads. Rolled back unless Commit was called.
//
//   TWriteTransaction transaction(database, kTagCommentLocks, tagId);
//   query->SetSQL("SELECT ... WHERE TAGID=:tagID" + transaction.ForUpdate());
//   ... update or insert ...
//   transaction.Commit();
class TWriteTransaction {
public:
    // Throws EDatabaseError when the transaction or the lock cannot be had.
    TWriteTransaction(TVardelDatabase* database, int lockSpace = 0, int lockKey = 0);
    ~TWriteTransaction();
    TWriteTransaction(const TWriteTransaction&) = delete;
    TWriteTransaction& operator=(const TWriteTransaction&) = delete;

    // " FOR UPDATE" on PostgreSQL, empty elsewhere: appended to the SELECT that reads
    // the row to be changed.
    QString ForUpdate() const;
    // Throws EDatabaseError.
    void Commit();

private:
    TVardelDatabase* database_;
    bool open_ = false;
};

// The first keys of the advisory locks, one per kind of write (any constant that no
// other lock of the system uses).
inline constexpr int kTagCommentLocks = 0x51560002;
inline constexpr int kOriginalValueLocks = 0x51560003;
