#include "datastore/maintenance/day_cleanup.h"
#include "datastore/sql/connection.h"
#include "datastore/sql/query.h"
#include "desktop/datatools/backup/backup_run_texts.h"
#include "desktop/datatools/backup/table_copy_run.h"

// The clean-up after the copy (or alone): asked for by the user, run on the current
// database one day per statement batch, stoppable between days.
void TTableCopyRun::CleanUp() {
    const int count = settings_.CleanupCount;
    const int periodIndex = settings_.CleanupPeriodIndex;
    if (!settings_.CleanUp || count <= 0 || CleanupPeriodText(periodIndex).isEmpty()) {
        return;
    }
    const QString question = QStringLiteral("Really want to delete measurement data older then: %1 %2?")
                                 .arg(count)
                                 .arg(CleanupPeriodText(periodIndex));
    if (!callbacks_.ConfirmCleanup || !callbacks_.ConfirmCleanup(question)) {
        return;
    }
    // After a backup the source is the current database; a restore or an import read a
    // file, so the clean-up opens the current database.
    if (!source_ || source_->ReadOnly) {
        source_ = OpenDatabase(settings_.Current, false);
    }
    const TDateTime cutOff = CleanupCutOff(Now(), count, CleanupPeriodTypeOfIndex(periodIndex));
    const bool withMessengerHistory = TableList.contains(QStringLiteral("MESSENGERHISTORY"), Qt::CaseInsensitive);

    progress_.TableName.clear();
    progress_.RecordText = QStringLiteral("Cleaning up....");
    progress_.Position = 0;
    progress_.EndText = FormatDateTime(QStringLiteral("d-mmm-yyyy hh:nn"), cutOff);
    TCleanupCallbacks cleanup;
    TDateTime firstDay = 0;
    cleanup.Step = [&](int step, int steps, TDateTime day) {
        if (step == 1) {
            firstDay = day;
            progress_.StartText = FormatDateTime(QStringLiteral("d-mmm-yyyy hh:nn"), firstDay);
        }
        progress_.Maximum = steps;
        progress_.Position = step - 1;
        progress_.RecordText = QStringLiteral("Cleaning up: ") + FormatDateTime(QStringLiteral("d-mmm-yyyy"), day);
        ReportProgress();
    };
    cleanup.StopRequested = [this] { return stopRequested_; };
    const TCleanupResult result =
        CleanUpByDay(*source_, DataToolsCleanupTables(withMessengerHistory), cutOff, cleanup, source_->CommandTimeout);
    if (!result.Ok && !result.Stopped) {
        throw EDatabaseError(result.Error);
    }
}
