#pragma once

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace qorv::testing {

// Puts the process into a zone with summer time (Europe/Berlin: 2026-03-29 02:00-03:00
// does not exist, 2026-10-25 02:00-03:00 occurs twice) and restores the previous zone
// when it goes.
class TSummerTimeZone {
public:
    TSummerTimeZone() {
        if (const char* zone = std::getenv("TZ")) {
            saved_ = zone;
        }
        ::setenv("TZ", "Europe/Berlin", 1);
        ::tzset();
    }
    ~TSummerTimeZone() {
        if (saved_) {
            ::setenv("TZ", saved_->c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }
    TSummerTimeZone(const TSummerTimeZone&) = delete;
    TSummerTimeZone& operator=(const TSummerTimeZone&) = delete;

private:
    std::optional<std::string> saved_;
};

}  // namespace qorv::testing
