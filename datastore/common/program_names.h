#pragma once

#include <QString>

// The program-wide names every program of the system carries. They are empty (null)
// until InitRegistryAndServiceNames has run, which every program calls first thing.
extern QString UserCodeConstant;
extern QString RegistryRootKey;
extern QString BaseName;
extern QString ProductDisplayName;
extern QString ReservedName;
extern QString AlarmServiceName;
extern QString AlarmServiceDisplayName;
extern QString WebServerServiceName;
extern QString WebServerServiceDisplayName;
extern QString ReportServiceName;
extern QString ReportServiceDisplayName;
extern QString CollectorManagerServiceName;
extern QString CollectorManagerServiceDisplayName;
extern QString ModbusServerServiceName;
extern QString ModbusServerServiceDisplayName;
extern QString BackupServiceName;
extern QString BackupServiceDisplayName;
extern QString MessengerServiceName;

// The user-code constant is an installation setting: the machine registry value of
// this name under RegistryRootKey, with a built-in four-character default.
inline constexpr const char* kUserCodeConstantValueName = "UserCodeConstant";
inline constexpr const char* kDefaultUserCodeConstant = "Qv7R";

// Fills the names above, once per process: later calls, from any thread, change nothing.
void InitRegistryAndServiceNames();
