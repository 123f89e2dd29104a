/*
 * Binds the collector's file functions to the shared TProgramFiles object, which each of them
 * fetches anew, so no path or handle is held here. Messenger error numbers go into the same INI
 * section as the settings.
 */
#include "collector/core/collector_files.h"

#include <QFile>

#include "platform/atomic_file.h"
#include "platform/ini_file.h"
#include "unattended/program_files.h"

QString CollectorProgramName() {
    return TProgramFiles::ThisProgramName();
}

QString CollectorProgramPath() {
    return TProgramFiles::OfThisProgram().Stem();
}

QString CollectorIniFileName() {
    return TProgramFiles::OfThisProgram().IniFileName();
}

QString CollectorLogFileName() {
    return TProgramFiles::OfThisProgram().LogFileName();
}

qorv::platform::TIniFile& CollectorIniFile() {
    return TProgramFiles::OfThisProgram().IniFile();
}

int ReadErrorNumber(const QString& key) {
    return CollectorIniFile().ReadInteger(QLatin1String(kSettingsSection), key, -1);
}

void WriteErrorNumber(const QString& key, int number) {
    CollectorIniFile().WriteInteger(QLatin1String(kSettingsSection), key, number);
}

void AppendToLogFile(const QString& line) {
    TProgramFiles::OfThisProgram().AppendToLog(line);
}

bool CopyFileReplacing(const QString& source, const QString& target) {
    QFile file(source);
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    const QByteArray content = file.readAll();
    // readAll returns whatever it got even when a read fails midway, so the error state is tested
    // first: a truncated content then never reaches the target, and an existing file there stays.
    return file.error() == QFile::NoError && qorv::platform::WriteFileAtomically(target, content);
}
