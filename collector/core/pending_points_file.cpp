/*
 * Carries queued records over a restart in text files with one record per line. Loading moves the
 * main file to an aside name and queues its records as a batch tied to that aside, which the queue
 * deletes once the batch is done. Saving goes the other way: it empties the queue, appends the
 * records to the main file and deletes their asides only after that write has succeeded. A batch
 * that is not queued yet can also be written straight to an aside of its own.
 */
#include "collector/core/pending_points_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>

#include "collector/core/point_queue.h"
#include "platform/atomic_file.h"

namespace {

const QString kAsideSuffix = QStringLiteral(".loading");

// 0 for "<file>.loading", n for "<file>.loading.n", -1 for any other name.
int AsideNumber(const QString& fileName, const QString& candidate) {
    const QString stem = QFileInfo(fileName).fileName() + kAsideSuffix;
    if (candidate == stem) {
        return 0;
    }
    if (!candidate.startsWith(stem + QLatin1Char('.'))) {
        return -1;
    }
    bool isNumber = false;
    const int number = candidate.mid(stem.size() + 1).toInt(&isNumber);
    // A written 0 is refused because 0 already stands for the name without a number.
    return isNumber && number > 0 ? number : -1;
}

// Queues the lines of an aside file as one batch that keeps the file until it is done;
// false when it cannot be read.
bool QueueAside(const QString& aside, TPointQueue& queue, int& queued) {
    QFile file(aside);
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    const QByteArray contents = file.readAll();
    file.close();
    TPointBatch batch;
    for (const QByteArray& line : contents.split('\n')) {
        // The newline after the last record leaves an empty piece at the end, which must not
        // become a record. Trimming also takes off a carriage return.
        const QString text = QString::fromUtf8(line).trimmed();
        if (!text.isEmpty()) {
            batch.push_back(std::make_unique<TPointRecord>(text));
        }
    }
    queued += static_cast<int>(batch.size());
    // The queue ignores an empty batch and would never delete its file, so a file without records
    // is removed here.
    if (batch.empty()) {
        QFile::remove(aside);
    } else {
        queue.Add(std::move(batch), aside);
    }
    return true;
}

}  // namespace

QStringList PendingPointsAsideFiles(const QString& fileName) {
    const QFileInfo info(fileName);
    std::vector<std::pair<int, QString>> found;
    const QStringList names =
        info.dir().entryList({info.fileName() + kAsideSuffix + QLatin1Char('*')}, QDir::Files);
    for (const QString& name : names) {
        const int number = AsideNumber(fileName, name);
        if (number >= 0) {
            found.emplace_back(number, info.dir().filePath(name));
        }
    }
    // The pairs sort by number first, so 10 comes after 9; sorted as text it would come before.
    std::sort(found.begin(), found.end());
    QStringList files;
    for (const auto& entry : found) {
        files << entry.second;
    }
    return files;
}

int LoadPendingPoints(const QString& fileName, TPointQueue& queue) {
    int queued = 0;
    if (fileName.isEmpty()) {
        return 0;
    }
    const QStringList asides = PendingPointsAsideFiles(fileName);
    for (const QString& aside : asides) {
        QueueAside(aside, queue, queued);
    }
    if (!QFile::exists(fileName)) {
        return queued;
    }
    // The new aside gets one more than the highest number found, so that it sorts as the newest:
    // with 0 and 3 present it becomes 4, and the gap stays.
    int next = 0;
    for (const QString& aside : asides) {
        next = std::max(next, AsideNumber(fileName, QFileInfo(aside).fileName()) + 1);
    }
    const QString aside = fileName + kAsideSuffix + (next == 0 ? QString() : QStringLiteral(".%1").arg(next));
    // The file is read only after the rename has succeeded. Were it queued under its own name,
    // SavePendingPoints would append the same records to it a second time.
    if (QFile::rename(fileName, aside)) {
        QueueAside(aside, queue, queued);
    }
    return queued;
}

QString SaveBatchAside(const QString& fileName, const TPointBatch& batch, QString* error) {
    if (fileName.isEmpty()) {
        if (error) {
            *error = QStringLiteral("No file for pending points is set");
        }
        return QString();
    }
    QByteArray lines;
    for (const auto& record : batch) {
        lines += record->ToText().toUtf8() + '\n';
    }
    // Numbers start at 1 here; the name without a number is used only by LoadPendingPoints.
    int next = 1;
    for (const QString& aside : PendingPointsAsideFiles(fileName)) {
        next = std::max(next, AsideNumber(fileName, QFileInfo(aside).fileName()) + 1);
    }
    // Another writer may take a number first: try the next ones.
    for (int attempt = 0; attempt < 100; ++attempt, ++next) {
        const QString aside = fileName + kAsideSuffix + QStringLiteral(".%1").arg(next);
        bool taken = false;
        if (qorv::platform::CreateFileAtomically(aside, lines, 0644, error, &taken)) {
            return aside;
        }
        // Only a name that was taken meanwhile is worth the next number; any other failure ends
        // the attempts.
        if (!taken) {
            return QString();
        }
    }
    return QString();
}

bool SavePendingPoints(const QString& fileName, TPointQueue& queue, QString* error) {
    QStringList sourceFiles;
    // The list names only files whose records are all in these batches. Files that the store
    // thread or a reader still needs are left out and stay on disk.
    const std::deque<TPointBatch> batches = queue.TakeAll(&sourceFiles);
    QByteArray lines;
    for (const TPointBatch& batch : batches) {
        for (const auto& record : batch) {
            lines += record->ToText().toUtf8() + '\n';
        }
    }
    // With nothing to write the main file stays untouched, but the listed source files are still
    // removed below.
    if (!lines.isEmpty()) {
        QFile existing(fileName);
        QByteArray contents;
        if (existing.exists()) {
            if (!existing.open(QIODevice::ReadOnly)) {
                if (error) {
                    *error = existing.errorString();
                }
                return false;
            }
            contents = existing.readAll();
            existing.close();
            // Without this newline the first new record would run on into the last old line.
            if (!contents.isEmpty() && !contents.endsWith('\n')) {
                contents += '\n';
            }
        }
        if (!qorv::platform::WriteFileAtomically(fileName, contents + lines, -1, error)) {
            return false;
        }
    }
    // The asides go last: deleted before the write, their records would be lost in a crash between
    // the two steps.
    for (const QString& file : sourceFiles) {
        QFile::remove(file);
    }
    return true;
}
