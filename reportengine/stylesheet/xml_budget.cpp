/*
 * Keeps a running account of memory and time for stylesheet work on a thread and stops that work
 * when a limit is passed. The innermost open budget sits in a thread-local pointer, through which
 * the static functions find it: MayTake answers the allocator, Took and Gave move the count. A
 * failed check goes through Exceed, which fixes the reason and halts the watched transformation.
 * The process-wide limits come from the registry or from SetXmlBudgetLimits, under a mutex.
 */
#include "reportengine/stylesheet/xml_budget.h"

#include <libxml/xpath.h>
#include <libxslt/xsltInternals.h>

#include <chrono>
#include <mutex>
#include <optional>

#include "datastore/common/program_names.h"
#include "platform/registry.h"

namespace {

// Once a budget has run out, libxml2 and libxslt still get small blocks up to this much
// more, so that they can unwind and report rather than fail on every step back.
constexpr qint64 kUnwindingOverdraft = 8 * 1024 * 1024;
constexpr std::size_t kUnwindingBlock = 64 * 1024;
// The clock is read once per this many allocations.
constexpr unsigned kAllocationsPerClockCheck = 16;

thread_local TXmlBudget* gActiveBudget = nullptr;

std::mutex gLimitsMutex;
std::optional<TXmlBudgetLimits> gLimits;

qint64 NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

TXmlBudgetLimits ReadXmlBudgetLimits() {
    TXmlBudgetLimits limits;
    InitRegistryAndServiceNames();
    qorv::platform::TRegistry registry(qorv::platform::HKEY_LOCAL_MACHINE);
    if (!registry.OpenKeyReadOnly(RegistryRootKey)) {
        return limits;
    }
    const auto positive = [&](const char* name, qint64 fallback) -> qint64 {
        const int value = registry.ReadInteger(QString::fromLatin1(name), 0);
        return value >= 1 ? value : fallback;
    };
    // The defaults are turned into the registry's unit and back, so a missing value gives 256 MiB
    // again. The shifts work on qint64, so 4096 MiB does not overflow an int.
    limits.MemoryBytes = positive("StylesheetMemoryLimitMiB", limits.MemoryBytes >> 20) << 20;
    limits.TimeMs = positive("StylesheetTimeLimitSeconds", limits.TimeMs / 1000) * 1000;
    limits.ChartPictures = static_cast<int>(positive("ReportChartPictureLimit", limits.ChartPictures));
    limits.ChartPictureSide =
        static_cast<int>(positive("ReportChartPictureMaxSize", limits.ChartPictureSide));
    return limits;
}

// The lock is held through the registry read, so threads arriving together wait for one result.
// Limits set earlier by SetXmlBudgetLimits keep the registry from being read here.
TXmlBudgetLimits XmlBudgetLimits() {
    std::lock_guard lock(gLimitsMutex);
    if (!gLimits) {
        gLimits = ReadXmlBudgetLimits();
    }
    return *gLimits;
}

void SetXmlBudgetLimits(const TXmlBudgetLimits& limits) {
    std::lock_guard lock(gLimitsMutex);
    gLimits = limits;
}

TXmlBudget::TXmlBudget(const TXmlBudgetLimits& limits)
    : limits_(limits), deadlineMs_(NowMs() + limits.TimeMs), outer_(gActiveBudget) {
    gActiveBudget = this;
}

// Restores the budget that was open before, so nested budgets must end in reverse order, on the
// thread that opened them.
TXmlBudget::~TXmlBudget() {
    gActiveBudget = outer_;
}

// A context given after the budget ran out is stopped at once. Later overruns write to it too, so
// it must stay alive while watched or be replaced with null.
void TXmlBudget::Watch(_xsltTransformContext* context) {
    watched_ = context;
    if (Exceeded()) {
        Exceed(exceeded_);
    }
}

bool TXmlBudget::Charge(qint64 bytes) {
    if (Exceeded() || used_ + bytes > limits_.MemoryBytes) {
        Exceed(Exceeded() ? exceeded_ : TExceeded::Memory);
        return false;
    }
    used_ += bytes;
    return true;
}

bool TXmlBudget::Within() {
    if (!Exceeded() && NowMs() > deadlineMs_) {
        Exceed(TExceeded::Time);
    }
    return !Exceeded();
}

QString TXmlBudget::ErrorText() const {
    switch (exceeded_) {
        case TExceeded::Memory:
            return QStringLiteral(
                       "The report's stylesheet needs more than %1 MiB of memory (StylesheetMemoryLimitMiB)")
                .arg(limits_.MemoryBytes >> 20);
        case TExceeded::Time:
            return QStringLiteral(
                       "The report's stylesheet ran for more than %1 s (StylesheetTimeLimitSeconds)")
                .arg(limits_.TimeMs / 1000.0);
        case TExceeded::None:
            break;
    }
    return QString();
}

bool TXmlBudget::TimeIsUp() noexcept {
    if (++checks_ % kAllocationsPerClockCheck == 0 && NowMs() > deadlineMs_) {
        Exceed(TExceeded::Time);
    }
    return exceeded_ == TExceeded::Time;
}

// Stops the watched transformation at its next instruction, and its XPath evaluation at
// its next step (an expression can run long without an instruction).
void TXmlBudget::Exceed(TExceeded why) noexcept {
    // The first reason stays, but the stop below is applied again on every call.
    if (exceeded_ == TExceeded::None) {
        exceeded_ = why;
    }
    if (watched_) {
        watched_->state = XSLT_STATE_STOPPED;
        if (watched_->xpathCtxt) {
            // libxml2 reads a limit of 0 as no limit; 1 with a count of 1 leaves no operation to
            // spend.
            watched_->xpathCtxt->opLimit = 1;
            watched_->xpathCtxt->opCount = 1;
        }
    }
}

bool TXmlBudget::Counting() noexcept {
    return gActiveBudget != nullptr;
}

bool TXmlBudget::MayTake(std::size_t bytes) noexcept {
    TXmlBudget* budget = gActiveBudget;
    if (!budget) {
        return true;
    }
    budget->TimeIsUp();
    const qint64 after = budget->used_ + static_cast<qint64>(bytes);
    if (!budget->Exceeded()) {
        if (after <= budget->limits_.MemoryBytes) {
            return true;
        }
        budget->Exceed(TExceeded::Memory);
    }
    // Once a 256 MiB budget has run out, a block of up to 64 KiB still passes while the total
    // stays within 264 MiB; a larger one is refused even if it would fit.
    return bytes <= kUnwindingBlock && after <= budget->limits_.MemoryBytes + kUnwindingOverdraft;
}

void TXmlBudget::Took(std::size_t bytes) noexcept {
    if (TXmlBudget* budget = gActiveBudget) {
        budget->used_ += static_cast<qint64>(bytes);
    }
}

void TXmlBudget::Gave(std::size_t bytes) noexcept {
    if (TXmlBudget* budget = gActiveBudget) {
        budget->used_ -= static_cast<qint64>(bytes);
    }
}
