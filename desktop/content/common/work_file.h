#pragma once

#include <QString>
#include <functional>

// The file name with its extension replaced: "repA.*" with ".htm" gives "repA.htm",
// "repA.htm" with ".pdf" "repA.pdf"; an empty extension leaves none. Only the last
// part of the name changes (a folder may hold points).
QString ChangeFileExt(const QString& fileName, const QString& extension);

// Writes a work file that the page's browser may still hold open: each attempt first
// deletes the file, then runs `write`; a failed attempt waits `waitMs`. True at the
// first attempt that succeeds.
inline constexpr int kWorkFileAttempts = 10;
bool WriteWorkFile(const QString& fileName, const std::function<bool(const QString& fileName)>& write,
                   int attempts = kWorkFileAttempts, int waitMs = 100);
