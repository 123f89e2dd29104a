/*
 * Writes a batch to a numbered file beside the pending-points file before handing it to the queue
 * together with that file's path. This order matters: once queued, the points already exist on
 * disk.
 */
#include "collector/transports/mail/journaled_batch.h"

#include <QFileInfo>

#include "collector/core/pending_points_file.h"
#include "collector/transports/mail/new_files.h"

namespace {

// The number after "<file>.loading." of the highest aside file; 0 when none has one.
int HighestAsideNumber(const QString& pendingPointsFile) {
    // A suffix that is not a number converts to 0 and so never raises the result.
    int highest = 0;
    const QString stem = QFileInfo(pendingPointsFile).fileName() + QStringLiteral(".loading.");
    for (const QString& aside : PendingPointsAsideFiles(pendingPointsFile)) {
        const QString name = QFileInfo(aside).fileName();
        if (name.startsWith(stem)) {
            highest = std::max(highest, name.mid(stem.size()).toInt());
        }
    }
    return highest;
}

}  // namespace

bool QueueJournaledBatch(TPointQueue& queue, TPointBatch batch, const QString& pendingPointsFile,
                         QString* error) {
    if (batch.empty()) {
        return true;
    }
    if (pendingPointsFile.isEmpty()) {
        queue.Add(std::move(batch));
        return true;
    }
    QByteArray lines;
    // The text must be taken before the batch is moved into the queue.
    for (const auto& record : batch) {
        lines += record->ToText().toUtf8() + '\n';
    }
    const QFileInfo file(pendingPointsFile);
    // Numbering goes on above the files still present: with ".loading.3" as the highest, first is
    // 4, and each attempt adds its own number to that.
    const int first = HighestAsideNumber(pendingPointsFile) + 1;
    const QString aside = WriteUnderFreeName(
        file.absolutePath(),
        [&](int attempt) { return file.fileName() + QStringLiteral(".loading.%1").arg(first + attempt); },
        lines, error);
    if (aside.isEmpty()) {
        return false;
    }
    queue.Add(std::move(batch), aside);
    return true;
}
