/*
 * Keeps the process-wide state of stored runs: the bounds in force, the set of runs under way and
 * the flag that cancels them all. A mutex guards the set and the bounds, while the flags are
 * atomic and can be read without it. A cancel raises its flag and then interrupts the matching
 * registered runs; Refused reports the same flags to runs about to start. The handle a run belongs
 * to comes from a thread-local that TStoredRunCancelScope swaps in and out.
 */
#include "datastore/sql/stored_run_bounds.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <optional>
#include <set>

#include "datastore/common/program_names.h"
#include "datastore/sql/read_only_run.h"
#include "platform/registry.h"

namespace {

// Never destroyed: a signal's helper thread may cancel while the program ends.
struct TRunRegistry {
    std::mutex mutex;
    std::set<TReadOnlyRun*> runs;
    std::optional<TStoredRunBounds> bounds;
    std::atomic<bool> allCancelled{false};
};

TRunRegistry& Registry() {
    static auto* registry = new TRunRegistry;
    return *registry;
}

thread_local std::shared_ptr<TStoredRunCancel> tCurrentCancel;

TStoredRunBounds ReadBounds() {
    TStoredRunBounds bounds;
    try {
        qorv::platform::TRegistry registry(qorv::platform::HKEY_LOCAL_MACHINE);
        if (!RegistryRootKey.isEmpty() && registry.OpenKeyReadOnly(RegistryRootKey)) {
            const int seconds = registry.ReadInteger(QStringLiteral("StoredQueryMaxSeconds"), 0);
            const int valueKb = registry.ReadInteger(QStringLiteral("StoredQueryMaxValueKB"), 0);
            const int resultKb = registry.ReadInteger(QStringLiteral("StoredQueryMaxResultKB"), 0);
            if (seconds > 0)
                bounds.MaxSeconds = seconds;
            // Widened before multiplying: 2097152 KB times 1024 is 2^31, which no longer fits an
            // int.
            if (valueKb > 0)
                bounds.MaxValueBytes = static_cast<qint64>(valueKb) * 1024;
            if (resultKb > 0)
                bounds.MaxResultBytes = static_cast<qint64>(resultKb) * 1024;
        }
    } catch (...) {
        // Settings that cannot be read leave the defaults.
    }
    return bounds;
}

}  // namespace

TStoredRunBounds StoredRunBounds() {
    TRunRegistry& registry = Registry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    // Read under the mutex, so threads asking at the same time share one read; bounds set before
    // the first call keep the registry from being read at all.
    if (!registry.bounds)
        registry.bounds = ReadBounds();
    return *registry.bounds;
}

void SetStoredRunBounds(const TStoredRunBounds& bounds) {
    TRunRegistry& registry = Registry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    registry.bounds = bounds;
}

int StoredRunSeconds(int baseSeconds, int perDaySeconds, double days) {
    const qint64 ceiling = std::max(1, StoredRunBounds().MaxSeconds);
    // The sign and the fraction are dropped, so -2.7 counts as 2 days; NaN and infinity count as
    // 1e6 days, which keeps the later arithmetic finite.
    const double wholeDays = std::isfinite(days) ? std::min(std::fabs(std::trunc(days)), 1e6) : 1e6;
    const double asked =
        static_cast<double>(std::max(0, baseSeconds)) + wholeDays * std::max(0, perDaySeconds);
    // Clamped as a double before the cast, so a huge product cannot overflow the int. With base
    // 30, 10 per day and a ceiling of 120, 2.7 days give 50 and 12 days give 120 instead of 150.
    return static_cast<int>(std::max<qint64>(1, std::min<double>(asked, static_cast<double>(ceiling))));
}

void TStoredRunCancel::Cancel() {
    // Raised before the walk, so a run added after it finds Refused true for this handle.
    cancelled_ = true;
    TRunRegistry& registry = Registry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    // The mutex is held while interrupting, so Remove waits until the walk is over. Interrupt must
    // not call back into Add, Remove or Count, as the mutex is not recursive.
    for (TReadOnlyRun* run : registry.runs) {
        if (run->CancelHandle() == this)
            run->Interrupt();
    }
}

TStoredRunCancelScope::TStoredRunCancelScope(std::shared_ptr<TStoredRunCancel> cancel)
    : previous_(std::move(tCurrentCancel)) {
    tCurrentCancel = std::move(cancel);
}

TStoredRunCancelScope::~TStoredRunCancelScope() {
    // Scopes nest on one thread and must end there in reverse order, or a wrong handle is put
    // back.
    tCurrentCancel = std::move(previous_);
}

void CancelAllStoredRuns() {
    TRunRegistry& registry = Registry();
    registry.allCancelled = true;
    std::lock_guard<std::mutex> lock(registry.mutex);
    for (TReadOnlyRun* run : registry.runs)
        run->Interrupt();
}

bool AllStoredRunsCancelled() {
    return Registry().allCancelled.load();
}

void AllowStoredRunsAgain() {
    // Clears only the process-wide flag; a handle that was cancelled itself stays refused.
    Registry().allCancelled = false;
}

namespace stored_runs {

std::shared_ptr<TStoredRunCancel> CurrentCancel() {
    return tCurrentCancel;
}

bool Refused(const TStoredRunCancel* cancel) {
    return Registry().allCancelled.load() || (cancel && cancel->Cancelled());
}

void Add(TReadOnlyRun* run) {
    TRunRegistry& registry = Registry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    registry.runs.insert(run);
}

void Remove(TReadOnlyRun* run) {
    TRunRegistry& registry = Registry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    registry.runs.erase(run);
}

int Count() {
    TRunRegistry& registry = Registry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    return static_cast<int>(registry.runs.size());
}

}  // namespace stored_runs
