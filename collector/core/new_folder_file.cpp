/*
 * Writes content into a temporary file inside the target folder, forces it to disk and only then
 * gives it its final name, so that no reader meets a half-written file under that name. Open has
 * to succeed before Device is used. Place and Replace both flush first and differ in what a taken
 * name means: Place moves on to the next candidate, Replace overwrites. The free functions at the
 * end wrap these steps into one call and form the candidate names by numbering the time stamp.
 */
#include "collector/core/new_folder_file.h"

#include <unistd.h>

#include <QDir>
#include <QTemporaryFile>
#include <cerrno>
#include <cstdio>
#include <cstring>

TNewFolderFile::TNewFolderFile(QString folder) : folder_(std::move(folder)) {}

TNewFolderFile::~TNewFolderFile() = default;  // QTemporaryFile removes its file

bool TNewFolderFile::Open(QString* error) {
    if (folder_.isEmpty()) {
        // Never the working folder by accident.
        if (error) {
            *error = QStringLiteral("No folder to write into");
        }
        return false;
    }
    // The temporary file lies in the target folder itself because neither link nor rename can
    // cross file systems.
    file_ = std::make_unique<QTemporaryFile>(QDir(folder_).filePath(QStringLiteral(".new-XXXXXX")));
    if (file_->open()) {
        // Read by other programs as well, as every import file.
        file_->setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
        return true;
    }
    if (error) {
        *error = QStringLiteral("Cannot create a file in %1: %2").arg(folder_, file_->errorString());
    }
    // With the pointer empty, a later Flush reports an error instead of working on a file that
    // never opened.
    file_.reset();
    return false;
}

// Needs a successful Open and no successful Replace since, because Replace gives the file object
// up.
QFile& TNewFolderFile::Device() {
    return *file_;
}

bool TNewFolderFile::Flush(QString* error) {
    if (!file_) {
        if (error) {
            *error = QStringLiteral("Cannot create a file in ") + folder_;
        }
        return false;
    }
    // flush hands Qt's buffer to the system and fsync hands the system's to the disk. Both must be
    // done before the final name appears, or a crash could leave that name on incomplete content.
    if (!file_->flush() || ::fsync(file_->handle()) != 0) {
        if (error) {
            *error = QStringLiteral("Cannot write a file in %1: %2").arg(folder_, file_->errorString());
        }
        return false;
    }
    return true;
}

bool TNewFolderFile::Replace(const QString& path, QString* error) {
    if (!Flush(error)) {
        return false;
    }
    // The rename swaps the name in one step: whoever opens the path gets the old file or the new
    // one, each whole.
    if (::rename(QFile::encodeName(file_->fileName()).constData(), QFile::encodeName(path).constData()) != 0) {
        if (error) {
            *error = QStringLiteral("Cannot write %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        }
        return false;
    }
    file_->setAutoRemove(false);  // its name is gone
    file_.reset();
    return true;
}

QString TNewFolderFile::Place(const std::function<QString(int attempt)>& nameFor, QString* error) {
    const auto fail = [error](const QString& why) {
        if (error) {
            *error = why;
        }
        return QString();
    };
    if (!Flush(error)) {
        return QString();
    }
    const QByteArray source = QFile::encodeName(file_->fileName());
    for (int attempt = 0; attempt < kMostNames; ++attempt) {
        const QString target = QDir(folder_).filePath(nameFor(attempt));
        // A link fails when the name is taken, where a rename would replace the file.
        if (::link(source.constData(), QFile::encodeName(target).constData()) == 0) {
            // The file now has two names. The temporary one goes when this object is destroyed,
            // and the content stays under the target name.
            return target;
        }
        // Only a taken name leads to another attempt; any other error ends the search at once.
        if (errno != EEXIST) {
            return fail(QStringLiteral("Cannot write %1: %2")
                            .arg(target, QString::fromLocal8Bit(std::strerror(errno))));
        }
    }
    return fail(QStringLiteral("No free file name for %1 in %2").arg(nameFor(0), folder_));
}

QString WriteUnderFreeName(const QString& folder, const std::function<QString(int attempt)>& nameFor,
                           const QByteArray& content, QString* error) {
    TNewFolderFile file(folder);
    if (!file.Open(error)) {
        return QString();
    }
    // A short write counts as a failure, and leaving the function then removes the temporary file
    // before it gets a final name.
    if (file.Device().write(content) != content.size()) {
        if (error) {
            *error = QStringLiteral("Cannot write a file in %1: %2").arg(folder, file.Device().errorString());
        }
        return QString();
    }
    return file.Place(nameFor, error);
}

QString NumberedTimeStamp(const QString& stamp, int number) {
    QString numbered = stamp;
    const qsizetype point = numbered.lastIndexOf(QLatin1Char('.'));
    if (point < 0) {
        numbered += QStringLiteral(".000");
    } else {
        // The fraction is filled up to milliseconds so that the number cannot change the time:
        // "120000.25" with 7 gives "120000.2507", where "120000.257" would be a different time. A
        // longer fraction is kept as it is.
        while (numbered.size() - point - 1 < 3) {
            numbered += QLatin1Char('0');
        }
    }
    return numbered + QString::number(number);
}

QString NumberedImportFileName(const QString& fileName, int number) {
    if (number == 0) {
        return fileName;
    }
    // The extension follows the last point after the last "_" (the time's own fraction
    // comes before it).
    const qsizetype timeStart = fileName.lastIndexOf(QLatin1Char('_')) + 1;
    const qsizetype extension = fileName.lastIndexOf(QLatin1Char('.'));
    // A last point that comes before the time is no extension, and the time then runs to the end
    // of the name. In "A_1_120000.txt" the time starts at 4 and ends at 10, so number 2 gives
    // "A_1_120000.0002.txt".
    const qsizetype end = extension >= timeStart ? extension : fileName.size();
    return fileName.left(timeStart) + NumberedTimeStamp(fileName.mid(timeStart, end - timeStart), number) +
           fileName.mid(end);
}

QString WriteNewImportFile(const QString& folder, const QString& fileName, const QByteArray& content,
                           QString* error) {
    return WriteUnderFreeName(
        folder, [&](int attempt) { return NumberedImportFileName(fileName, attempt); }, content, error);
}
