#pragma once

#include <QString>
#include <functional>
#include <memory>

#include "collector/core/collector_thread.h"
#include "collector/transports/serial/sms_data_link.h"
#include "datastore/common/date_time.h"

class TCollectorCore;
class TWorkerThread;

// What the SMS collector is given at its creation.
struct TSmsThreadSetup {
    MESSENGERAPIHANDLE* Messenger = nullptr;
    QString PortName;  // INI `com`
    int BaudRate = 19200;
    TStatusDisplay* ErrorDisplay = nullptr;
    TStatusDisplay* StatusDisplay = nullptr;  // none in service mode
    TPointQueue* PointQueue = nullptr;  // required
    QString ImportDirectory;
    // The pending-points file: each message's records are saved beside it before the
    // message leaves the modem.
    QString PendingPointsFile;
    TSmsTimeouts Timeouts;
    std::function<TDateTime()> Clock;  // Now when not given
};

// The SMS collector: every 30 s it opens the GSM modem's port, lists the received
// messages and turns each into one batch of point records. A message leaves the modem
// only once its records are queued and saved on disk; one that cannot be read or
// imported stays there, fails the pass and does not hold up the others.
class TSmsThread : public TCollectorThread {
public:
    explicit TSmsThread(TSmsThreadSetup setup);
    ~TSmsThread() override;

    // Queues the message's records as one batch, saved beside the pending-points file;
    // false, with the reason in ErrorText, when nothing of it could be queued.
    bool ImportSms(const QString& text);

    const QString PortName;
    const int BaudRate;

    static constexpr int kPollInterval = 30;  // seconds

protected:
    void Execute() override;

private:
    // One pass: true when every message was imported and deleted.
    bool CollectMessages();
    void WaitForNextPass();

    TSmsThreadSetup setup_;
};

// The collector's SMS collector, from its settings (`com`, `baud`).
std::unique_ptr<TWorkerThread> CreateSmsThread(TCollectorCore& core);
