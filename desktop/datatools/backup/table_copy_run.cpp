/*
 * Carries out a backup, restore or import in short slices, so the caller regains control between
 * them. Setup opens both databases, begins the destination's transaction and prepares the table
 * list, column plan and import maps; repeated calls of Step then copy the tables, commit, clean up
 * and complete. One transaction spans all tables, so a stop or failure before the commit undoes
 * the whole copy. A backup is written to an intermediate file that replaces the chosen one after
 * the commit. Stops and failures release connections and leftovers through ReleaseAll.
 */
#include "desktop/datatools/backup/table_copy_run.h"

#include <QFile>

#include "datastore/maintenance/database_file_guard.h"
#include "datastore/maintenance/snapshot.h"
#include "datastore/schema/database_check.h"
#include "datastore/schema/schema_blocks.h"
#include "datastore/sql/connection.h"
#include "datastore/sql/dialect.h"
#include "datastore/sql/query.h"
#include "datastore/sql/query_params.h"
#include "datastore/sql/sqlite_use_lock.h"
#include "desktop/datatools/backup/backup_run_texts.h"
#include "desktop/datatools/backup/backup_tables.h"
#include "desktop/datatools/backup/copy_columns.h"
#include "desktop/datatools/backup/import_id_maps.h"
#include "desktop/datatools/backup/source_rows.h"
#include "desktop/datatools/backup/table_row_copy.h"
#include "platform/atomic_file.h"

namespace {

const QString kCopyRunTimeFormat = QStringLiteral("d-mmm-yyyy hh:nn");
// Rows copied between two looks at the step's clock.
constexpr int kRowsBetweenClockReads = 32;

// A value of the source read by one small statement; `fallback` when it fails.
QVariant CopySourceValue(TVardelDatabase* source, const QString& sql, const QVariant& fallback) {
    TADOQuery* query = nullptr;
    QVariant value = fallback;
    try {
        query = NewQuery(source, true);
        query->SetSQL(sql);
        query->Open();
        // MIN over an empty table returns a row holding NULL, which keeps the fallback just as a
        // failed query does.
        if (!query->Eof() && !query->Fields(0)->IsNull()) {
            value = query->Fields(0)->DataType() == ftDateTime ? QVariant(query->Fields(0)->AsDateTime())
                                                               : query->Fields(0)->Value();
        }
    } catch (const EDatabaseError&) {
    }
    FreeQuery(source, query);
    return value;
}

}  // namespace

TTableCopyRun::TTableCopyRun(TBackupRunSettings settings, TBackupRunCallbacks callbacks)
    : settings_(std::move(settings)), callbacks_(std::move(callbacks)) {}

TTableCopyRun::~TTableCopyRun() {
    // With the flag still set, Abort would merely note the request and release nothing.
    inStep_ = false;
    Abort();
}

std::unique_ptr<TVardelDatabase> TTableCopyRun::OpenDatabase(const TDatabaseLogin& login, bool readOnly) {
    auto database = std::make_unique<TVardelDatabase>();
    database->SetConnectionString(login.ConnectionString);
    database->UserName = login.User;
    database->Password = login.Password;
    database->ReadOnly = readOnly;
    database->CommandTimeout = 300;
    if (!database->OpenDatabase()) {
        throw EDatabaseError(database->LastError);
    }
    return database;
}

void TTableCopyRun::RefuseDatabaseFile(const QString& file) const {
    // The check takes two files, so it applies only when the current database is itself a SQLite
    // file.
    if (DialectOfConnectionString(settings_.Current.ConnectionString) != kDialectSQLite) {
        return;
    }
    const QString refusal = DatabaseFileRefusal(SqliteFileOf(settings_.Current.ConnectionString), file);
    if (!refusal.isEmpty()) {
        throw EDatabaseError(refusal);
    }
}

void TTableCopyRun::LockDestinationTables(const QStringList& tables) {
    // Other programs may go on reading, but none writes until the commit.
    if (destination_->Dialect == kDialectPostgreSQL && !tables.isEmpty()) {
        destination_->Execute(QStringLiteral("LOCK TABLE %1 IN EXCLUSIVE MODE").arg(tables.join(QLatin1Char(','))));
    }
}

bool TTableCopyRun::Setup() {
    SetupError.clear();
    TableList.clear();
    ReleaseAll();
    const int mode = settings_.Mode;
    try {
        const bool fromFile = mode == bmRestore || mode == bmImport;
        RefuseDatabaseFile(settings_.FileName);
        TDatabaseLogin file{BackupFileConnectionString(settings_.FileName), QString(), QString()};
        if (!fromFile) {
            // A backup starts as an empty file beside the chosen one.
            RefuseDatabaseFile(IntermediateFileOf(settings_.FileName));
            intermediateFile_ = IntermediateFileOf(settings_.FileName);
            RemoveIntermediateFile();
            // A leftover that cannot be deleted would otherwise be opened as the new backup, with
            // its old content.
            if (QFile::exists(intermediateFile_)) {
                throw EDatabaseError(QStringLiteral("Cannot remove ") + intermediateFile_);
            }
            file.ConnectionString = BackupFileConnectionString(intermediateFile_);
        }
        // A file is read as a read-only source and the current database is written; a backup swaps
        // the roles. The current database is then opened writable, which lets CleanUp go on using
        // the same connection.
        source_ = OpenDatabase(fromFile ? file : settings_.Current, fromFile);
        destination_ = OpenDatabase(fromFile ? settings_.Current : file, false);
        if (!fromFile) {
            // The backup file is written once and stands alone: a rollback journal, which
            // stays empty for a new file, instead of a write-ahead log that would take
            // every page twice.
            destination_->Execute(QStringLiteral("PRAGMA journal_mode=DELETE"));
        }
        // Begun before the locks and the id maps, because LOCK TABLE needs a transaction and the
        // maps already insert rows. The journal mode is set earlier, as SQLite does not change it
        // inside a transaction.
        destination_->BeginTrans();

        if (mode == bmImport) {
            // Locked before the maps read the largest ids, or another program could take one of
            // the new numbers meanwhile. params is named separately because MapParams may insert
            // into it.
            LockDestinationTables(CommonCopyTables() + QStringList{QStringLiteral("params")});
            maps_ = std::make_unique<TImportIdMaps>(source_.get(), destination_.get(), &ResultLines);
            if (!maps_->Build(Now())) {
                // SetupError stays empty here; the reason is already in ResultLines.
                ReleaseAll();
                return false;
            }
        } else {
            TableList << BackupOnlyTables();
        }
        TableList << CommonCopyTables();
        if (mode != bmImport) {
            if (!CheckDatabase(destination_.get(), &TableList)) {
                throw EDatabaseError(destination_->LastError);
            }
            // Runs backwards so that a removal does not shift the entries still to be looked at. A
            // restore therefore leaves a table alone when the file does not have it, instead of
            // emptying it.
            for (int index = TableList.size() - 1; index >= 0; --index) {
                if (!TableExists(source_.get(), TableList[index])) {
                    TableList.removeAt(index);
                }
            }
            LockDestinationTables(TableList);
        }
        // Begun before the planning, so the column probes see the same snapshot the rows are later
        // read from.
        BeginSourceSnapshot(source_.get());
        columnPlan_ = PlanCopyColumns(source_.get(), destination_.get(), TableList,
                                      [this](const QString& table) { return SourceSelect(table); });
        rows_ = std::make_unique<TSourceRows>(source_.get());
        // The maps exist for an import alone; in the other modes the row copy gets a null pointer.
        copy_ = std::make_unique<TTableRowCopy>(destination_.get(), maps_.get());
    } catch (const EDatabaseError& error) {
        SetupError = error.Message();
        ReleaseAll();
        return false;
    }
    tableIndex_ = 0;
    rowsCopied_ = 0;
    progress_ = TBackupProgress{};
    progress_.TableCount = TableList.size();
    stopRequested_ = false;
    phase_ = TPhase::Copying;
    return true;
}

// Skips the copy: with no destination open there is nothing to commit, and the next Step goes on
// to the clean-up.
void TTableCopyRun::StartWithoutTables() {
    ReleaseAll();
    TableList.clear();
    progress_ = TBackupProgress{};
    stopRequested_ = false;
    phase_ = TPhase::Finishing;
}

bool TTableCopyRun::Step() {
    if (!Running()) {
        return false;
    }
    // While this is set, an Abort from a callback just records the request. Releasing at that
    // point would destroy the objects the code below is still using.
    inStep_ = true;
    QElapsedTimer step;
    step.start();
    try {
        // At least one piece of work per step, however short the step.
        bool first = true;
        while (phase_ == TPhase::Copying && !stopRequested_ && (first || step.elapsed() < StepMilliseconds)) {
            first = false;
            // Also true before the first table is opened, so the same branch starts the first
            // table and each later one.
            if (rows_->Eof()) {
                NextTable();
            } else if (!CopyRows(step)) {
                break;
            }
        }
        if (phase_ == TPhase::Finishing && !stopRequested_) {
            FinishCopy();
            CleanUp();
            // The clean-up reports progress and can be stopped from there, so the request is
            // looked at again before the run counts as completed.
            if (phase_ == TPhase::Finishing && !stopRequested_) {
                Complete();
            }
        }
    } catch (const EDatabaseError& error) {
        Fail(error.Message());
    }
    inStep_ = false;
    // Carries out a stop that was noted during the step. If FinishCopy has already run, the copied
    // rows are committed and remain.
    if (stopRequested_ && Running()) {
        Abort();
    }
    ReportProgress();
    return Running();
}

void TTableCopyRun::NextTable() {
    progress_.Position = 0;
    progress_.Maximum = 100;
    // StartTable has moved the index past its table, so reaching the size means that the last one
    // is done.
    if (tableIndex_ >= TableList.size()) {
        phase_ = TPhase::Finishing;
        return;
    }
    StartTable(TableList[tableIndex_]);
}

void TTableCopyRun::StartTable(const QString& table) {
    tableName_ = table;
    progress_.StartText.clear();
    progress_.EndText.clear();
    progress_.TableName = table.toLower();
    progress_.TableNumber = tableIndex_ + 1;
    progress_.RecordText.clear();
    // An import adds to the rows already stored, so it must not empty the table.
    if (settings_.Mode == bmBackup || settings_.Mode == bmRestore) {
        try {
            destination_->Execute(QStringLiteral("DELETE FROM ") + table);
        } catch (const EDatabaseError&) {
            // An empty table is what the copy needs; one that cannot be emptied fails below.
        }
    }
    // Just the progress display depends on this count. When the query fails, 0 keeps the position
    // at 0 and the record text empty.
    rowsCounted_ = CopySourceValue(source_.get(), QStringLiteral("SELECT COUNT(*) as cnt FROM ") + table, 0).toInt();
    const QString timeColumn = TimeColumnOfTable(table);
    oldestTime_ = 0;
    tableEndTime_ = Now();
    // When no oldest time can be read, the display starts 365 days before now; times are counted
    // in days.
    if (!timeColumn.isEmpty()) {
        oldestTime_ = CopySourceValue(source_.get(), QStringLiteral("SELECT MIN(%1) as ts FROM %2").arg(timeColumn, table),
                                  tableEndTime_ - 365)
                          .toDouble();
        progress_.StartText = FormatDateTime(kCopyRunTimeFormat, oldestTime_);
        progress_.EndText = FormatDateTime(kCopyRunTimeFormat, tableEndTime_);
    }
    rowsCopied_ = 0;
    rows_->Open(SourceSelect(table));
    // For an empty table copy_ is not started, and the next pass of Step sees Eof and moves on
    // without touching it.
    if (!rows_->Eof()) {
        const auto planned = columnPlan_.constFind(table.toLower());
        copy_->Start(table, *rows_->Row(), planned == columnPlan_.constEnd() ? nullptr : &planned.value());
    }
    tableElapsed_.start();
    ++tableIndex_;
}

// Used for planning and for reading alike, so the columns are judged on the very rows that will be
// copied.
QString TTableCopyRun::SourceSelect(const QString& table) const {
    QString select = QStringLiteral("SELECT * FROM ") + table;
    if (settings_.Mode == bmImport) {
        const QString filter = ImportSourceFilter(table);
        if (!filter.isEmpty()) {
            select += QLatin1Char('\n') + filter;
        }
    }
    return select;
}

bool TTableCopyRun::CopyRows(const QElapsedTimer& step) {
    int sinceClockRead = 0;
    try {
        while (!rows_->Eof() && !stopRequested_) {
            copy_->CopyRow(*rows_->Row());
            rows_->Next();
            ++rowsCopied_;
            // Reading the clock for each row would be wasteful; the price is that a step may run
            // up to 32 rows past its time.
            if (++sinceClockRead >= kRowsBetweenClockReads) {
                sinceClockRead = 0;
                if (step.elapsed() >= StepMilliseconds) {
                    break;
                }
            }
        }
        // The flush belongs here because the next pass finds Eof and goes on to another table.
        // Inside the try, its failure is reported like that of a single row.
        if (rows_->Eof()) {
            copy_->Flush();
        }
    } catch (const EDatabaseError& error) {
        if (copy_->FailedRow() <= 0) {
            throw;  // the source failed
        }
        // Both statements are read before ReleaseAll destroys their owners. Returning false
        // instead of throwing keeps Step from calling Fail, which would report the same error
        // twice.
        ResultLines << RowFailureText(copy_->FailedRow(), error.Message(), rows_->Statement(), copy_->Statement());
        ReleaseAll();
        phase_ = TPhase::Ended;
        return false;
    }
    progress_.RecordText = RecordText();
    // Widened to 64 bits because the product outgrows an int at about 21 million rows. 1500 of
    // 6000 rows give 25.
    progress_.Position = rowsCounted_ > 0 ? static_cast<int>(qint64(rowsCopied_) * 100 / rowsCounted_) : 0;
    return true;
}

QString TTableCopyRun::RecordText() const {
    if (rowsCounted_ <= 0 || rowsCopied_ <= 0) {
        return QString();
    }
    const TDateTime elapsed = tableElapsed_.elapsed() / (kSecondsPerDay * 1000.0);
    // The projection is raised by a quarter. If 2000 of 8000 rows took 10 minutes, the total is
    // 1.25 * 10 / 0.25 = 50 minutes, leaving 40. The floor of 0 below covers more rows copied than
    // were counted.
    const TDateTime total = 1.25 * elapsed / (double(rowsCopied_) / rowsCounted_);
    const TDateTime remaining = std::max(total - elapsed, 0.0);
    return QStringLiteral("%1 of %2, Time elapsed: %3, Estimated time remaining: %4")
        .arg(rowsCopied_)
        .arg(rowsCounted_)
        .arg(FormatDateTime(QStringLiteral("hh:nn"), elapsed), FormatDateTime(QStringLiteral("hh:nn"), remaining));
}

void TTableCopyRun::FinishCopy() {
    // Both go while their connections are open and the source's transaction still runs, since
    // closing a cursor needs it.
    rows_.reset();
    copy_.reset();
    if (destination_) {
        destination_->CommitTrans();
    }
    if (source_ && source_->InTransaction()) {
        source_->RollbackTrans();  // the read-only snapshot
    }
    if (!intermediateFile_.isEmpty()) {
        // The backup file has to be closed before it can be moved into place.
        destination_.reset();
        QFile::remove(SqliteLockFileOf(intermediateFile_));
        QString error;
        if (!qorv::platform::MoveFileIntoPlace(intermediateFile_, settings_.FileName, &error)) {
            throw EDatabaseError(error);
        }
        // Forgetting the name marks the move as done. Had the move failed, the name would still be
        // set and ReleaseAll would delete the file.
        intermediateFile_.clear();
    }
    destination_.reset();
    // After a plain backup the source is the current database, and CleanUp reuses it.
    if (settings_.Mode != bmBackup) {
        source_.reset();
    }
}

void TTableCopyRun::Complete() {
    if (settings_.Mode == bmBackupAndCompact) {
        // The compaction needs the database to itself: the clean-up's connection goes first.
        ReleaseAll();
        // A missing callback counts as a failed compaction. Either way the backup is already in
        // place and the run ends as completed.
        const bool compacted = callbacks_.CompactDatabase && callbacks_.CompactDatabase();
        ResultLines << (compacted ? QStringLiteral("Database backup and compact completed!")
                                  : QStringLiteral("Database backup and compact failed!"));
    } else {
        ResultLines << CompletionText(settings_.Mode);
    }
    ResultLines << EndedText(FormatDateTime(kCopyRunTimeFormat, Now()));
    ReleaseAll();
    phase_ = TPhase::Completed;
}

void TTableCopyRun::Fail(const QString& message) {
    // The statements are taken before ReleaseAll, which destroys the objects that hold them.
    ResultLines << RunFailureText(settings_.Mode, message, rows_ ? rows_->Statement() : QString(),
                                  copy_ ? copy_->Statement() : QString());
    ResultLines << EndedText(FormatDateTime(kCopyRunTimeFormat, Now()));
    ReleaseAll();
    phase_ = TPhase::Ended;
}

void TTableCopyRun::Abort() {
    stopRequested_ = true;
    if (inStep_) {
        return;
    }
    ReleaseAll();
    // A finished run keeps its result, even when the destructor calls this afterwards.
    if (phase_ != TPhase::Completed) {
        phase_ = TPhase::Ended;
    }
}

void TTableCopyRun::ReleaseAll() {
    // Rolled back first: a failed statement leaves nothing usable before that.
    if (destination_ && destination_->InTransaction()) {
        destination_->RollbackTrans();
    }
    // The reader and the row copy work on the connections through plain pointers, so they go
    // before them. The intermediate file comes last, when the destination no longer has it open.
    rows_.reset();
    copy_.reset();
    destination_.reset();
    source_.reset();
    maps_.reset();
    columnPlan_.clear();
    RemoveIntermediateFile();
}

void TTableCopyRun::RemoveIntermediateFile() {
    if (intermediateFile_.isEmpty()) {
        return;
    }
    // The empty suffix stands for the file itself; the others are the side files SQLite may leave
    // next to it.
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
        QFile::remove(intermediateFile_ + QLatin1String(suffix));
    }
    QFile::remove(SqliteLockFileOf(intermediateFile_));
}

void TTableCopyRun::ReportProgress() {
    if (callbacks_.Progress) {
        callbacks_.Progress(progress_);
    }
}
