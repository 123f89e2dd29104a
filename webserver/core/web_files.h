#pragma once

#include <QString>

class TIdVardelContext;

// Files of the web root. Names use "\" as in the stored pages and profiles; they are
// matched without case, since the content came from a case-insensitive file system.

// "/" becomes "\"; a path holding ".." becomes empty.
QString SanitizePath(const QString& document);
// The first existing of: web root + profile folder + name, web root + "\profiles\common"
// + name; otherwise web root + name (whether it exists or not). The result is a local
// path and always lies inside the web root. A name inside another user's profile folder
// ("\profiles\<other>\...") gives an empty path, except to an administrator.
QString ResolveProfileFile(const TIdVardelContext& context, const QString& name);
// The existing file under `root` whose relative "\"-path matches `relative` without
// case; empty when none, or when the path would leave the root.
QString FindFileNoCase(const QString& root, const QString& relative);
