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
// only once its records are queued and saved on disk, or, when it can never be read or
// imported, once it is kept in the rejected folder with a log line (so it neither fills
// the SIM nor vanishes); either failure fails the pass and does not hold up the others.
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
    enum class TSmsOutcome { Queued, Unreadable, NotSaved };

    // One pass: true when every message was imported and deleted.
    bool CollectMessages();
    // ImportSms, telling a text that can never be imported from a failure to save.
    TSmsOutcome QueueSms(const QString& text);
    // Keeps what is left of a message that cannot be imported; true when it may go.
    bool KeepRejected(const TSmsMessage& message, const QByteArray& content);
    void WaitForNextPass();

    TSmsThreadSetup setup_;
};

// The collector's SMS collector, from its settings (`com`, `baud`).
std::unique_ptr<TWorkerThread> CreateSmsThread(TCollectorCore& core);
