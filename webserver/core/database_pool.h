#pragma once

#include <QString>
#include <chrono>
#include <condition_variable>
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
// A QtSql connection belongs to the thread that opened it, so a slot counts the right
// to use the database while each request thread works on a connection of its own, made
// on its first loan and kept open for the thread's later requests.
class TDatabasePool {
public:
    static constexpr int kUnreservedSlots = 8;
    static constexpr int kSlotsPerSession = 4;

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
    // The connection of the calling thread (made, not opened, on first use).
    TVardelDatabase* ThreadConnection();
    // Closes and frees every thread's connection (the threads have ended).
    void FreeConnections();

private:
    mutable std::mutex mutex_;
    std::condition_variable released_;
    std::vector<TDatabasePoolItem> slots_;
    std::chrono::milliseconds waitLimit_{30000};
    QString connectionString_;
    std::mutex connectionsMutex_;
    std::map<std::thread::id, std::unique_ptr<TVardelDatabase>> connections_;
};
