/*
 * Runs timed database backups on the main thread. FormCreate loads the settings and starts a
 * single-shot timer; each tick goes through CheckTimerTimer to RunBackup, which leaves early until
 * a backup is due and then hands the snapshot to BackUp. A success moves the schedule on and may
 * lead to a clean-up, while a failure goes to ReportBackupError, which sets a retry. The schedule
 * follows the wall clock, but heartbeats and retries follow the monotonic clock. FormDestroy
 * clears the running mark, which the next start reads to decide whether to compact.
 */
#include "backupserver/core/backup_server.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QFileInfo>
#include <chrono>
#include <cmath>

#include "backupserver/core/backup_schedule.h"
#include "backupserver/core/compaction_services.h"
#include "backupserver/core/removable_volumes.h"
#include "datastore/common/program_names.h"
#include "datastore/maintenance/compaction.h"
#include "datastore/maintenance/day_cleanup.h"
#include "datastore/maintenance/snapshot.h"
#include "datastore/sql/connection.h"
#include "platform/ini_file.h"
#include "unattended/program_files.h"
#include "unattended/raised_error.h"

namespace {

const QString kIniSection = QLatin1String(kSettingsSection);
// Heartbeats at most every 5 minutes; a failed backup is tried again 5 minutes later.
constexpr TDateTime kFiveMinutes = 1.0 / 288;
// The same span as kFiveMinutes, as 300,000 ms: this one times the heartbeat and the retry, the
// day fraction only gives the time shown to the user.
constexpr qint64 kFiveMinutesMs = 5 * 60 * 1000;
// 15 minutes, three times the heartbeat interval. RunBackup sends a heartbeat only at its start,
// so none goes out while a long backup keeps the pass busy.
constexpr int kHeartbeatTimeoutSeconds = 900;

// Minutes are "nn" in this format, because "mm" is the month.
QString TimeText(TDateTime value) {
    return FormatDateTime(QStringLiteral("yyyy-mm-dd hh:nn:ss"), value);
}

// Ends in line breaks so that one of the notes below can be appended.
const QString kCompactFailed = QStringLiteral("Failed to compact/repair the database!\r\n\n");
const QString kInUseNote =
    QStringLiteral("Note: The database is in use by other applications/services, please close them and try again!");
const QString kMightBeInUseNote = QStringLiteral(
    "Note: The database might be in use by other applications/services, please close them and try again!");

}  // namespace

// files_ and memoryGuard_ read options_, not the parameter, which has already been moved from.
// This relies on options_ being declared before them in the class.
TBackupServer::TBackupServer(Options options)
    : options_(std::move(options)),
      files_(options_.Files ? *options_.Files : TProgramFiles::OfThisProgram()),
      memoryGuard_(options_.Memory) {
    InitRegistryAndServiceNames();
    if (!options_.Clock) {
        options_.Clock = [] { return Now(); };
    }
    if (!options_.MonotonicClock) {
        options_.MonotonicClock = [] {
            return qint64(std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::steady_clock::now().time_since_epoch())
                              .count());
        };
    }
    // Used only when the caller supplied no wait. One poll lasts at least a second, cut into short
    // turns so that events are still served about every 50 ms.
    if (!options_.ServiceWaits.SleepOnePoll) {
        // The quit signal arrives through the event loop.
        options_.ServiceWaits.SleepOnePoll = [] {
            QElapsedTimer second;
            second.start();
            while (second.elapsed() < 1000) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
                QThread::msleep(50);
            }
        };
    }
    // Set in every case, replacing a callback the caller may have supplied: RequestStop must be
    // able to end the service waits.
    options_.ServiceWaits.StopRequested = [this] { return stopRequested_; };
    if (!options_.FirstRemovableVolume) {
        options_.FirstRemovableVolume = FirstRemovableVolume;
    }
    if (!options_.Beep) {
        options_.Beep = [] {
            // Under a plain QCoreApplication the cast gives null and no beep is tried, since
            // QApplication::beep belongs to a GUI application.
            if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
                QApplication::beep();
            }
        };
    }
    // Needs MonotonicClock, so it stands after the defaults. Counting from here puts the first
    // heartbeat more than five minutes after construction.
    lastHeartbeatMs_ = MonotonicMs();
    statusDisplay_.SetEchoToStandardOutput(options_.EchoToStandardOutput);
    checkTimer_.setInterval(options_.IntervalMs);
    // Single shot, restarted at the end of each pass: passes can't overlap, and the interval
    // counts from the end of one pass to the start of the next. After a ten-minute backup the next
    // pass still comes 4 s later by default.
    checkTimer_.setSingleShot(true);
    connect(&checkTimer_, &QTimer::timeout, this, &TBackupServer::CheckTimerTimer);
}

TBackupServer::~TBackupServer() {
    // Does nothing when FormDestroy has already run, thanks to destroyed_.
    FormDestroy();
}

int TBackupServer::BackupErrorNumber() const {
    // -1 also before FormCreate, which creates backupError_.
    return backupError_ ? backupError_->Number() : -1;
}

// Must run once before the timer or RunBackup is used, as it fills connectionString_, kind_,
// settings_ and backupError_.
void TBackupServer::FormCreate() {
    {
        // The connection class reads the registry's settings (or the default file).
        TVardelDatabase settingsOnly;
        if (!options_.ConnectionString.isEmpty()) {
            settingsOnly.SetConnectionString(options_.ConnectionString);
        }
        // Only the string is kept; each due pass opens a connection of its own from it.
        connectionString_ = settingsOnly.ConnectionString();
        kind_ = DatabaseKindOf(settingsOnly);
    }
    qorv::platform::TIniFile& ini = files_.IniFile();
    settings_ = TBackupSettings::Read(ini, QStringLiteral("backup_"), CurrentTime());
    // A schedule already in the past makes the very first pass due. With no stored schedule that
    // is the case too, as the default is today 00:00.
    nextAttemptTime_ = settings_.ScheduleTime;
    backupError_ = std::make_unique<TRaisedError>(ini, QLatin1String(kBackupErrorKey));
    // Only a warning: settings_ keeps the odd values, and NextScheduleTime applies the one-day
    // fallback when the schedule moves.
    if (!IsUsableInterval(settings_.PeriodCount, settings_.PeriodType)) {
        ShowStatus(QStringLiteral("Backup interval of %1 period(s) of type %2 is not valid, one day is used")
                       .arg(settings_.PeriodCount)
                       .arg(settings_.PeriodType));
    }
    // Read before the mark is set below, or this run would take its own 1 for an unclean stop. The
    // compaction also comes before the timer starts, so no backup pass can run while its waits
    // serve events. If the program dies while compacting, the key is still above 0 and the next
    // start compacts again.
    if (ini.ReadInteger(kIniSection, QLatin1String(kServiceRunningKey), 0) > 0 && kind_.IsSqlite) {
        CompactDatabase();
    }
    ini.WriteInteger(kIniSection, QLatin1String(kServiceRunningKey), 1);

    messenger_.Start(BackupServiceName, kHeartbeatTimeoutSeconds);
    statusDisplay_.InsertLine(StatusLine(QStringLiteral("Next backup scheduled at: ") + TimeText(nextAttemptTime_)));
    checkTimer_.start();
}

// Safe to call twice: destroyed_ lets only the first call through, and it also keeps a pass still
// under way from restarting the timer.
void TBackupServer::FormDestroy() {
    if (destroyed_) {
        return;
    }
    destroyed_ = true;
    checkTimer_.stop();
    messenger_.Stop(false);
    files_.IniFile().WriteInteger(kIniSection, QLatin1String(kServiceRunningKey), 0);
    // Comes last, after the key is 0: a program started earlier could read the 1 and compact as
    // after an unclean stop.
    memoryGuard_.RestartAfterMemoryExit();
}

void TBackupServer::CheckTimerTimer() {
    // Already inactive after a timeout, but a direct call may find the timer still running.
    checkTimer_.stop();
    // Exceptions end here instead of passing into Qt's event loop, and count as a failed backup
    // with its retry.
    try {
        RunBackup();
    } catch (const std::exception& failure) {
        ReportBackupError(QString::fromLocal8Bit(failure.what()));
    } catch (...) {
        ReportBackupError(QStringLiteral("Unexpected failure of the backup pass"));
    }
    // When the check returns true the timer stays off, so no further pass is started.
    if (memoryGuard_.Check(messenger_.Handle())) {
        return;
    }
    // Events served during the pass can lead to FormDestroy, after which the timer must stay
    // stopped.
    if (!destroyed_) {
        checkTimer_.start();
    }
}

void TBackupServer::ShowStatus(const QString& text) {
    statusDisplay_.InsertLineAndTrim(StatusLine(text));
}

void TBackupServer::ReportBackupError(const QString& text) {
    // A failure to show or log the text is swallowed, so the messenger error below is still
    // raised.
    try {
        if (settings_.RemovableMedia) {
            options_.Beep();
        }
        const QString line = StatusLine(text);
        statusDisplay_.InsertLine(line);
        files_.AppendToLog(line);
        // Only for the status line and NextAttemptTime(). While retryAtMs_ is set, RunBackup goes
        // by that: after a failure at 02:00 the list shows 02:05, and setting the wall clock back
        // an hour doesn't delay the retry. ScheduleTime is left as it is.
        nextAttemptTime_ = CurrentTime() + kFiveMinutes;
        retryAtMs_ = MonotonicMs() + kFiveMinutesMs;
    } catch (...) {
    }
    if (backupError_) {
        backupError_->Raise(messenger_.Handle(), QString(), text);
    }
}

// Runs after each successful backup, so with removable media the beep sounds even when no failure
// came before.
void TBackupServer::SolveBackupError() {
    if (settings_.RemovableMedia) {
        options_.Beep();
    }
    if (backupError_) {
        backupError_->Solve(messenger_.Handle());
    }
}

void TBackupServer::RunBackup() {
    // Sent before the due check, so idle passes keep the heartbeat going. The time moves only when
    // one is really sent.
    if (messenger_.Heartbeat() && MonotonicMs() - lastHeartbeatMs_ > kFiveMinutesMs) {
        messenger_.SendHeartbeat();
        lastHeartbeatMs_ = MonotonicMs();
    }
    // The schedule is a point on the wall clock; the retry after a failure a span of time.
    const bool due = retryAtMs_ ? MonotonicMs() >= *retryAtMs_ : CurrentTime() >= nextAttemptTime_;
    if (!due) {
        return;
    }
    if (settings_.RemovableMedia) {
        const QString volume = options_.FirstRemovableVolume();
        // No volume is not an error: nothing is reported and the schedule stays due, so each later
        // pass looks again until one is mounted.
        if (volume.isEmpty()) {
            return;
        }
        // Changes the setting in memory only; the pass writes no directory to the INI file.
        settings_.BackupDirectory = volume;
        QCoreApplication::processEvents();
    }
    QString directory = settings_.BackupDirectory;
    // Drops trailing slashes, so "/mnt/backup//" becomes "/mnt/backup"; a lone "/" is kept.
    while (directory.size() > 1 && directory.endsWith(QLatin1Char('/'))) {
        directory.chop(1);
    }
    // Named after ScheduleTime, not nextAttemptTime_, so a retry writes to the same file name as
    // the attempt that failed.
    const QString backupFile =
        directory + QLatin1Char('/') + BackupFileName(settings_, settings_.ScheduleTime, kind_.Extension());

    TVardelDatabase connection;
    connection.SetConnectionString(connectionString_);
    connection.CommandTimeout = options_.CommandTimeoutSeconds;
    QString error;
    bool success = false;
    if (!kind_.Supported()) {
        error = QStringLiteral("Database type not supported");
    } else if (!connection.OpenDatabase()) {
        error = connection.LastError;
    } else {
        success = BackUp(connection, backupFile, error);
    }
    if (success) {
        // The new schedule is saved before the clean-up, so a program that ends during a long
        // deletion doesn't repeat this backup at its next start. The clean-up runs only after a
        // success, when the rows to delete are already in the backup file.
        ScheduleNext();
        SolveBackupError();
        if (settings_.DeleteMeasurements) {
            CleanUp(connection);
        }
    } else {
        ReportBackupError(error);
    }
    connection.Close();
    // Shows the retry time after a failure and the next scheduled time after a success.
    ShowStatus(QStringLiteral("Next backup scheduled at: ") + TimeText(nextAttemptTime_));
}

// Turns each snapshot failure into the text that RunBackup reports. It changes neither schedule
// nor retry; the caller does that from the result.
bool TBackupServer::BackUp(TVardelDatabase& connection, const QString& backupFile, QString& error) {
    ShowStatus(QStringLiteral("Backing up %1 to %2, please wait...").arg(kind_.DatabaseName, backupFile));
    const TSnapshotResult snapshot = SnapshotDatabase(connection, backupFile, options_.CommandTimeoutSeconds);
    switch (snapshot.Failure) {
    case TSnapshotFailure::None:
        ShowStatus(QStringLiteral("Backing up %1 to %2 completed").arg(kind_.DatabaseName, backupFile));
        return true;
    case TSnapshotFailure::IntermediateFile:
        error = QStringLiteral("Failed to delete intermediate backup file: %1").arg(snapshot.Detail);
        break;
    case TSnapshotFailure::Snapshot:
        error = QStringLiteral("Failed to backup database %1, Exception: %2").arg(kind_.DatabaseName, snapshot.Detail);
        break;
    case TSnapshotFailure::Replace:
        error = QStringLiteral("Failed to copy database to: %1").arg(backupFile);
        break;
    case TSnapshotFailure::Unsupported:
        error = QStringLiteral("Database type not supported");
        break;
    case TSnapshotFailure::DatabaseFile:
        error = QStringLiteral("Database file and backup file may not be the same: %1").arg(backupFile);
        break;
    }
    return false;
}

// Steps on from the old schedule rather than from now, so the time of day is kept. A daily backup
// due Monday 02:00 that is made only on Thursday at 09:00 is next due on Friday at 02:00, with one
// backup for all the missed days.
void TBackupServer::ScheduleNext() {
    settings_.ScheduleTime =
        NextScheduleTime(settings_.ScheduleTime, settings_.PeriodType, settings_.PeriodCount, CurrentTime());
    nextAttemptTime_ = settings_.ScheduleTime;
    // Without a retry time, RunBackup goes by the wall clock again.
    retryAtMs_.reset();
    files_.IniFile().WriteString(kIniSection, QLatin1String(kScheduleTimeKey), ScheduleTimeText(settings_.ScheduleTime));
}

void TBackupServer::CleanUp(TVardelDatabase& connection) {
    // A count of 0 or less, possible in a hand-edited INI file, names no age in the past, so
    // nothing is deleted.
    if (settings_.DeletePeriodCount < 1) {
        ShowStatus(QStringLiteral("Cleaning up skipped: the age of the data to delete is %1 period(s)")
                       .arg(settings_.DeletePeriodCount));
        return;
    }
    const TDateTime cutOff =
        CleanupCutOff(CurrentTime(), settings_.DeletePeriodCount, settings_.DeletePeriodType);
    ShowStatus(QStringLiteral("Cleaning up %1 by deleting data older then %2, please wait...")
                   .arg(kind_.DatabaseName, FormatDateTime(QStringLiteral("yyyy-mm-dd"), cutOff)));
    TCleanupCallbacks callbacks;
    callbacks.Step = [this](int step, int steps, TDateTime day) {
        ShowStatus(QStringLiteral("Cleaning up step %1 of %2: %3")
                       .arg(step)
                       .arg(steps)
                       .arg(FormatDateTime(QStringLiteral("yyyy-mm-dd"), day)));
    };
    // Failed deletions also go to the log file, while the steps above are only shown.
    callbacks.DeleteFailed = [this](const QString& text) {
        const QString line = StatusLine(text);
        statusDisplay_.InsertLineAndTrim(line);
        files_.AppendToLog(line);
    };
    const TCleanupResult result =
        CleanUpByDay(connection, StandardCleanupTables(), cutOff, callbacks, options_.CommandTimeoutSeconds);
    // A clean-up that is not Ok just lacks this line: the backup still counts as done and no retry
    // is set.
    if (result.Ok) {
        ShowStatus(QStringLiteral("Cleaning up %1 completed").arg(kind_.DatabaseName));
    }
}

void TBackupServer::CompactDatabase() {
    // Leaves before any service is touched when the path is not a file.
    if (!QFileInfo(kind_.DatabaseName).isFile()) {
        ShowStatus(QStringLiteral("Database: %1 does not exist!").arg(kind_.DatabaseName));
        return;
    }
    TCompactionOptions options;
    options.Progress = [this](const QString& text) { ShowStatus(text); };
    // Called back by the compaction. The names it returns are those really stopped, without the
    // ones ServicesToStopForCompaction left alone.
    options.StopServices = [this] {
        ShowStatus(QStringLiteral("Wait for services to run..."));
        const QStringList services =
            ServicesToStopForCompaction(CompactionServiceCandidates(), options_.ServiceWaits);
        if (!services.isEmpty()) {
            ShowStatus(QStringLiteral("Stopping services, Please wait..."));
            StopServices(services, options_.ServiceWaits);
        }
        return services;
    };
    const TCompactionResult result = CompactSqliteDatabase(kind_.DatabaseName, options);
    switch (result.Outcome) {
    case TCompactionOutcome::Done:
        ShowStatus(QStringLiteral("Database successfully compacted/repaired!"));
        break;
    case TCompactionOutcome::Missing:
        ShowStatus(QStringLiteral("Database: %1 does not exist!").arg(kind_.DatabaseName));
        break;
    case TCompactionOutcome::BackupFailed:
        ShowStatus(QStringLiteral("Failed to backup the database to: %1!").arg(QFileInfo(kind_.DatabaseName).path()));
        break;
    case TCompactionOutcome::InUse:
        ShowStatus(kCompactFailed + kInUseNote);
        break;
    case TCompactionOutcome::Failed:
        ShowStatus(kCompactFailed + kMightBeInUseNote);
        break;
    case TCompactionOutcome::Refused:
        ShowStatus(kCompactFailed);  // the detail follows
        break;
    }
    // For every outcome but Done, the detail follows as a line of its own.
    if (result.Outcome != TCompactionOutcome::Done && !result.Detail.isEmpty()) {
        ShowStatus(result.Detail);
    }
    // Stands after the switch so that it runs for every outcome: a failed compaction must not
    // leave the services down.
    if (!result.StoppedServices.isEmpty()) {
        ShowStatus(QStringLiteral("Restarting services, Please wait..."));
        StartServices(result.StoppedServices);
    }
}
