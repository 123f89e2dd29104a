/*
 * Gives the program-wide name variables their values, once in the life of the process.
 * InitRegistryAndServiceNames sends its callers through a once flag to FillNames, which asks
 * ReadUserCodeConstant for the one name that comes from the machine registry and sets the others
 * from literals. The variables are plain globals without a lock of their own, so a thread has to
 * call InitRegistryAndServiceNames before it reads them.
 */
#include "datastore/common/program_names.h"

#include <mutex>

#include "platform/registry.h"

QString UserCodeConstant;
QString RegistryRootKey;
QString BaseName;
QString ProductDisplayName;
QString ReservedName;
QString AlarmServiceName;
QString AlarmServiceDisplayName;
QString WebServerServiceName;
QString WebServerServiceDisplayName;
QString ReportServiceName;
QString ReportServiceDisplayName;
QString CollectorManagerServiceName;
QString CollectorManagerServiceDisplayName;
QString ModbusServerServiceName;
QString ModbusServerServiceDisplayName;
QString BackupServiceName;
QString BackupServiceDisplayName;
QString MessengerServiceName;

namespace {

// A key that cannot be opened and a value that reads as empty both end in the built-in default, so
// the result is never empty.
QString ReadUserCodeConstant(const QString& rootKey) {
    qorv::platform::TRegistry registry(qorv::platform::HKEY_LOCAL_MACHINE);
    if (registry.OpenKeyReadOnly(rootKey)) {
        const QString configured = registry.ReadString(QString::fromLatin1(kUserCodeConstantValueName));
        if (!configured.isEmpty()) {
            return configured;
        }
    }
    return QString::fromLatin1(kDefaultUserCodeConstant);
}

void FillNames();

}  // namespace

void InitRegistryAndServiceNames() {
    // The web server's threads read these names while others may call this: they are
    // written once per process and never again.
    static std::once_flag once;
    // A caller that arrives while FillNames is still running waits here until it has finished, so
    // the names are complete when this returns.
    std::call_once(once, FillNames);
}

namespace {

void FillNames() {
    const QString rootKey = QStringLiteral("\\Software\\QORV\\qorvLumetrax");
    // The local key is passed on because RegistryRootKey is still null here; the next statement
    // sets it.
    UserCodeConstant = ReadUserCodeConstant(rootKey);
    RegistryRootKey = rootKey;
    BaseName = QStringLiteral("qorvLumetrax");
    ProductDisplayName = QStringLiteral("QORV-Lumetrax");
    ReservedName = QStringLiteral("");
    AlarmServiceName = QStringLiteral("qorvLumetraxAlarm");
    AlarmServiceDisplayName = QStringLiteral("QORV-Lumetrax Alarm Scanner");
    WebServerServiceName = QStringLiteral("qorvLumetraxWebServer");
    WebServerServiceDisplayName = QStringLiteral("QORV-Lumetrax WebServer");
    ReportServiceName = QStringLiteral("qorvLumetraxReport");
    ReportServiceDisplayName = QStringLiteral("QORV-Lumetrax Report Scheduler");
    CollectorManagerServiceName = QStringLiteral("qorvLumetraxCollectorManager");
    CollectorManagerServiceDisplayName = QStringLiteral("QORV-Lumetrax Collector Manager");
    ModbusServerServiceName = QStringLiteral("qorvLumetraxModbusServer");
    ModbusServerServiceDisplayName = QStringLiteral("QORV-Lumetrax MODBUS Server");
    BackupServiceName = QStringLiteral("qorvLumetraxBackupService");
    BackupServiceDisplayName = QStringLiteral("QORV-Lumetrax Backup Service");
    MessengerServiceName = QStringLiteral("qorvMessenger");
}

}  // namespace
