#pragma once

#include <QString>

#include "unattended/program_files.h"  // kSettingsSection

namespace qorv::platform {
class TIniFile;
}

// The collector's own files lie in the program's folder and are named like the program
// file: "<folder>/QORVDataCollector.ini", ".log", ".dat", ".lst". The INI and log file
// are those every unattended program has (TProgramFiles); these are the collector's
// names for them.

// The program's folder and name without extension, joined: the stem of those files.
QString CollectorProgramPath();
// The program file's name without folder and extension (the messenger's client name).
QString CollectorProgramName();
QString CollectorIniFileName();
QString CollectorLogFileName();

// The settings file. Every thread writes through this one object: its writes are
// serialised (also against the "/CONFIGURE" process) and each rewrites the file under a
// temporary name, so a crash never leaves half a file.
qorv::platform::TIniFile& CollectorIniFile();

// Messenger error numbers kept across restarts (key "StoreError", "TCPServerError", ...):
// -1 when none is open or the key cannot be read.
int ReadErrorNumber(const QString& key);
// Writes the number at once; failures are swallowed.
void WriteErrorNumber(const QString& key, int number);

// Appends one line and a line feed to the log file; failures are swallowed.
void AppendToLogFile(const QString& line);

// Copies the file under a temporary name and renames it into place, replacing a file of
// that name: whoever picks it up there never sees half of it. False when the source
// cannot be read (its writer may still hold it) or the copy not written.
bool CopyFileReplacing(const QString& source, const QString& target);
