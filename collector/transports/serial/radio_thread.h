#pragma once

#include <QString>
#include <atomic>
#include <functional>
#include <memory>

#include "collector/core/collector_thread.h"
#include "datastore/common/date_time.h"

class QSerialPort;
class TCollectorCore;
class TWorkerThread;
struct TRadioFrame;

// What the radio collector is given at its creation.
struct TRadioThreadSetup {
    MESSENGERAPIHANDLE* Messenger = nullptr;
    QString ImportDirectory;
    TStatusDisplay* StatusDisplay = nullptr;  // none in service mode
    TStatusDisplay* ErrorDisplay = nullptr;
    QString PortName;  // INI `radioport`
    int BaudRate = 9600;
    // How long the thread waits before it tries a port that would not open again (the
    // poll interval); tests shorten it.
    int RetryWaitMs = 60 * 1000;
    std::function<TDateTime()> Clock;  // names the import files; Now when not given
};

// The radio collector: keeps the radio modem's port open, cuts what arrives into frames
// and writes the data lines of every good frame as an import file, which the disk thread
// imports like a text upload. A port that will not open is tried again after the poll
// interval; one that fails while open is closed and opened again.
class TRadioThread : public TCollectorThread {
public:
    explicit TRadioThread(TRadioThreadSetup setup);
    ~TRadioThread() override;

    const QString PortName;
    const int BaudRate;

    // How often the port was tried (tests watch the retry wait).
    int OpenAttempts() const { return openAttempts_.load(); }

    static constexpr int kPollInterval = 60;  // seconds

protected:
    void Execute() override;

private:
    enum class TVerdict { None, Good, Failed };

    // One pass: opens the port when it is closed, else reads what has come.
    TVerdict Pass(QSerialPort& port);
    TVerdict HandleFrame(const TRadioFrame& frame);
    void WaitBeforeRetry();

    TRadioThreadSetup setup_;
    std::atomic<int> openAttempts_{0};
};

// The collector's radio collector, from its settings (`radioport`, `radiorate`).
std::unique_ptr<TWorkerThread> CreateRadioThread(TCollectorCore& core);
