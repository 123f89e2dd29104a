/*
 * Derives the program's INI and log names from one stem and owns the INI object.
 */
#include "unattended/program_files.h"

#include <QFile>
#include <QFileInfo>

#include "platform/ini_file.h"
#include "platform/paths.h"
#include "unattended/status_display.h"

TProgramFiles::TProgramFiles(const QString& stem)
    : stem_(stem), ini_(std::make_unique<qorv::platform::TIniFile>(stem + QStringLiteral(".ini"), 0600)) {}

// Defined here, where TIniFile is complete, because the unique_ptr deletes it.
TProgramFiles::~TProgramFiles() = default;

TProgramFiles& TProgramFiles::OfThisProgram() {
    static TProgramFiles files(qorv::platform::ProgramFolder() + QLatin1Char('/') + ThisProgramName());
    return files;
}

QString TProgramFiles::ThisProgramName() {
    // Cuts just the last extension: "a.b.exe" gives "a.b".
    return QFileInfo(qorv::platform::ProgramFile()).completeBaseName();
}

QString TProgramFiles::IniFileName() const {
    return ini_->FileName();
}

QString TProgramFiles::LogFileName() const {
    return stem_ + QStringLiteral(".log");
}

void TProgramFiles::AppendToLog(const QString& line) const {
    QFile log(LogFileName());
    if (log.open(QIODevice::Append | QIODevice::Text)) {
        // Line breaks inside the text become blanks, so one call adds one line.
        log.write(PrintableText(line).toUtf8() + '\n');
    }
}
