/*
 * Reads the two switches from a program's arguments and, from them and the environment, settles
 * Qt's platform before the application object exists.
 */
#include "unattended/command_line.h"

#include <QByteArray>

TUnattendedCommandLine TUnattendedCommandLine::Parse(const QStringList& arguments) {
    TUnattendedCommandLine result;
    // The joining space keeps "/CONF" and "IGURE" in two arguments from reading as the switch.
    result.Configure = arguments.join(QLatin1Char(' ')).toUpper().contains(QLatin1String("/CONFIGURE"));
    result.RunAsService =
        !arguments.isEmpty() && arguments.first().toUpper().contains(QLatin1String("RUNASSERVICE"));
    return result;
}

TUnattendedCommandLine TUnattendedCommandLine::Parse(int argc, char** argv) {
    QStringList arguments;
    for (int i = 1; i < argc; ++i) {
        arguments.append(QString::fromLocal8Bit(argv[i]));
    }
    return Parse(arguments);
}

bool PrepareUnattendedPlatform(const TUnattendedCommandLine& commandLine) {
    const bool hasDisplay =
        !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    // A platform already set in the environment wins, even under the service wrapper.
    if ((commandLine.RunAsService || !hasDisplay) && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    // Read back so that a preset "minimal" counts too, while "xcb" gives false.
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    return platform == "offscreen" || platform == "minimal";
}
