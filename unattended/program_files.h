#pragma once

#include <QString>
#include <memory>

namespace qorv::platform {
class TIniFile;
}

// An unattended program's own files lie in its folder and are named like the program
// file: "<folder>/<program>.ini" (section SETTINGS) and "<folder>/<program>.log".
class TProgramFiles {
public:
    // `stem`: the folder and the program's name without extension, joined.
    explicit TProgramFiles(const QString& stem);
    ~TProgramFiles();
    TProgramFiles(const TProgramFiles&) = delete;
    TProgramFiles& operator=(const TProgramFiles&) = delete;

    // The files of the running program (its folder may be moved by QORV_PROGRAM_DIR).
    static TProgramFiles& OfThisProgram();
    // The running program file's name without folder and extension.
    static QString ThisProgramName();

    // The folder and program name joined, without extension: the stem of every file
    // named like the program.
    const QString& Stem() const { return stem_; }
    QString IniFileName() const;
    QString LogFileName() const;

    // The settings file. Every thread writes through this one object: its writes are
    // serialised (also against a "/CONFIGURE" process) and each rewrites the file under
    // a temporary name, so a crash never leaves half a file. Settings may hold
    // passwords, so the file is kept to its owner.
    qorv::platform::TIniFile& IniFile() const { return *ini_; }

    // Appends one line and a line feed to the log file; failures are swallowed (the
    // caller has shown the line already).
    void AppendToLog(const QString& line) const;

private:
    QString stem_;
    std::unique_ptr<qorv::platform::TIniFile> ini_;
};

// The section of every setting and bookkeeping key.
inline constexpr const char* kSettingsSection = "SETTINGS";
