/*
 * Reduces a list of service names to those found running and puts a yes/no question that names
 * them; stopping the services is left to the caller.
 */
#include "desktop/datatools/database/service_stop_question.h"

#include "desktop/mainwindow/shell/user_prompt.h"
#include "platform/services/service_control.h"

using namespace qorv::platform;

QStringList TServiceStopQuestion::RunningServices(const QStringList& candidates) {
    QStringList running = candidates;
    // Goes from the back, because removing an entry shifts only those after it, which are already
    // checked.
    for (qsizetype index = running.size() - 1; index >= 0; --index) {
        // A service that cannot be opened is dropped without its state being queried.
        if (!OpenService(running[index]) || QueryService(running[index]).state != ServiceState::Running) {
            running.removeAt(index);
        }
    }
    return running;
}

QString TServiceStopQuestion::Text(const QStringList& names) {
    return QStringLiteral("The database is in use by one or more services!\nIs it allowed to close the following "
                          "service(s):\n") +
           names.join(QLatin1Char('\n'));
}

bool TServiceStopQuestion::Ask(QWidget* parent, const QStringList& names) {
    return Prompt().Confirm(parent, Text(names));
}
