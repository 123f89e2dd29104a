#pragma once

#include <array>
#include <functional>
#include <memory>

#include "reportscheduler/report_thread.h"

// Which delivery thread serves a host type (REPORTHOSTS.HOSTTYPE 0 to 8): one maker
// per type. A type without a maker, or outside 0 to 8, gets no thread.
class TReportThreadFactory {
public:
    static constexpr int kHostTypes = 9;
    using Maker = std::function<std::unique_ptr<TReportThread>(const TReportThreadSetup& setup)>;

    void Register(int hostType, Maker maker);
    bool Serves(int hostType) const;
    // A started thread for setup.HostType; null when no kind serves it.
    std::unique_ptr<TReportThread> Make(const TReportThreadSetup& setup) const;

    // Every delivery kind of the program.
    static TReportThreadFactory Delivery();

private:
    std::array<Maker, kHostTypes> makers_;
};
