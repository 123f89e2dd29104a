#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QStringList>
#include <memory>

#include "datastore/common/date_time.h"
#include "desktop/datatools/backup/backup_run_types.h"

class TVardelDatabase;
class TImportIdMaps;
class TSourceRows;
class TTableRowCopy;

// The run of the backup form after Start: copies the tables between the current
// database and a backup file (backup, restore, import of another database), then
// deletes old data day by day when asked to, and ends with the mode's line. The form
// calls Step from its timer until it returns false; tests loop it.
//
// Nothing is lost when a run fails or is aborted: the source is only read (a backup file
// is opened read-only), the destination is written in one transaction that is rolled
// back, and a backup is written beside the chosen file and moved onto it only after its
// commit; the clean-up after a backup starts only then.
class TTableCopyRun {
public:
    TTableCopyRun(TBackupRunSettings settings, TBackupRunCallbacks callbacks);
    // Rolls back an unfinished run.
    ~TTableCopyRun();
    TTableCopyRun(const TTableCopyRun&) = delete;
    TTableCopyRun& operator=(const TTableCopyRun&) = delete;

    // The table copy's set-up (backup, restore, import): opens both sides, begins the
    // destination's transaction, builds the import's id maps or the destination's
    // schema, and fills TableList. False when the run cannot start: SetupError holds the
    // reason for a message box, or (a failed id map) the result lines do.
    bool Setup();
    // A run that copies no tables: only the clean-up and the completion follow.
    void StartWithoutTables();
    // One step of about StepMilliseconds; true while the run goes on.
    bool Step();
    // Ends an unfinished run: rolled back, nothing left under the chosen name. Within a
    // step (from a callback) it only asks the step to stop.
    void Abort();

    // The tables of the run in copy order.
    QStringList TableList;
    // The result page's lines.
    QStringList ResultLines;
    QString SetupError;
    // True once the run ended with its completion line.
    bool Completed() const { return phase_ == TPhase::Completed; }
    bool Running() const { return phase_ == TPhase::Copying || phase_ == TPhase::Finishing; }

    int StepMilliseconds = 50;

private:
    enum class TPhase { Idle, Copying, Finishing, Completed, Ended };

    std::unique_ptr<TVardelDatabase> OpenDatabase(const TDatabaseLogin& login, bool readOnly);
    // Throws when the file is the current SQLite database or one of its companion files.
    void RefuseDatabaseFile(const QString& file) const;
    void LockDestinationTables(const QStringList& tables);
    void NextTable();
    void StartTable(const QString& table);
    // The statement that reads a table's rows from the source.
    QString SourceSelect(const QString& table) const;
    // Copies rows until the step's time is up; false after a row failed.
    bool CopyRows(const QElapsedTimer& step);
    void FinishCopy();
    void CleanUp();
    void Complete();
    void Fail(const QString& message);
    void ReleaseAll();
    void RemoveIntermediateFile();
    void ReportProgress();
    QString RecordText() const;

    TBackupRunSettings settings_;
    TBackupRunCallbacks callbacks_;
    TPhase phase_ = TPhase::Idle;
    bool stopRequested_ = false;
    bool inStep_ = false;
    QString intermediateFile_;

    std::unique_ptr<TVardelDatabase> source_;
    std::unique_ptr<TVardelDatabase> destination_;
    std::unique_ptr<TImportIdMaps> maps_;
    std::unique_ptr<TSourceRows> rows_;
    std::unique_ptr<TTableRowCopy> copy_;
    QHash<QString, QStringList> columnPlan_;

    int tableIndex_ = 0;
    int rowsCounted_ = 0;
    int rowsCopied_ = 0;
    QString tableName_;
    TDateTime oldestTime_ = 0;
    TDateTime tableEndTime_ = 0;
    QElapsedTimer tableElapsed_;
    TBackupProgress progress_;
};
