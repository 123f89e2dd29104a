#pragma once

#include <QString>

namespace qorv::servicewrapper {

// What one build of the wrapper is for: the service it runs (also the file name of
// the program it starts from its own folder) and how long that program must have run
// before a failing end restarts it.
struct WrapperIdentity {
    QString serviceName;
    QString displayName;
    double restartThresholdSeconds = 300;
};

}  // namespace qorv::servicewrapper
