/*
 * Requests borrow numbered slots, which limit how many use the database at once; a slot is only a
 * permission, while the connection itself belongs to the calling thread. AcquireDatabase queues
 * the request, ServeWaiters grants slots in order of arrival, and ReleaseDatabase gives one back
 * and serves the queue again. mutex_ guards slots, queue and counts per session, connectionsMutex_
 * the connections. A session's own mutex is let go before mutex_ is taken, so the two are never
 * nested here.
 */
#include "webserver/core/database_pool.h"

#include "datastore/sql/connection.h"
#include "datastore/sql/dialect.h"
#include "datastore/sql/query.h"
#include "webserver/core/request_context.h"

TDatabasePool::TDatabasePool(const QString& connectionString) : connectionString_(connectionString) {}

TDatabasePool::~TDatabasePool() { FreeConnections(); }

void TDatabasePool::AddSlot(const QString& reservedFor) {
    std::lock_guard<std::mutex> lock(mutex_);
    slots_.emplace_back(reservedFor);
}

// Slot 0 is added first and never lent, because 0 means "none". With two users, slots 1 and 2 are
// reserved and the unreserved ones start at 3. If the query fails, the users read so far keep
// their slots and the unreserved ones are still added.
void TDatabasePool::BuildPool(TVardelDatabase* database) {
    if (SlotCount() == 0) AddSlot(QString());
    TADOQuery* query = nullptr;
    try {
        query = NewQuery(database, true);
        query->SetSQL(QStringLiteral("SELECT USERNAME FROM USERS"));
        query->Open();
        for (; !query->Eof(); query->Next()) AddSlot(query->FieldByName(QStringLiteral("USERNAME"))->AsString());
    } catch (...) {
    }
    FreeQuery(database, query);
    for (int i = 0; i < kUnreservedSlots; ++i) AddSlot(QString());
}

int TDatabasePool::SlotCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(slots_.size());
}

QString TDatabasePool::ReservedFor(int slot) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return slot >= 0 && slot < static_cast<int>(slots_.size()) ? slots_[slot].ReservedFor : QString();
}

bool TDatabasePool::InUse(int slot) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return slot >= 0 && slot < static_cast<int>(slots_.size()) && slots_[slot].InUse;
}

int TDatabasePool::WaitingCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(waiters_.size());
}

// The lock covers only the map. The object stays valid after it until FreeConnections, which must
// therefore not run while a thread still uses its connection.
TVardelDatabase* TDatabasePool::ThreadConnection() {
    std::lock_guard<std::mutex> lock(connectionsMutex_);
    auto& connection = connections_[std::this_thread::get_id()];
    if (!connection) {
        connection = std::make_unique<TVardelDatabase>();
        if (!connectionString_.isEmpty()) connection->SetConnectionString(connectionString_);
    }
    return connection.get();
}

void TDatabasePool::FreeConnections() {
    std::lock_guard<std::mutex> lock(connectionsMutex_);
    connections_.clear();
}

// A request waiting for a slot: what decides which slots it may take, read once from
// its session when it starts to wait, and the slot it was given.
struct TDatabasePool::TWaiter {
    const void* Session = nullptr;
    QString LoggedInUser;
    int Granted = 0;
    // One per waiter, so that a grant wakes exactly the request that received the slot.
    std::condition_variable Wake;
};

// Needs mutex_ held. The lowest free index wins, and BuildPool puts reserved slots first, so a
// logged-in user takes the own slot before a shared one: with users A and B in slots 1 and 2, B
// gets 2 and a guest 3.
int TDatabasePool::FreeSlotFor(const TWaiter& waiter) const {
    const auto held = heldBySession_.find(waiter.Session);
    if (held != heldBySession_.end() && held->second >= kSlotsPerSession) return 0;
    for (int i = 1; i < static_cast<int>(slots_.size()); ++i) {
        const TDatabasePoolItem& item = slots_[i];
        // A reserved slot goes to its user's logged-in session only, never to a request
        // that merely names the user.
        if (!item.InUse && (item.ReservedFor.isEmpty() ||
                            (!waiter.LoggedInUser.isEmpty() &&
                             item.ReservedFor.compare(waiter.LoggedInUser, Qt::CaseInsensitive) == 0))) {
            return i;
        }
    }
    return 0;
}

void TDatabasePool::Lend(int slot, TWaiter& waiter) {
    slots_[slot].InUse = true;
    ++heldBySession_[waiter.Session];
    waiter.Granted = slot;
}

// Needs mutex_ held. A waiter that no free slot suits is passed over and keeps its place, so a
// request waiting at its session's limit does not block those behind it.
void TDatabasePool::ServeWaiters() {
    for (auto it = waiters_.begin(); it != waiters_.end();) {
        TWaiter& waiter = **it;
        const int slot = FreeSlotFor(waiter);
        if (!slot) {
            ++it;
            continue;
        }
        Lend(slot, waiter);
        it = waiters_.erase(it);
        waiter.Wake.notify_one();
    }
}

TVardelDatabase* TDatabasePool::OpenThreadConnection() {
    TVardelDatabase* connection = ThreadConnection();
    if (connection->Connected()) return connection;
    // A connection that cannot be opened is lent all the same: the page's queries fail
    // and the page answers with its own error.
    if (connection->OpenDatabase() && connection->Dialect == kDialectSQLite) {
        // The setting lasts as long as the connection, so it is made only on opening. SQLite reads
        // a negative cache_size as KiB; a failure here leaves the connection usable.
        try {
            connection->Execute(QStringLiteral("PRAGMA cache_size=-%1").arg(kConnectionCacheKiB));
        } catch (...) {
        }
    }
    return connection;
}

bool TDatabasePool::AcquireDatabase(TIdVardelContext& context) {
    // A context holds one slot at most, so a repeated call needs no second release.
    if (context.PoolSlot > 0) return true;
    context.Database = nullptr;
    TVardelSessionSave* save = context.SessionSave.get();
    TWaiter waiter;
    waiter.Session = save->HttpSession().get();
    {
        std::lock_guard<std::recursive_mutex> sessionLock(save->HttpSession()->Mutex);
        TVardelSession* session = save->HttpSession()->Content.get();
        // A request without a session's content never gets a slot.
        if (!session) return false;
        waiter.LoggedInUser = session->UserId > 0 ? session->UserName : QString();
    }
    {
        std::unique_lock<std::mutex> lock(mutex_);
        // Nobody overtakes the queue: a slot is taken at once only when no earlier
        // request waits for it.
        waiters_.push_back(&waiter);
        ServeWaiters();
        if (!waiter.Granted) {
            const auto deadline = std::chrono::steady_clock::now() + waitLimit_;
            waiter.Wake.wait_until(lock, deadline, [&waiter] { return waiter.Granted != 0; });
            if (!waiter.Granted) {
                // The waiter lives on this stack, so it must leave the list before the return. The
                // lock is held again after the wait, so no grant can slip in between.
                waiters_.remove(&waiter);
                return false;
            }
        }
    }
    {
        std::lock_guard<std::recursive_mutex> sessionLock(save->HttpSession()->Mutex);
        if (TVardelSession* session = save->HttpSession()->Content.get()) ++session->SlotsHeld;
    }
    // Recorded before the connection is opened, so that ReleaseDatabase can return the slot even
    // if opening throws.
    context.PoolSlot = waiter.Granted;
    context.Database = OpenThreadConnection();
    return true;
}

void TDatabasePool::ReleaseDatabase(TIdVardelContext& context) {
    if (context.PoolSlot > 0 && context.SessionSave) {
        {
            std::lock_guard<std::recursive_mutex> sessionLock(context.SessionSave->HttpSession()->Mutex);
            if (TVardelSession* session = context.SessionSave->HttpSession()->Content.get()) {
                if (session->SlotsHeld > 0) --session->SlotsHeld;
            }
        }
        std::lock_guard<std::mutex> lock(mutex_);
        if (context.PoolSlot < static_cast<int>(slots_.size())) slots_[context.PoolSlot].InUse = false;
        const auto held = heldBySession_.find(context.SessionSave->HttpSession().get());
        // Dropped at zero, so that a later session at the same address does not inherit a count.
        if (held != heldBySession_.end() && --held->second <= 0) heldBySession_.erase(held);
        // Either the freed slot or the session's lowered count may let a waiter go on.
        ServeWaiters();
    }
    context.PoolSlot = 0;
    context.Database = nullptr;
}
