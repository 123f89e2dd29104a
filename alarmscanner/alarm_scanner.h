#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>

#include "unattended/memory_guard.h"
#include "unattended/messenger_session.h"
#include "unattended/status_display.h"

class TADOQuery;
class TAlarmChecks;
class TProgramFiles;
class TRaisedError;
class TVardelDatabase;

// The alarm scanner without its window: about every 30 s one pass sends the heartbeat,
// opens the database when needed and runs the alarm checks over every tag with alarm
// flags. Failing passes are counted; from the fourth in a row each one is shown and
// logged, and one messenger error stands for the whole run until a pass succeeds again
// (its number kept in the INI file across restarts). Everything runs on the main
// thread; the window (TCheckForm) only shows the status list.
//
// Life: FormCreate -> (event loop; CheckTimerTimer every interval) -> FormDestroy.
class TAlarmScanner : public QObject {
    Q_OBJECT
public:
    struct Options {
        // The INI and log files (default: the running program's).
        TProgramFiles* Files = nullptr;
        // Empty: the connection settings of the registry.
        QString ConnectionString;
        // Time between the end of one pass and the next timer tick, and the least time
        // between the starts of two scans.
        int IntervalMs = 30000;
        // Milliseconds of a monotonic clock (default: the system's steady clock), so a
        // change of the wall clock neither stops nor hurries the scans.
        std::function<qint64()> MonotonicClock;
        bool EchoToStandardOutput = false;
        TMemoryGuard::Options Memory;
    };

    explicit TAlarmScanner(Options options);
    ~TAlarmScanner() override;

    // Reads the kept scan error, starts the messenger (hint, heartbeat) and the timer.
    void FormCreate();
    // Stops the timer, closes the database, says "Application stopped" and, after a
    // memory exit outside service mode, starts the program again.
    void FormDestroy();

    // One timer tick: the pass, then the memory guard; the timer is off meanwhile.
    void CheckTimerTimer();
    // One pass: heartbeat; when the interval has passed, a scan and its escalation; the
    // status list cut back.
    void CheckAlarms();
    // One scan over all alarm tags; false when the query or any tag check failed.
    bool ScanAlarms();
    void ReportScanError();
    void SolveScanError();

    TStatusDisplay& StatusDisplay() { return statusDisplay_; }
    TAlarmChecks& Checks() { return *checks_; }
    TVardelDatabase& Database() { return *database_; }
    MESSENGERAPIHANDLE* MessengerHandle() const { return messenger_.Handle(); }
    int MessengerError() const;
    int FailedPasses() const { return failedPasses_; }
    int ExitCode() const { return memoryGuard_.ExitCode(); }
    const QString& ErrorText() const { return errorText_; }
    bool TimerActive() const { return checkTimer_.isActive(); }

private:
    Options options_;
    TProgramFiles& files_;
    TStatusDisplay statusDisplay_;
    std::unique_ptr<TVardelDatabase> database_;
    TADOQuery* checkQuery_ = nullptr;
    QString errorText_;
    std::unique_ptr<TAlarmChecks> checks_;
    std::unique_ptr<TRaisedError> messengerError_;
    TMessengerSession messenger_;
    TMemoryGuard memoryGuard_;
    QTimer checkTimer_;
    int failedPasses_ = 0;
    qint64 lastScanTime_ = 0;
    bool destroyed_ = false;
};

// The scanner's messenger application name and INI key of its scan error.
inline constexpr const char* kAlarmScannerName = "qorvLumetraxAlarm";
inline constexpr const char* kScanErrorKey = "MessengerError";
