// One source for every service wrapper; each build names its service.
#include <QStringList>

#include "servicewrapper/service_wrapper.h"

#ifndef QORV_WRAPPED_SERVICE
#error "QORV_WRAPPED_SERVICE names the service program this wrapper runs"
#endif
#ifndef QORV_RESTART_THRESHOLD_SECONDS
// With 300, a program that fails after 301 seconds is started again, while one that fails after 20
// ends the service.
#define QORV_RESTART_THRESHOLD_SECONDS 300
#endif

int main(int argc, char** argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    using namespace qorv::servicewrapper;
    // Both names must be defined as string literals, because QStringLiteral accepts nothing else.
    const WrapperIdentity identity{QStringLiteral(QORV_WRAPPED_SERVICE), QStringLiteral(QORV_WRAPPED_DISPLAY_NAME),
                                   QORV_RESTART_THRESHOLD_SECONDS};
    TServiceWrapper wrapper(identity, ProcessSeams(identity.serviceName));
    return wrapper.WrapperMain(arguments);
}
