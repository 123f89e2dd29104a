#pragma once

#include <QString>
#include <QStringList>

#include "collector/core/point_queue.h"

// The pending-points file: one record text per line, holding the points that were
// still queued when the collector stopped.
//
// Its points are read exactly once and never lost: at start-up the file is renamed
// aside ("<file>.loading", "<file>.loading.1", ...) and its records queued as one
// batch; the aside file stays until the store thread has worked the batch off, or
// until the shutdown has saved what is left of it into the pending-points file again.
// After a crash the next start queues the aside files first, then the file itself.

// Queues the aside files and the file, each as a batch. A file that cannot be renamed
// or read stays where it is and is tried again at the next start. Returns the number of
// records queued.
int LoadPendingPoints(const QString& fileName, TPointQueue& queue);

// Appends every queued record to the file, in queue and batch order, empties the queue,
// and deletes the aside files of the saved batches. The file is rewritten under a
// temporary name and renamed, so a crash keeps either the old or the new file whole.
// False when the records could not be written (the aside files are then kept; the
// reason goes to `error`).
bool SavePendingPoints(const QString& fileName, TPointQueue& queue, QString* error = nullptr);

// Writes the records of a batch that is about to be queued into a new aside file, so
// that they are on disk before their source lets go of them (an SMS deleted from the
// modem): the next start queues them again should the collector not end in order.
// Returns the aside file, to be given to TPointQueue::Add as the batch's source file;
// empty when it could not be written (the reason goes to `error`).
QString SaveBatchAside(const QString& fileName, const TPointBatch& batch, QString* error = nullptr);

// The aside files of the file, oldest first.
QStringList PendingPointsAsideFiles(const QString& fileName);
