#pragma once

#include <QString>
#include <QStringList>
#include <functional>

// Stopping the services that hold the database before a compaction or restore, and
// starting them again afterwards, through the service layer. The caller chooses the
// names; the order matters: services are stopped from the last name to the first and
// started from the first to the last.
struct TServiceWaits {
    // Polls of a service's state before giving up on it (one second apart by default).
    int Polls = 600;
    std::function<void()> SleepOnePoll;
    // True once the program is asked to stop: every wait ends then.
    std::function<bool()> StopRequested;
};

// Sends the stop control to every listed service that runs, from the last name to the
// first, and waits for each to stop. A service that does not stop in time is left
// running and the rest go on.
void StopServices(const QStringList& names, const TServiceWaits& waits = {});
// Starts every listed service from the first name to the last; failures are ignored.
void StartServices(const QStringList& names);

// The services that may hold the database: those installed under the product's
// "Services" key, then the alarm scanner's and the messengers'.
QStringList CompactionServiceCandidates();

// The name of the older messenger's service, which may still be installed beside it.
inline constexpr const char* kOlderMessengerServiceName = "TesmarMessenger";
