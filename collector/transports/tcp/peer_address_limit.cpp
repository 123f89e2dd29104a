/*
 * Hands out one slot per open connection and refuses an address that has reached its limit. Take
 * raises the address's count and returns a slot whose destructor calls Release, which lowers it
 * again and drops the entry at zero. Both work on one table under one mutex, so connections may
 * end on any thread.
 */
#include "collector/transports/tcp/peer_address_limit.h"

#include <QMutexLocker>

std::shared_ptr<void> TPeerAddressLimit::Take(const QString& address, bool* firstRefusal) {
    QMutexLocker lock(&mutex_);
    TEntry& entry = entries_[address];
    if (entry.Open >= perAddress_) {
        if (firstRefusal) {
            *firstRefusal = !entry.RefusalShown;
        }
        entry.RefusalShown = true;
        return nullptr;
    }
    ++entry.Open;
    // The slot holds the limit weakly: a connection may outlive the server's tables.
    struct TSlot {
        TSlot(std::weak_ptr<TPeerAddressLimit> limit, QString address)
            : Limit(std::move(limit)), Address(std::move(address)) {}
        // Without copies the destructor, and so the decrement, runs once per slot.
        TSlot(const TSlot&) = delete;
        TSlot& operator=(const TSlot&) = delete;
        std::weak_ptr<TPeerAddressLimit> Limit;
        QString Address;
        ~TSlot() {
            if (auto limit = Limit.lock()) {
                limit->Release(Address);
            }
        }
    };
    return std::make_shared<TSlot>(weak_from_this(), address);
}

int TPeerAddressLimit::Count(const QString& address) const {
    QMutexLocker lock(&mutex_);
    const auto found = entries_.constFind(address);
    return found == entries_.constEnd() ? 0 : found->Open;
}

void TPeerAddressLimit::Release(const QString& address) {
    QMutexLocker lock(&mutex_);
    const auto found = entries_.find(address);
    if (found == entries_.end()) {
        return;
    }
    if (--found->Open <= 0) {
        entries_.erase(found);  // the table holds only addresses with open connections
    } else {
        // Room has appeared, so the next refusal is reported as a first one again.
        found->RefusalShown = false;
    }
}
