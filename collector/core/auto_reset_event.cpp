/*
 * A flag under a mutex carries a pulse to one waiter, and a table of weak pointers under its own
 * mutex shares events by name.
 */
#include "collector/core/auto_reset_event.h"

#include <QHash>
#include <chrono>

void TAutoResetEvent::Pulse() {
    {
        std::lock_guard lock(mutex_);
        set_ = true;
    }
    signal_.notify_one();
}

bool TAutoResetEvent::WaitFor(int milliseconds) {
    std::unique_lock lock(mutex_);
    const bool pulsed =
        signal_.wait_for(lock, std::chrono::milliseconds(std::max(0, milliseconds)), [this] { return set_; });
    // Cleared under the lock that saw it set, so one pulse releases one waiter; two pulses before
    // a wait count as one.
    set_ = false;
    return pulsed;
}

namespace {

std::mutex namedEventsMutex;

QHash<QString, std::weak_ptr<TAutoResetEvent>>& NamedEvents() {
    static QHash<QString, std::weak_ptr<TAutoResetEvent>> events;
    return events;
}

}  // namespace

std::shared_ptr<TAutoResetEvent> CreateNamedEvent(const QString& name) {
    std::lock_guard lock(namedEventsMutex);
    // An expired entry locks to null and is replaced below.
    auto existing = NamedEvents().value(name).lock();
    if (existing) {
        return existing;
    }
    auto created = std::make_shared<TAutoResetEvent>();
    NamedEvents().insert(name, created);
    return created;
}

std::shared_ptr<TAutoResetEvent> OpenNamedEvent(const QString& name) {
    std::lock_guard lock(namedEventsMutex);
    return NamedEvents().value(name).lock();
}
