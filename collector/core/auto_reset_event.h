#pragma once

#include <QString>
#include <condition_variable>
#include <memory>
#include <mutex>

// An auto-reset event shared by the collector's threads: a pulse releases one waiting
// thread. A pulse that finds no waiter stays set until the next wait takes it, so a
// thread that is just about to wait when the stop code pulses does not sleep through
// its stop.
class TAutoResetEvent {
public:
    void Pulse();
    // True when the event was pulsed, false when the time ran out.
    bool WaitFor(int milliseconds);

private:
    std::mutex mutex_;
    std::condition_variable signal_;
    bool set_ = false;
};

// The collector's two events, by name, as the threads open them.
inline constexpr const char* kStoreEventName = "jdc_store_ev";
inline constexpr const char* kCollectEventName = "jdc_coll_ev";

// A process-wide table of named events: the main form creates them, the threads open
// them; an event lives while anyone holds it.
std::shared_ptr<TAutoResetEvent> CreateNamedEvent(const QString& name);
// Null when no event of that name exists.
std::shared_ptr<TAutoResetEvent> OpenNamedEvent(const QString& name);
