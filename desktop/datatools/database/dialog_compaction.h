#pragma once

#include <QColor>
#include <QStringList>
#include <functional>

#include "datastore/maintenance/compaction.h"
#include "datastore/maintenance/service_pause.h"

class QWidget;

// The compaction of the connection dialog's SQLite database. The services that hold the
// database are stopped only after the user agreed, and are kept in StoppedServices
// until a compaction succeeds, so a retry after a failure asks about the same services
// without looking for them again. Finish starts whatever is still stopped; the dialog
// calls it however it closes.
class TDialogCompaction {
public:
    explicit TDialogCompaction(QWidget* parent);
    ~TDialogCompaction();

    TDialogCompaction(const TDialogCompaction&) = delete;
    TDialogCompaction& operator=(const TDialogCompaction&) = delete;

    // Seams: the compaction itself, the services considered and the stop waits.
    std::function<TCompactionResult(const QString&, const TCompactionOptions&)> Compact = CompactSqliteDatabase;
    std::function<QStringList()> Candidates = CompactionServiceCandidates;
    TServiceWaits Waits;
    // Where the progress and the result go (the dialog's RepairLab).
    std::function<void(const QString& text, const QColor& colour)> ShowLine;

    // Asks, compacts and reports. True when the database was compacted.
    bool Run(const QString& databaseFile);
    // Starts the services a failed compaction left stopped.
    void Finish();

    const QStringList& StoppedServices() const { return stoppedServices_; }

private:
    QStringList StopHolders();
    void Show(const QString& text, const QColor& colour) const;
    void ShowFailure(const QString& text, const QString& detail) const;

    QWidget* parent_;
    QStringList stoppedServices_;
    bool asked_ = false;
};
