/*
 * Handles the wrapper's command line: it installs or removes the service, or enters the service
 * run. WrapperMain first settles the program folder, from which the run loop later builds the
 * program's path, and then picks the branch by the first argument. Install and remove print their
 * outcome to the console and keep a failure through SetLastError, so that LastErrorText can format
 * it; they return nothing, so the exit code is 0 even when they fail.
 */
#include <QFileInfo>

#include "platform/services/service_control.h"
#include "servicewrapper/service_wrapper.h"

namespace qorv::servicewrapper {

using platform::ServiceError;
using platform::ServiceState;

int TServiceWrapper::WrapperMain(const QStringList& arguments) {
    // The folder of the program that really runs, not whatever the caller put into
    // the first argument.
    commandFolder_ = QFileInfo(seams_.ownProgramPath()).absolutePath() + QLatin1Char('/');

    if (arguments.size() > 1) {
        const QString& option = arguments.at(1);
        // "-install" and "/INSTALL" both match below. An argument without a lead character is no
        // option and falls through to the service run.
        if (option.startsWith(QLatin1Char('-')) || option.startsWith(QLatin1Char('/'))) {
            const QString word = option.mid(1);
            if (word.compare(QLatin1String("install"), Qt::CaseInsensitive) == 0) {
                InstallService();
                return 0;
            }
            if (word.compare(QLatin1String("remove"), Qt::CaseInsensitive) == 0) {
                RemoveService();
                return 0;
            }
            // An option the wrapper does not know is a caller's mistake: the usage, and a
            // failure exit code rather than a dispatcher that would fail anyway.
            PrintUsage();
            return 2;
        }
    }
    const QString& name = identity_.serviceName;
    PrintUsage();
    seams_.print(QStringLiteral("\nStartServiceCtrlDispatcher being called.\n"));
    seams_.print(QStringLiteral("This may take several seconds.  Please wait.\n"));

    // The marker must equal this wrapper's own service name; a marker set for another service does
    // not start the run.
    if (qEnvironmentVariable(platform::kServiceMarkerVariable) == name) {
        // Exit code 1 covers a failed registration, a failed status report and a program that
        // could not be started.
        return ServiceEntry() ? 0 : 1;
    }
    LogEventError(QStringLiteral("StartServiceCtrlDispatcher failed."));
    return 0;
}

void TServiceWrapper::PrintUsage() {
    const QString& name = identity_.serviceName;
    seams_.print(QStringLiteral("%1 -install          to install the service\n").arg(name));
    seams_.print(QStringLiteral("%1 -remove           to remove the service\n").arg(name));
}

void TServiceWrapper::InstallService() {
    const QString path = seams_.ownProgramPath();
    if (path.isEmpty()) {
        SetLastError(errno, QString::fromLocal8Bit(strerror(errno)));
        seams_.print(QStringLiteral("Unable to install %1 - %2\n").arg(identity_.displayName, LastErrorText()));
        return;
    }
    const ServiceError error = platform::CreateService(
        {identity_.serviceName, identity_.displayName, path, platform::ServiceStartType::Automatic});
    if (error.Failed()) {
        SetLastError(error.code, error.text);
        seams_.print(QStringLiteral("CreateService failed - %1\n").arg(LastErrorText()));
        return;
    }
    seams_.print(QStringLiteral("%1 installed.\n").arg(identity_.displayName));
}

void TServiceWrapper::RemoveService() {
    const QString& name = identity_.serviceName;
    ServiceError error;
    // Checked first, so that a service that cannot be opened is neither stopped nor deleted.
    if (!platform::OpenService(name, &error)) {
        SetLastError(error.code, error.text);
        seams_.print(QStringLiteral("OpenService failed - %1\n").arg(LastErrorText()));
        return;
    }
    // A refused stop skips the waiting and prints nothing; the deletion below is tried all the
    // same.
    if (!platform::StopService(name).Failed()) {
        seams_.print(QStringLiteral("Stopping %1.").arg(identity_.displayName));
        seams_.sleep(1000);
        // Polls once a second for as long as the stop is pending, with no upper limit. Any state
        // but Stopped afterwards counts as a failure to stop.
        while (platform::QueryService(name).state == ServiceState::StopPending) {
            seams_.print(QStringLiteral("."));
            seams_.sleep(1000);
        }
        if (platform::QueryService(name).state == ServiceState::Stopped) {
            seams_.print(QStringLiteral("\n%1 stopped.\n").arg(identity_.displayName));
        } else {
            seams_.print(QStringLiteral("\n%1 failed to stop.\n").arg(identity_.displayName));
        }
    }
    error = platform::DeleteService(name);
    if (error.Failed()) {
        SetLastError(error.code, error.text);
        seams_.print(QStringLiteral("DeleteService failed - %1\n").arg(LastErrorText()));
        return;
    }
    seams_.print(QStringLiteral("%1 removed.\n").arg(identity_.displayName));
}

}  // namespace qorv::servicewrapper
