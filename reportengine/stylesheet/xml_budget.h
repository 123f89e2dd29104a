#pragma once

#include <QString>
#include <QtGlobal>
#include <cstddef>

struct _xsltTransformContext;

// What one report stylesheet may take: the memory and time of its substitution, loading
// and transformation, and the chart pictures it may ask for. A stylesheet comes with a
// report definition, which an archive from anywhere can bring along.
struct TXmlBudgetLimits {
    qint64 MemoryBytes = 256 * 1024 * 1024;
    qint64 TimeMs = 60 * 1000;
    int ChartPictures = 100;      // "img" elements with a chart picture
    int ChartPictureSide = 4000;  // pixels per side of one picture
};

// The machine registry's values under the program's root key, read once per process:
// StylesheetMemoryLimitMiB (256), StylesheetTimeLimitSeconds (60), ReportChartPictureLimit
// (100) and ReportChartPictureMaxSize (4000). A missing value, or one below 1, keeps
// the default.
TXmlBudgetLimits XmlBudgetLimits();
// The registry's values as they are now.
TXmlBudgetLimits ReadXmlBudgetLimits();
// Replaces the limits for the rest of the process (or until the next call).
void SetXmlBudgetLimits(const TXmlBudgetLimits& limits);

// The budget of one unit of stylesheet work on this thread, from construction to
// destruction: every block libxml2 and libxslt allocate on this thread meanwhile is
// counted, a block beyond the memory limit is refused, and the watched transformation
// is stopped once either limit is exceeded. Nested budgets count in the innermost.
//
//   TXmlBudget budget;
//   budget.Watch(context);
//   output = xsltApplyStylesheetUser(...);
//   if (budget.Exceeded()) error = budget.ErrorText();
class TXmlBudget {
public:
    explicit TXmlBudget(const TXmlBudgetLimits& limits = XmlBudgetLimits());
    ~TXmlBudget();
    TXmlBudget(const TXmlBudget&) = delete;
    TXmlBudget& operator=(const TXmlBudget&) = delete;

    // The transformation to stop when the budget runs out; null for none.
    void Watch(_xsltTransformContext* context);
    // Counts memory that is not libxml2's (a result text); false, counting nothing and
    // marking the budget exceeded, when it does not fit.
    bool Charge(qint64 bytes);
    // Checks the time; false once the budget is exceeded.
    bool Within();
    bool Exceeded() const { return exceeded_ != TExceeded::None; }
    // Why the budget ran out, naming the setting; empty while it has not.
    QString ErrorText() const;
    const TXmlBudgetLimits& Limits() const { return limits_; }

    // The allocator's side (large_xml_blocks.cpp), on the allocating thread: whether a
    // budget is open, whether a block of `bytes` may be added, and the blocks that were
    // added or freed. Never throw.
    static bool Counting() noexcept;
    static bool MayTake(std::size_t bytes) noexcept;
    static void Took(std::size_t bytes) noexcept;
    static void Gave(std::size_t bytes) noexcept;

private:
    enum class TExceeded { None, Memory, Time };
    void Exceed(TExceeded why) noexcept;
    bool TimeIsUp() noexcept;

    TXmlBudgetLimits limits_;
    qint64 deadlineMs_;
    qint64 used_ = 0;
    unsigned checks_ = 0;
    TExceeded exceeded_ = TExceeded::None;
    _xsltTransformContext* watched_ = nullptr;
    TXmlBudget* outer_;
};
