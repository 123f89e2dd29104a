#pragma once

// The desktop program's work folder is one per user; test processes running side by side
// would write each other's preview and page files there, so each test gets its own.

#include <QString>
#include <QTemporaryDir>

#include "desktop/mainwindow/startup/desktop_files.h"

namespace qorv::testing {

class TPrivateWorkFolder {
public:
    TPrivateWorkFolder() { SetWorkFolder(folder_.path() + QStringLiteral("/")); }
    ~TPrivateWorkFolder() { SetWorkFolder(QString()); }
    TPrivateWorkFolder(const TPrivateWorkFolder&) = delete;
    TPrivateWorkFolder& operator=(const TPrivateWorkFolder&) = delete;

private:
    QTemporaryDir folder_;
};

}  // namespace qorv::testing
