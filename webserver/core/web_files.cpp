/*
 * Turns a requested name into a local path under the web root. SanitizePath brings the name to
 * backslash form, MayReadProfileFolder decides whether this user may ask for it, and
 * FindFileNoCase then tries the user's profile folder, the common one and the root, in that order.
 * An empty string means refusal or no match at each step, so callers test for it before going on.
 */
#include "webserver/core/web_files.h"

#include <QDir>
#include <QFileInfo>

#include "webserver/core/request_context.h"
#include "webserver/core/server_properties.h"

QString SanitizePath(const QString& document) {
    QString path = document;
    path.replace(QLatin1Char('/'), QLatin1Char('\\'));
    // The test is on the text, not on whole parts, so a name such as "a..b.htm" is refused too.
    if (path.contains(QLatin1String(".."))) return QString();
    return path;
}

QString FindFileNoCase(const QString& root, const QString& relative) {
    const QStringList parts = relative.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
    if (parts.isEmpty()) return QString();
    QString current = root;
    for (int i = 0; i < parts.size(); ++i) {
        const QString& part = parts[i];
        // A "/" inside a part would let it span several folder levels in one step.
        if (part == QLatin1String(".") || part == QLatin1String("..") || part.contains(QLatin1Char('/')) ||
            part.contains(QChar(0))) {
            return QString();
        }
        const bool last = i == parts.size() - 1;
        const QString exact = current + QLatin1Char('/') + part;
        const QFileInfo exactInfo(exact);
        // The exact spelling wins over names that differ only in case, and saves listing the
        // folder. Middle parts must be folders and the last one a file.
        if (exactInfo.exists() && (last ? exactInfo.isFile() : exactInfo.isDir())) {
            current = exact;
            continue;
        }
        const QStringList entries =
            QDir(current).entryList(last ? QDir::Files : QDir::Dirs | QDir::NoDotAndDotDot);
        QString found;
        for (const QString& entry : entries) {
            if (entry.compare(part, Qt::CaseInsensitive) == 0) {
                found = entry;
                break;
            }
        }
        if (found.isEmpty()) return QString();
        current += QLatin1Char('/') + found;
    }
    // A link inside the web root must not lead out of it.
    const QString canonicalRoot = QFileInfo(root).canonicalFilePath();
    // Both paths are compared with links resolved. The added "/" keeps a root "/srv/web" from
    // accepting "/srv/web2/a.htm".
    const QString canonical = QFileInfo(current).canonicalFilePath();
    if (canonicalRoot.isEmpty() || !canonical.startsWith(canonicalRoot + QLatin1Char('/'))) return QString();
    return current;
}

namespace {

// A profile folder holds one user's own pages: only that user (and administrators) may
// read it; "common" is everybody's.
bool MayReadProfileFolder(const TIdVardelContext& context, const QString& safeName) {
    const QString profiles = QStringLiteral("\\profiles\\");
    if (!safeName.startsWith(profiles, Qt::CaseInsensitive) || context.IsAdministrator) return true;
    // The leading "\" makes section 0 empty: in "\profiles\anna\a.htm", section 1 is "profiles"
    // and section 2 "anna".
    const QString folder = safeName.section(QLatin1Char('\\'), 2, 2);
    if (safeName.count(QLatin1Char('\\')) < 3) return true;  // a file in "\profiles" itself
    return folder.compare(QLatin1String("common"), Qt::CaseInsensitive) == 0 ||
           (profiles + folder).compare(context.ProfileFolder, Qt::CaseInsensitive) == 0;
}

}  // namespace

QString ResolveProfileFile(const TIdVardelContext& context, const QString& name) {
    const QString root = context.Properties ? context.Properties->WebDataFolder : QString();
    const QString safeName = SanitizePath(name);
    if (!MayReadProfileFolder(context, safeName)) return QString();
    if (!context.ProfileFolder.isEmpty()) {
        const QString profile = SanitizePath(context.ProfileFolder);
        if (!profile.isEmpty()) {
            // A doubled "\" at the join does no harm, since FindFileNoCase skips empty parts.
            const QString found = FindFileNoCase(root, profile + QLatin1Char('\\') + safeName);
            if (!found.isEmpty()) return found;
        }
    }
    QString found = FindFileNoCase(root, QStringLiteral("profiles\\common\\") + safeName);
    if (!found.isEmpty()) return found;
    found = FindFileNoCase(root, safeName);
    if (!found.isEmpty()) return found;
    // Nothing was found, so the name is returned in the caller's own spelling, for a file that
    // does not exist yet.
    QString relative = safeName;
    relative.replace(QLatin1Char('\\'), QLatin1Char('/'));
    while (relative.startsWith(QLatin1Char('/'))) relative.remove(0, 1);
    const QString path = root + QLatin1Char('/') + relative;
    // A path that exists but was refused above (it leads out of the web root) is no file.
    return QFileInfo::exists(path) ? QString() : path;
}
