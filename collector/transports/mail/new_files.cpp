#include "collector/transports/mail/new_files.h"

#include "collector/core/safe_file_names.h"

namespace {

// Two such parts, a module and the time stay below the 255 bytes of a file name.
constexpr qsizetype kMaxPartBytes = 96;

}  // namespace

QString WriteMailImportFile(const QString& folder, const QString& stem, const QString& extension,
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
