#pragma once

#include <QString>
#include <chrono>
#include <condition_variable>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class TVardelDatabase;
class TIdVardelContext;

// One slot of the pool: lent to one request at a time, optionally kept for one user.
class TDatabasePoolItem {
public:
    explicit TDatabasePoolItem(const QString& reservedFor) : ReservedFor(reservedFor) {}
    bool InUse = false;
    QString ReservedFor;  // empty: anybody may borrow it
};

// The fixed pool of database slots the requests borrow: slot 0 is the program's own
// connection and never lent, then one slot reserved per user name, then eight for
// anybody. A browser session holds at most four slots at once; a request that gets none
// within the wait limit (30 s) is turned away.
//
// Requests that find no slot wait in a queue and are served first come, first served:
// a freed slot goes straight to the oldest waiter that may take it (one whose session
// holds fewer than four and, for a reserved slot, whose user it is kept for).
//
// A QtSql connection belongs to the thread that opened it, so a slot counts the right
// to use the database while each request thread works on a connection of its own, made
// on its first loan and kept open for the thread's later requests. There may be as many
// of them as request threads, so each keeps a small page cache.
class TDatabasePool {
public:
    static constexpr int kUnreservedSlots = 8;
    static constexpr int kSlotsPerSession = 4;
    // Pictures and reports under way at once (see TStoredQueryGate): in all, leaving
    // unreserved slots for everything else, and per user.
    static constexpr int kStoredQueryRequests = kUnreservedSlots - 3;
    static constexpr int kStoredQueryRequestsPerUser = 2;

    // An empty connection string: the registry's connection settings.
    explicit TDatabasePool(const QString& connectionString = QString());
    ~TDatabasePool();
    TDatabasePool(const TDatabasePool&) = delete;
    TDatabasePool& operator=(const TDatabasePool&) = delete;

    // Slot 0, then one reserved slot per USERNAME of USERS read through `database`
    // (a failure keeps the slots added so far), then the unreserved slots.
    void BuildPool(TVardelDatabase* database);
    void AddSlot(const QString& reservedFor);
    int SlotCount() const;
    QString ReservedFor(int slot) const;
    bool InUse(int slot) const;

    // True when the context holds a slot (at once when it already holds one).
    bool AcquireDatabase(TIdVardelContext& context);
    // Gives the slot back; safe without one.
    void ReleaseDatabase(TIdVardelContext& context);

    void SetWaitLimit(std::chrono::milliseconds limit) { waitLimit_ = limit; }
    std::chrono::milliseconds WaitLimit() const { return waitLimit_; }
    // Requests waiting for a slot now.
    int WaitingCount() const;
    // The connection of the calling thread (made, not opened, on first use).
    TVardelDatabase* ThreadConnection();
    // Closes and frees every thread's connection (the threads have ended).
    void FreeConnections();

    // Page cache of a web connection (SQLite), KiB.
    static constexpr int kConnectionCacheKiB = 2048;

private:
    struct TWaiter;
    // A free slot the waiter may take, or 0. Under mutex_.
    int FreeSlotFor(const TWaiter& waiter) const;
    // Gives free slots to the waiters in their order. Under mutex_.
    void ServeWaiters();
    // Lends the slot to the waiter. Under mutex_.
    void Lend(int slot, TWaiter& waiter);
    TVardelDatabase* OpenThreadConnection();

    mutable std::mutex mutex_;
    std::vector<TDatabasePoolItem> slots_;
    std::list<TWaiter*> waiters_;
    std::map<const void*, int> heldBySession_;
    std::chrono::milliseconds waitLimit_{30000};
    QString connectionString_;
    std::mutex connectionsMutex_;
    std::map<std::thread::id, std::unique_ptr<TVardelDatabase>> connections_;
};
