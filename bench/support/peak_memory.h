#pragma once

// This process's resident size and the kernel's record of its peak, which catches
// peaks too short for a sampling thread to see. Header-only.

#include <fstream>
#include <string>

namespace bench {

// A "VmHWM:" or "VmRSS:" figure of this process, MiB.
inline double StatusMiB(const std::string& key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(key, 0) == 0) {
            return std::stod(line.substr(key.size())) / 1024.0;
        }
    }
    return 0;
}

// Peak resident set size since the last reset, and the present one.
inline double PeakMiB() {
    return StatusMiB("VmHWM:");
}
inline double ResidentMiB() {
    return StatusMiB("VmRSS:");
}

// The peak starts again from the present size.
inline void ResetPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

}  // namespace bench
