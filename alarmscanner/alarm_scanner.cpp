/*
 * Runs the timed passes: a tick stops the timer, CheckAlarms opens the database, ScanAlarms hands
 * the joined tag rows to TAlarmChecks, and the tick starts the timer again. Failure text travels
 * through errorText_, which the checks write by reference and ReportScanError reads. FormCreate
 * comes before the first tick, since it starts the messenger session whose handle the checks use.
 */
#include "alarmscanner/alarm_scanner.h"

#include <QElapsedTimer>
#include <cmath>

#include "alarmscanner/checks/alarm_checks.h"
#include "datastore/sql/connection.h"
#include "datastore/common/program_names.h"
#include "datastore/sql/query.h"
#include "unattended/program_files.h"
#include "unattended/raised_error.h"

namespace {

// The clock starts on the first call, so its values only mean something as differences, as in
// CheckAlarms.
qint64 SteadyMilliseconds() {
    static QElapsedTimer clock = [] {
        QElapsedTimer started;
        started.start();
        return started;
    }();
    return clock.elapsed();
}

}  // namespace

// files_ reads options_.Files because the parameter has already been moved from; options_ is
// declared first and so is initialized first.
TAlarmScanner::TAlarmScanner(Options options)
    : options_(std::move(options)),
      files_(options_.Files ? *options_.Files : TProgramFiles::OfThisProgram()),
      memoryGuard_(options_.Memory) {
    InitRegistryAndServiceNames();
    if (!options_.MonotonicClock) {
        options_.MonotonicClock = SteadyMilliseconds;
    }
    lastScanTime_ = options_.MonotonicClock();
    database_ = std::make_unique<TVardelDatabase>();
    if (!options_.ConnectionString.isEmpty()) {
        database_->SetConnectionString(options_.ConnectionString);
    }
    checkQuery_ = NewQuery(database_.get(), true);
    checks_ = std::make_unique<TAlarmChecks>(*database_, statusDisplay_, errorText_);
    messengerError_ = std::make_unique<TRaisedError>(files_.IniFile(), QLatin1String(kScanErrorKey));
    statusDisplay_.SetEchoToStandardOutput(options_.EchoToStandardOutput);
    // A coarse timer may fire up to 5% early, 28500 ms instead of 30000; CheckAlarms would then
    // find the interval not yet over and skip the scan for that tick.
    checkTimer_.setTimerType(Qt::PreciseTimer);
    checkTimer_.setInterval(options_.IntervalMs);
    connect(&checkTimer_, &QTimer::timeout, this, &TAlarmScanner::CheckTimerTimer);
}

TAlarmScanner::~TAlarmScanner() {
    FormDestroy();
    // The checks and checkQuery_ free their queries through the database, so both must go before
    // database_ does.
    checks_.reset();
    FreeQuery(database_.get(), checkQuery_);
}

int TAlarmScanner::MessengerError() const {
    return messengerError_->Number();
}

void TAlarmScanner::FormCreate() {
    checkTimer_.stop();
    // Read again: a number left by the previous run is solved by the first good pass.
    messengerError_ = std::make_unique<TRaisedError>(files_.IniFile(), QLatin1String(kScanErrorKey));
    messenger_.Start(QLatin1String(kAlarmScannerName), 300);
    checks_->SetMessenger(messenger_.Handle());
    checkTimer_.start();
}

void TAlarmScanner::CheckTimerTimer() {
    checkTimer_.stop();
    CheckAlarms();
    if (memoryGuard_.Check(messenger_.Handle())) {
        return;
    }
    // If FormDestroy ran during the pass, the timer must stay off.
    if (!destroyed_) {
        checkTimer_.start();
    }
}

void TAlarmScanner::CheckAlarms() {
    messenger_.SendHeartbeat();
    const qint64 now = options_.MonotonicClock();
    // A tick that comes too early scans nothing and leaves failedPasses_ unchanged, so it counts
    // neither as success nor as failure.
    if (now - lastScanTime_ >= options_.IntervalMs) {
        lastScanTime_ = now;
        bool passed = false;
        if (!database_->OpenDatabase()) {
            errorText_ = database_->LastError;
        } else {
            passed = ScanAlarms();
        }
        if (passed) {
            SolveScanError();
            failedPasses_ = 0;
        } else if (++failedPasses_ > 3) {
            ReportScanError();
        }
    }
    try {
        statusDisplay_.TrimWhenLong();
    } catch (...) {
    }
}

bool TAlarmScanner::ScanAlarms() {
    try {
        checkQuery_->Close();
        checkQuery_->ClearSQL();
        checkQuery_->SetSQL(
            QStringLiteral("SELECT * FROM TAGS, PARAMS WHERE ALARMFLAGS>0 AND PARAMS.PARID=TAGS.PARID"));
        checkQuery_->Open();
    } catch (const EDatabaseError& e) {
        errorText_ = NowText() + QStringLiteral(" Failed to execute query! Exception: ") + e.Message();
        checkQuery_->Close();
        checkQuery_->ClearSQL();
        // The connection may be broken: the next pass opens it again.
        database_->Close();
        return false;
    }
    bool result = true;
    try {
        for (; !checkQuery_->Eof(); checkQuery_->Next()) {
            // A failed tag spoils the pass but not the loop: the tags after it are still checked,
            // and errorText_ keeps the last reason written.
            if (!checks_->CheckTag(*checkQuery_)) {
                result = false;
            }
        }
    } catch (const std::exception&) {
    }
    checkQuery_->Close();
    checkQuery_->ClearSQL();
    return result;
}

void TAlarmScanner::ReportScanError() {
    // Trouble with the list or the log must not keep the messenger error from being raised.
    try {
        const QString line = StatusLine(errorText_);
        statusDisplay_.InsertLine(line);
        files_.AppendToLog(line);
    } catch (...) {
    }
    messengerError_->Raise(messenger_.Handle(), QString(), errorText_);
}

void TAlarmScanner::SolveScanError() {
    messengerError_->Solve(messenger_.Handle());
}

void TAlarmScanner::FormDestroy() {
    if (destroyed_) {
        return;
    }
    destroyed_ = true;
    checkTimer_.stop();
    database_->Close();
    // The checks hold a plain copy of the handle, so it is taken from them before the session
    // ends.
    checks_->SetMessenger(nullptr);
    messenger_.Stop(true);
    checks_->ReportedValues.clear();
    memoryGuard_.RestartAfterMemoryExit();
}
