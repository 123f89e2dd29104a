#pragma once

#include <QString>
#include <QStringList>

// The files of `folder` whose names match `pattern` (wildcards, case ignored), at most
// `limit` of them, sorted by name. The limit keeps a pass short and its lists small
// however many files wait: the rest follow in later passes.
QStringList ListFolderFiles(const QString& folder, const QString& pattern, int limit);

// Grows the number of names a pass takes: at most this many more than the pass before.
inline constexpr int kMoreNamesPerPass = 100;
