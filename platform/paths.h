#pragma once

#include <QString>

// The folders a program works in. Each can be moved by an environment variable, so
// that tests and side-by-side installations never touch the real ones.
namespace qorv::platform {

// The executable's folder, where INI files, log files, webdata/ and database/ lie
// (QORV_PROGRAM_DIR overrides it).
QString ProgramFolder();

// The full path of the running executable.
QString ProgramFile();

// Machine-wide settings: QORV_CONFIG_DIR, default /etc/qorvLumetrax.
QString ConfigFolder();

// Settings of the current user: QORV_USER_CONFIG_DIR, else $XDG_CONFIG_HOME/qorvLumetrax,
// else ~/.config/qorvLumetrax.
QString UserConfigFolder();

// Sockets and pid files: QORV_RUNTIME_DIR, else /run/qorvLumetrax for root, else
// $XDG_RUNTIME_DIR/qorvLumetrax, else a per-user folder under /tmp.
QString RuntimeFolder();

// Creates the folder (and its parents) when missing; true when it exists afterwards.
bool EnsureFolder(const QString& path);

}  // namespace qorv::platform
