/*
 * Builds, once per process, two "name=value" lists that link content types and file extensions,
 * and hands their entries to callers. FillMimeMaps adds them to the lists it is given;
 * MimeTypeOfExtension searches the list held by a connection, which has to be filled first. Entry
 * order decides which type an extension gets: preferred suffixes, then the built-in pairs, then
 * the remaining suffixes.
 */
#include "datastore/common/mime_types.h"

#include <QMimeDatabase>
#include <QMimeType>
#include <QSet>

#include "datastore/sql/connection.h"
#include "datastore/common/string_list.h"

namespace {

struct TMimeMaps {
    TStringList mimeToExt;
    TStringList extToMime;
};

void AddPair(TMimeMaps& maps, const QString& contentType, const QString& extension) {
    maps.mimeToExt.Add(contentType.toLower() + QLatin1Char('=') + extension);
    // Names are stored in lower case, which is why MimeTypeOfExtension lowers the extension it
    // looks up.
    maps.extToMime.Add(extension.toLower() + QLatin1Char('=') + contentType.toLower());
}

// Read once per process: the system's MIME database does not change while it runs.
const TMimeMaps& SystemMimeMaps() {
    // A local static is initialized once even when several threads arrive together, and is only
    // read afterwards.
    static const TMimeMaps maps = [] {
        TMimeMaps built;
        const QList<QMimeType> types = QMimeDatabase().allMimeTypes();
        for (const QMimeType& type : types) {
            const QString suffix = type.preferredSuffix();
            if (!suffix.isEmpty()) {
                AddPair(built, type.name(), QLatin1Char('.') + suffix);
            }
        }
        const char* defaults[][2] = {
            {".csv", "text/csv"},
            {".xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
            {".docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
            {".kml", "application/vnd.google-earth.kml+xml"},
            {".exe", "application/x-msdownload"},
            {".zip", "application/x-zip-compressed"},
            {".pdf", "application/pdf"},
        };
        for (const auto& pair : defaults) {
            AddPair(built, QLatin1String(pair[1]), QLatin1String(pair[0]));
        }
        // Every other suffix of a type names it too (".htm" as well as ".html"), as the
        // MIME database itself resolves a file of that suffix; added last, so preferred
        // suffixes and the defaults above keep their types.
        const QMimeDatabase database;
        // Several types may list one suffix; it is resolved once, and the database's answer counts
        // rather than whichever type comes first.
        QSet<QString> added;
        for (const QMimeType& type : types) {
            for (const QString& suffix : type.suffixes()) {
                const QString lower = suffix.toLower();
                if (suffix == type.preferredSuffix() || added.contains(lower)) continue;
                added.insert(lower);
                // The name alone is examined, so no such file has to exist.
                const QMimeType resolved =
                    database.mimeTypeForFile(QStringLiteral("file.") + suffix, QMimeDatabase::MatchExtension);
                // The default type stands for "no match" and would hide that the extension is
                // unknown.
                if (resolved.isValid() && !resolved.isDefault()) {
                    // Only this direction gets the entry, so a type still leads back to its
                    // preferred suffix.
                    built.extToMime.Add(QLatin1Char('.') + lower + QLatin1Char('=') + resolved.name().toLower());
                }
            }
        }
        return built;
    }();
    return maps;
}

}  // namespace

void FillMimeMaps(TStringList& mimeToExt, TStringList& extToMime) {
    const TMimeMaps& maps = SystemMimeMaps();
    for (int i = 0; i < maps.mimeToExt.Count(); ++i) {
        mimeToExt.Add(maps.mimeToExt[i]);
    }
    for (int i = 0; i < maps.extToMime.Count(); ++i) {
        extToMime.Add(maps.extToMime[i]);
    }
}

QString MimeTypeOfExtension(TVardelDatabase* connection, const QString& extension) {
    if (!connection || extension.isEmpty()) {
        return QString();
    }
    return connection->ExtToMime.Values(extension.toLower());
}
