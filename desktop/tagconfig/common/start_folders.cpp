#include "desktop/tagconfig/common/start_folders.h"

#include <QFileInfo>

#include "desktop/mainwindow/startup/desktop_files.h"
#include "platform/ini_file.h"

namespace {

const QString kStartFolderSection = QStringLiteral("SETTINGS");

}  // namespace

QString StartFolder(const QString& key) {
    return qorv::platform::TIniFile(DesktopIniFileName()).ReadString(kStartFolderSection, key);
}

void RememberStartFolder(const QString& key, const QString& chosenFile) {
    if (chosenFile.isEmpty()) {
        return;
    }
    qorv::platform::TIniFile ini(DesktopIniFileName());
    ini.WriteString(kStartFolderSection, key, QFileInfo(chosenFile).absolutePath());
}
