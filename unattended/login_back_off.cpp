/*
 * Keeps a failure record per key and measures holds in milliseconds since the object was built.
 * HeldBack reads a record; Note updates or removes it. MakeRoom runs inside Note's lock, so it
 * must not lock the non-recursive mutex itself.
 */
#include "unattended/login_back_off.h"

#include <QMutexLocker>
#include <algorithm>

bool TLoginBackOff::HeldBack(const QString& address) const {
    QMutexLocker lock(&mutex_);
    const auto found = records_.constFind(address);
    return found != records_.constEnd() && found->HeldUntil > clock_.elapsed();
}

void TLoginBackOff::Note(const QString& address, bool accepted) {
    QMutexLocker lock(&mutex_);
    if (accepted) {
        records_.remove(address);
        return;
    }
    if (!records_.contains(address) && records_.size() >= kMostAddresses) {
        MakeRoom();
    }
    TRecord& record = records_[address];
    const qint64 now = clock_.elapsed();
    record.LastFailure = now;
    if (++record.Failures < kFreeFailures) {
        return;
    }
    // With the default times the fifth failure holds for 1000 ms, the sixth for 2000, and the
    // fourteenth's 512000 is cut to 300000. The limit of 30 keeps the shift within 64 bits.
    const int doublings = std::min(record.Failures - kFreeFailures, 30);
    record.HeldUntil = now + std::min(longestHoldMs_, firstHoldMs_ << doublings);
}

void TLoginBackOff::SetHoldTimes(qint64 firstMs, qint64 longestMs) {
    QMutexLocker lock(&mutex_);
    firstHoldMs_ = firstMs;
    longestHoldMs_ = longestMs;
}

void TLoginBackOff::MakeRoom() {
    const qint64 now = clock_.elapsed();
    for (auto it = records_.begin(); it != records_.end();) {
        it = it->HeldUntil <= now ? records_.erase(it) : std::next(it);
    }
    if (records_.size() < kMostAddresses) {
        return;
    }
    auto oldest = std::min_element(records_.begin(), records_.end(), [](const TRecord& a, const TRecord& b) {
        return a.LastFailure < b.LastFailure;
    });
    records_.erase(oldest);
}
