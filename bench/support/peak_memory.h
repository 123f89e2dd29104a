#pragma once

// This process's resident size and the kernel's record of its peak, which catches
// peaks too short for a sampling thread to see. Header-only.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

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

// How far the resident size rose above its size before while `work` ran, as a thread
// sampling it every 20 ms saw it (the kernel's peak would count other threads' peaks).
template <typename Work>
double GrowthDuringMiB(Work work) {
    const double before = ResidentMiB();
    std::atomic<bool> sampling{true};
    std::atomic<double> largest{before};
    std::thread sampler([&] {
        while (sampling) {
            largest = std::max(largest.load(), ResidentMiB());
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    work();
    sampling = false;
    sampler.join();
    return largest - before;
}

}  // namespace bench
