/*
 * Grants counted slots under one mutex; a slot is a shared_ptr whose deleter calls Release, so
 * copies share one count.
 */
#include "webserver/core/address_caps.h"

std::shared_ptr<void> TAddressCaps::Take(const QString& address) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (total_ >= inAll_ || counts_.value(address) >= perAddress_) return nullptr;
    ++total_;
    ++counts_[address];
    return std::shared_ptr<void>(static_cast<void*>(this), [this, address](void*) { Release(address); });
}

int TAddressCaps::Count(const QString& address) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return address.isEmpty() ? total_ : counts_.value(address);
}

bool TAddressCaps::Full() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return total_ >= inAll_;
}

void TAddressCaps::Release(const QString& address) {
    std::lock_guard<std::mutex> lock(mutex_);
    --total_;
    // An address without slots leaves the table, so counts_ does not grow with past clients.
    if (--counts_[address] <= 0) counts_.remove(address);
}
