/*
 * Compacts an SQLite file with the user's consent and reports through ShowLine and message boxes.
 * Run asks first and then calls Compact, which can call back into StopHolders through the options
 * to have services stopped. stoppedServices_ carries those services from one Run to the next, and
 * asked_ limits the question to one per Run. A success, or a refusal on a retry, starts them again
 * through Finish; after other failures they stay stopped until a later Run, Finish or the
 * destructor.
 */
#include "desktop/datatools/database/dialog_compaction.h"

#include <QApplication>
#include <QCursor>
#include <QFileInfo>

#include "desktop/datatools/database/service_stop_question.h"
#include "desktop/mainwindow/shell/user_prompt.h"

namespace {

const QColor kCompactionWorking(Qt::darkBlue);
const QColor kCompactionFailed(Qt::red);
const QColor kCompactionSucceeded(Qt::darkGreen);

const QString kCompactionFailedText = QStringLiteral("Failed to compact/repair the database!\r\n\n");
const QString kCompactionInUseNote =
    QStringLiteral("Note: The database is in use by other applications/services, please close them and try again!");
const QString kCompactionMightBeInUseNote = QStringLiteral(
    "Note: The database might be in use by other applications/services, please close them and try again!");

// The hourglass for as long as the work runs.
class TBusyCursor {
public:
    // Each construction pushes one cursor onto Qt's stack and the destructor pops one, so a copy
    // would pop once too often.
    TBusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~TBusyCursor() { QApplication::restoreOverrideCursor(); }
    TBusyCursor(const TBusyCursor&) = delete;
    TBusyCursor& operator=(const TBusyCursor&) = delete;
};

}  // namespace

TDialogCompaction::TDialogCompaction(QWidget* parent) : parent_(parent) {}

TDialogCompaction::~TDialogCompaction() {
    Finish();
}

void TDialogCompaction::Show(const QString& text, const QColor& colour) const {
    if (ShowLine) {
        ShowLine(text, colour);
    }
}

// The detail goes to the line only; the message box shows the text without it.
void TDialogCompaction::ShowFailure(const QString& text, const QString& detail) const {
    Show(detail.isEmpty() ? text : text + QStringLiteral("\r\n") + detail, kCompactionFailed);
    Prompt().ShowMessage(parent_, text);
}

bool TDialogCompaction::Run(const QString& databaseFile) {
    Show(QString(), kCompactionWorking);
    const QString folder = QFileInfo(databaseFile).absolutePath();
    if (!QFileInfo(databaseFile).isFile()) {
        Show(QStringLiteral("Database: %1 does not exist!").arg(databaseFile), kCompactionFailed);
        return false;
    }
    if (!Prompt().Confirm(parent_, QStringLiteral("Compacting/repairing can take 10 minutes or more, do you want to "
                                                  "continue compacting/repairing?\r\n\nNote: the original database "
                                                  "will be backed-up as a \"bck\" file in: %1")
                                       .arg(folder))) {
        return false;
    }
    // A retry after a failure: the services stopped before are still stopped and the
    // user is asked about the same ones again.
    asked_ = false;
    // Only a retry gets here with a list. A refusal starts the services again and ends the run;
    // consent stops the same list and sets asked_, so StopHolders returns it without a second
    // question.
    if (!stoppedServices_.isEmpty()) {
        if (!TServiceStopQuestion::Ask(parent_, stoppedServices_)) {
            Finish();
            ShowFailure(kCompactionFailedText + kCompactionInUseNote, QString());
            return false;
        }
        asked_ = true;
        StopServices(stoppedServices_, Waits);
    }

    TCompactionOptions options;
    options.Progress = [this](const QString& text) { Show(text, kCompactionWorking); };
    options.StopServices = [this] { return StopHolders(); };
    TCompactionResult result;
    {
        // The scope ends before the result is reported, so the message boxes below appear with the
        // normal cursor.
        TBusyCursor busy;
        result = Compact(databaseFile, options);
    }
    switch (result.Outcome) {
    case TCompactionOutcome::Done:
        // The services start before the success text is shown, as the restarting line would
        // otherwise overwrite it.
        if (!stoppedServices_.isEmpty()) {
            Show(QStringLiteral("Restarting services, Please wait..."), kCompactionWorking);
            Finish();
        }
        Show(QStringLiteral("Database successfully compacted/repaired!\r\n\nThe original database was kept as: %1")
                 .arg(result.BackupCopy),
             kCompactionSucceeded);
        return true;
    // From here on the services are left stopped, so that a retry finds them in stoppedServices_.
    case TCompactionOutcome::Missing:
        Show(QStringLiteral("Database: %1 does not exist!").arg(databaseFile), kCompactionFailed);
        break;
    case TCompactionOutcome::BackupFailed:
        Show(QStringLiteral("Failed to backup the database to: %1!").arg(folder), kCompactionFailed);
        break;
    case TCompactionOutcome::InUse:
        ShowFailure(kCompactionFailedText + kCompactionInUseNote, result.Detail);
        break;
    case TCompactionOutcome::Failed:
        ShowFailure(kCompactionFailedText + kCompactionMightBeInUseNote, result.Detail);
        break;
    case TCompactionOutcome::Refused:
        ShowFailure(kCompactionFailedText + result.Detail, QString());
        break;
    }
    return false;
}

// Called by the compaction while other programs hold the database.
QStringList TDialogCompaction::StopHolders() {
    // A later call in the same run gets the first answer again: the stopped services, or an empty
    // list when none ran or the user refused.
    if (asked_) {
        return stoppedServices_;
    }
    asked_ = true;
    const QStringList running = TServiceStopQuestion::RunningServices(Candidates ? Candidates() : QStringList());
    if (running.isEmpty()) {
        return {};
    }
    // The question is asked with the normal cursor. This pop and the push after it must stay
    // paired, because Run's TBusyCursor still pops one at the end of its scope.
    QApplication::restoreOverrideCursor();
    const bool allowed = TServiceStopQuestion::Ask(parent_, running);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    if (!allowed) {
        return {};
    }
    Show(QStringLiteral("Stopping services, Please wait..."), kCompactionWorking);
    stoppedServices_ = running;
    StopServices(stoppedServices_, Waits);
    return stoppedServices_;
}

void TDialogCompaction::Finish() {
    if (!stoppedServices_.isEmpty()) {
        // Clearing the list afterwards makes a second call do nothing, so both the dialog and the
        // destructor may call Finish.
        StartServices(stoppedServices_);
        stoppedServices_.clear();
    }
}
