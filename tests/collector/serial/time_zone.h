#pragma once

#include <QByteArray>
#include <ctime>

namespace qorv::testing {

// Runs the test's code under a zone with summer time; the earlier zone comes back at the
// end of the scope. Only while no other thread converts times.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* zone = "Europe/Berlin") : saved_(qgetenv("TZ")), had_(qEnvironmentVariableIsSet("TZ")) {
        qputenv("TZ", zone);
        tzset();
    }
    ~ScopedTimeZone() {
        if (had_) {
            qputenv("TZ", saved_);
        } else {
            qunsetenv("TZ");
        }
        tzset();
    }

private:
    QByteArray saved_;
    bool had_;
};

}  // namespace qorv::testing
