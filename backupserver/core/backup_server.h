#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

#include "backupserver/core/backup_settings.h"
#include "datastore/maintenance/database_kind.h"
#include "datastore/common/date_time.h"
#include "datastore/maintenance/service_pause.h"
#include "unattended/memory_guard.h"
#include "unattended/messenger_session.h"
#include "unattended/status_display.h"

class TProgramFiles;
class TRaisedError;

// The backup server without its window. Every 4 s a pass sends the heartbeat and, once
// the schedule is due, takes a snapshot of the database into the backup folder (or the
// first removable volume), moves the schedule on and, when asked to, deletes rows older
// than the clean-up age day by day. A failed backup is shown, logged, retried 5 minutes
// later and raised once as a messenger error, solved by the next success. After an
// unclean stop (the INI key "servicerunning" still 1) an SQLite database is compacted
// first. Everything runs on the main thread; the window (TMainForm) only shows the
// status list.
//
// Life: FormCreate -> (event loop; CheckTimerTimer every interval) -> FormDestroy.
class TBackupServer : public QObject {
    Q_OBJECT
public:
    struct Options {
        // The INI and log files (default: the running program's).
        TProgramFiles* Files = nullptr;
        // Empty: the connection settings of the registry.
        QString ConnectionString;
        int IntervalMs = 4000;
        // The current time (default: Now).
        std::function<TDateTime()> Clock;
        // Milliseconds on a clock that never jumps (default: the steady clock): the
        // heartbeat and the retry after a failure run on it, not on the wall clock.
        std::function<qint64()> MonotonicClock;
        // The root of the first removable volume, empty when none (default: the mounts).
        std::function<QString()> FirstRemovableVolume;
        // The system beep of a failure or a success on removable media (default: Qt's).
        std::function<void()> Beep;
        // Waits for services around a compaction (default: 600 polls a second apart,
        // serving events meanwhile; a stop request ends them).
        TServiceWaits ServiceWaits;
        // Seconds each backup and clean-up statement may run.
        int CommandTimeoutSeconds = 900;
        bool EchoToStandardOutput = false;
        TMemoryGuard::Options Memory;
    };

    explicit TBackupServer(Options options);
    ~TBackupServer() override;

    // Reads the settings, compacts after an unclean stop, marks the run, starts the
    // messenger and the timer.
    void FormCreate();
    // Ends the messenger (no stop hint), marks a clean exit and, after a memory exit
    // outside service mode, starts the program again.
    void FormDestroy();

    // One timer tick: the pass, then the memory guard; the timer is off meanwhile and
    // always runs again.
    void CheckTimerTimer();
    void RunBackup();
    void CompactDatabase();
    // A stop request (SIGTERM): ends the service waits of a compaction under way.
    void RequestStop() { stopRequested_ = true; }
    bool StopRequested() const { return stopRequested_; }

    void ShowStatus(const QString& text);
    void ReportBackupError(const QString& text);
    void SolveBackupError();

    TStatusDisplay& StatusDisplay() { return statusDisplay_; }
    const TBackupSettings& Settings() const { return settings_; }
    const TDatabaseKind& Kind() const { return kind_; }
    TDateTime NextAttemptTime() const { return nextAttemptTime_; }
    TDateTime ScheduleTime() const { return settings_.ScheduleTime; }
    const QString& BackupDirectory() const { return settings_.BackupDirectory; }
    int BackupErrorNumber() const;
    MESSENGERAPIHANDLE* MessengerHandle() const { return messenger_.Handle(); }
    int ExitCode() const { return memoryGuard_.ExitCode(); }
    bool TimerActive() const { return checkTimer_.isActive(); }

private:
    TDateTime CurrentTime() const { return options_.Clock(); }
    qint64 MonotonicMs() const { return options_.MonotonicClock(); }
    // The snapshot and its checks; false with the pass's error text.
    bool BackUp(TVardelDatabase& connection, const QString& backupFile, QString& error);
    void CleanUp(TVardelDatabase& connection);
    void ScheduleNext();

    Options options_;
    TProgramFiles& files_;
    TStatusDisplay statusDisplay_;
    TBackupSettings settings_;
    TDatabaseKind kind_;
    QString connectionString_;
    std::unique_ptr<TRaisedError> backupError_;
    TMessengerSession messenger_;
    TMemoryGuard memoryGuard_;
    QTimer checkTimer_;
    TDateTime nextAttemptTime_ = 0;
    qint64 lastHeartbeatMs_ = 0;
    // When a failed backup is tried again (monotonic); empty while none failed.
    std::optional<qint64> retryAtMs_;
    bool destroyed_ = false;
    bool stopRequested_ = false;
};

// The messenger application name and the application's title.
inline constexpr const char* kBackupServerTitle = "Backup Service (QORV-Lumetrax)";
