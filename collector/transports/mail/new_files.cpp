#include "collector/transports/mail/new_files.h"

#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryFile>
#include <cerrno>
#include <cstring>

#include "collector/core/safe_file_names.h"

namespace {

// Two such parts, a module and the time stay below the 255 bytes of a file name.
constexpr qsizetype kMaxPartBytes = 96;

}  // namespace

QString WriteUnderFreeName(const QString& folder, const std::function<QString(int attempt)>& nameFor,
                           const QByteArray& content, QString* error) {
    const auto fail = [error](const QString& why) {
        if (error) {
            *error = why;
        }
        return QString();
    };
    // A dot name that matches none of the import patterns, so no reader takes it half done.
    QTemporaryFile temporary(QDir(folder).filePath(QStringLiteral(".mail-XXXXXX")));
    if (!temporary.open()) {
        return fail(QStringLiteral("Cannot create a file in %1: %2").arg(folder, temporary.errorString()));
    }
    if (temporary.write(content) != content.size() || !temporary.flush() ||
        ::fsync(temporary.handle()) != 0) {
        return fail(QStringLiteral("Cannot write a file in %1: %2").arg(folder, temporary.errorString()));
    }
    const QByteArray source = QFile::encodeName(temporary.fileName());
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const QString target = QDir(folder).filePath(nameFor(attempt));
        // A link fails when the name is taken, where a rename would replace the file.
        if (::link(source.constData(), QFile::encodeName(target).constData()) == 0) {
            return target;
        }
        if (errno != EEXIST) {
            return fail(QStringLiteral("Cannot write %1: %2")
                            .arg(target, QString::fromLocal8Bit(std::strerror(errno))));
        }
    }
    return fail(QStringLiteral("No free file name for %1 in %2").arg(nameFor(0), folder));
}

QString WriteNewImportFile(const QString& folder, const QString& stem, const QString& extension,
                           const QByteArray& content, QString* error) {
    return WriteUnderFreeName(
        folder,
        [&](int attempt) {
            return attempt == 0
                       ? stem + extension
                       : stem + QStringLiteral(".%1").arg(attempt, 3, 10, QLatin1Char('0')) + extension;
        },
        content, error);
}

QString MailFileNamePart(const QString& text) {
    QString part = SafeFileNamePart(text);
    while (part.toUtf8().size() > kMaxPartBytes) {
        part.chop(part.size() >= 2 && part.back().isLowSurrogate() ? 2 : 1);
    }
    return part;
}
