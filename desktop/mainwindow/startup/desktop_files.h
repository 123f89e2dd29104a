#pragma once

#include <QString>

// Where the desktop program keeps its files. Every desktop library asks here.

// The per-user settings file qorvLumetrax.INI in the user's configuration folder.
QString DesktopIniFileName();

// The folder of the generated page, report and asset files, ending in "/". The
// registry value "workingpath" names it when it names an existing folder; otherwise it
// is a folder private to the user (mode 0700, owned by the user) under the system's
// temporary folder, since fixed file names in a shared folder could be planted or read
// by another user.
QString WorkFolder();
// Chooses the work folder as described above (done once by the main window at start).
QString ChooseWorkFolder(const QString& registryWorkingPath);
void SetWorkFolder(const QString& folder);

// The private per-user folder under `tempRoot`: created with mode 0700, or, when it
// exists, accepted only as a real folder (no link) owned by this user, its mode cut
// back to 0700. When that folder cannot be used, a fresh uniquely named one is made.
// Empty when nothing could be made. Ends in "/".
QString PrivateWorkFolder(const QString& tempRoot);
