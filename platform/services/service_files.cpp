/*
 * Maps service names to their files and keeps the definition of each service as a small INI file.
 * A definition lies in the services folder under the configuration folder, while the pid and state
 * files lie in the runtime folder. The file name is the identity of a service: listing derives the
 * names from it, and reading takes the name from the caller, not from the contents.
 */
#include "platform/services/service_files.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include "platform/atomic_file.h"
#include "platform/ini_document.h"
#include "platform/paths.h"

namespace qorv::platform {

namespace {

const QString kSection = QStringLiteral("Service");
const QString kSuffix = QStringLiteral(".service");

}  // namespace

QString ServicesFolder() {
    return ConfigFolder() + QStringLiteral("/services");
}

QString ServiceConfigPath(const QString& name) {
    return ServicesFolder() + QLatin1Char('/') + name + kSuffix;
}

QString ServicePidPath(const QString& name) {
    return RuntimeFolder() + QLatin1Char('/') + name + QStringLiteral(".pid");
}

QString ServiceStatePath(const QString& name) {
    return RuntimeFolder() + QLatin1Char('/') + name + QStringLiteral(".state");
}

bool IsValidServiceName(const QString& name) {
    // The pattern takes one character and up to 127 more, with no dot in front and no slash. Alone
    // it would let "a..b" pass, hence the second test; "a.b" is valid.
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_-][A-Za-z0-9_.-]{0,127}$"));
    return pattern.match(name).hasMatch() && !name.contains(QStringLiteral(".."));
}

std::optional<ServiceConfig> ReadServiceConfig(const QString& name) {
    if (!IsValidServiceName(name)) {
        return std::nullopt;
    }
    QFile file(ServiceConfigPath(name));
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    // Only the first 64 KiB are parsed, which bounds the work on an oversized file.
    const IniDocument ini(QString::fromUtf8(file.read(64 * 1024)));
    ServiceConfig config;
    config.name = name;
    // A missing entry does not fail the read. The display name falls back to the service name and
    // the program path to an empty text, which CheckServiceProgram refuses.
    config.displayName = ini.Value(kSection, QStringLiteral("DisplayName")).value_or(name);
    config.wrapperPath = ini.Value(kSection, QStringLiteral("BinaryPath")).value_or(QString());
    // Only the exact text "demand" gives OnDemand; a missing or different entry means Automatic.
    config.startType = ini.Value(kSection, QStringLiteral("StartType")).value_or(QString()) ==
                               QLatin1String("demand")
                           ? ServiceStartType::OnDemand
                           : ServiceStartType::Automatic;
    return config;
}

bool WriteServiceConfig(const ServiceConfig& config, QString* error) {
    if (!EnsureFolder(ServicesFolder())) {
        if (error) *error = QStringLiteral("Cannot create the folder %1").arg(ServicesFolder());
        return false;
    }
    // The document starts empty, so entries other than these three do not survive a rewrite.
    IniDocument ini;
    ini.SetValue(kSection, QStringLiteral("DisplayName"), config.displayName);
    ini.SetValue(kSection, QStringLiteral("BinaryPath"), config.wrapperPath);
    ini.SetValue(kSection, QStringLiteral("StartType"),
                 config.startType == ServiceStartType::OnDemand ? QStringLiteral("demand")
                                                                : QStringLiteral("auto"));
    return WriteFileAtomically(ServiceConfigPath(config.name), ini.Text().toUtf8(), 0644, error);
}

QStringList InstalledServiceNames() {
    QStringList names;
    const QStringList files = QDir(ServicesFolder()).entryList({QLatin1Char('*') + kSuffix}, QDir::Files, QDir::Name);
    for (const QString& file : files) {
        // "acquire.service" loses the 8 characters of the suffix and gives "acquire". Names that
        // ReadServiceConfig would refuse are left out of the list.
        const QString name = file.chopped(kSuffix.size());
        if (IsValidServiceName(name)) {
            names << name;
        }
    }
    return names;
}

}  // namespace qorv::platform
