#include "webserver/core/database_pool.h"

#include "datastore/sql/connection.h"
#include "datastore/sql/query.h"
#include "webserver/core/request_context.h"

TDatabasePool::TDatabasePool(const QString& connectionString) : connectionString_(connectionString) {}

TDatabasePool::~TDatabasePool() { FreeConnections(); }

void TDatabasePool::AddSlot(const QString& reservedFor) {
    std::lock_guard<std::mutex> lock(mutex_);
    slots_.emplace_back(reservedFor);
}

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

bool TDatabasePool::AcquireDatabase(TIdVardelContext& context) {
    if (context.PoolSlot > 0) return true;
    context.Database = nullptr;
    const auto deadline = std::chrono::steady_clock::now() + waitLimit_;
    TVardelSessionSave* save = context.SessionSave.get();
    for (;;) {
        int taken = 0;
        {
            std::lock_guard<std::recursive_mutex> sessionLock(save->HttpSession()->Mutex);
            TVardelSession* session = save->HttpSession()->Content.get();
            if (session && session->SlotsHeld < kSlotsPerSession) {
                std::lock_guard<std::mutex> lock(mutex_);
                // A reserved slot goes to its user's logged-in session only, never to a
                // request that merely names the user.
                const QString loggedInUser = session->UserId > 0 ? session->UserName : QString();
                for (int i = 1; i < static_cast<int>(slots_.size()); ++i) {
                    TDatabasePoolItem& item = slots_[i];
                    if (!item.InUse && (item.ReservedFor.isEmpty() ||
                                        (!loggedInUser.isEmpty() &&
                                         item.ReservedFor.compare(loggedInUser, Qt::CaseInsensitive) == 0))) {
                        item.InUse = true;
                        taken = i;
                        break;
                    }
                }
                if (taken) ++session->SlotsHeld;
            }
        }
        if (taken) {
            context.PoolSlot = taken;
            context.Database = ThreadConnection();
            // A connection that cannot be opened is lent all the same: the page's
            // queries fail and the page answers with its own error.
            context.Database->OpenDatabase();
            return true;
        }
        std::unique_lock<std::mutex> lock(mutex_);
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return false;
        released_.wait_for(lock, std::min<std::chrono::steady_clock::duration>(std::chrono::milliseconds(100),
                                                                               deadline - now));
    }
}

void TDatabasePool::ReleaseDatabase(TIdVardelContext& context) {
    if (context.PoolSlot > 0 && context.SessionSave) {
        std::lock_guard<std::recursive_mutex> sessionLock(context.SessionSave->HttpSession()->Mutex);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (context.PoolSlot < static_cast<int>(slots_.size())) slots_[context.PoolSlot].InUse = false;
        }
        if (TVardelSession* session = context.SessionSave->HttpSession()->Content.get()) {
            if (session->SlotsHeld > 0) --session->SlotsHeld;
        }
        released_.notify_all();
    }
    context.PoolSlot = 0;
    context.Database = nullptr;
}
