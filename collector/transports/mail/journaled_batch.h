#pragma once

#include <QString>

#include "collector/core/point_queue.h"

// Queues a batch of points that come straight from a mail, so that the mail can be
// deleted from the server at once: the points are first written beside the
// pending-points file as one of its aside files, which the queue deletes once the store
// thread has worked the batch off, the shutdown saves what is left of it, and the next
// start queues it again after a crash. Without a pending-points file the batch is only
// queued. False (with `error`) when the points could not be written: nothing is queued.
bool QueueJournaledBatch(TPointQueue& queue, TPointBatch batch, const QString& pendingPointsFile,
                         QString* error);
