#include "collector/core/collector_files.h"

#include <QFile>
#include <QFileInfo>

#include "collector/core/status_display.h"
#include "platform/ini_file.h"
#include "platform/paths.h"

QString CollectorProgramName() {
    return QFileInfo(qorv::platform::ProgramFile()).completeBaseName();
}

QString CollectorProgramPath() {
    return qorv::platform::ProgramFolder() + QLatin1Char('/') + CollectorProgramName();
}

QString CollectorIniFileName() {
    return CollectorProgramPath() + QStringLiteral(".ini");
}

QString CollectorLogFileName() {
    return CollectorProgramPath() + QStringLiteral(".log");
}

qorv::platform::TIniFile& CollectorIniFile() {
    // Passwords are kept as typed in this file: keep it to its owner.
    static qorv::platform::TIniFile file(CollectorIniFileName(), 0600);
    return file;
}

int ReadErrorNumber(const QString& key) {
    return CollectorIniFile().ReadInteger(QLatin1String(kSettingsSection), key, -1);
}

void WriteErrorNumber(const QString& key, int number) {
    CollectorIniFile().WriteInteger(QLatin1String(kSettingsSection), key, number);
}

void AppendToLogFile(const QString& line) {
    QFile log(CollectorLogFileName());
    if (log.open(QIODevice::Append | QIODevice::Text)) {
        log.write(PrintableText(line).toUtf8() + '\n');
    }
}
