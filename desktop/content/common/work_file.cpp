/*
 * Gives file names another extension and rewrites work files through a caller's function, counting
 * an exception from it as a failed attempt.
 */
#include "desktop/content/common/work_file.h"

#include <QFile>
#include <QThread>

QString ChangeFileExt(const QString& fileName, const QString& extension) {
    const qsizetype slash = fileName.lastIndexOf(QLatin1Char('/'));
    const qsizetype point = fileName.lastIndexOf(QLatin1Char('.'));
    // No point, or one in a folder as in "a.b/rep" (point 1, slash 3), keeps the whole name as the
    // stem.
    const QString stem = point > slash ? fileName.left(point) : fileName;
    return stem + extension;
}

bool WriteWorkFile(const QString& fileName, const std::function<bool(const QString&)>& write, int attempts,
                   int waitMs) {
    for (int attempt = 0; attempt < attempts; ++attempt) {
        bool written = false;
        try {
            written = (!QFile::exists(fileName) || QFile::remove(fileName)) && write(fileName);
        } catch (...) {
            written = false;
        }
        if (written) {
            return true;
        }
        // Ten attempts at 100 ms sleep nine times, on the calling thread.
        if (attempt + 1 < attempts) {
            QThread::msleep(static_cast<unsigned long>(waitMs));
        }
    }
    return false;
}
