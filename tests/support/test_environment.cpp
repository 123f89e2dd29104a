#include "tests/support/test_environment.h"

#include <QDir>

namespace qorv::testing {

namespace {
QString testRoot;
}

void UsePrivateFolders(const QString& root, TCallerFolders caller) {
    const bool replace = caller == TCallerFolders::Replace;
    testRoot = root;
    const struct {
        const char* variable;
        const char* folder;
    } folders[] = {
        {"QORV_CONFIG_DIR", "config"},
        {"QORV_USER_CONFIG_DIR", "userconfig"},
        {"QORV_RUNTIME_DIR", "run"},
        {"QORV_PROGRAM_DIR", "program"},
    };
    for (const auto& f : folders) {
        const QString path = root + QLatin1Char('/') + QLatin1String(f.folder);
        QDir().mkpath(path);
        if (replace || qEnvironmentVariableIsEmpty(f.variable)) {
            qputenv(f.variable, path.toLocal8Bit());
        }
    }
    // Installing an automatic service writes a systemd unit where systemd runs: tests
    // see no systemd unless they set these to folders of their own.
    if (replace || qEnvironmentVariableIsEmpty("QORV_SYSTEMD_RUN_DIR")) {
        qputenv("QORV_SYSTEMD_RUN_DIR", (root + QStringLiteral("/no-systemd")).toLocal8Bit());
    }
    if (replace || qEnvironmentVariableIsEmpty("QORV_SYSTEMD_UNIT_DIR")) {
        qputenv("QORV_SYSTEMD_UNIT_DIR", (root + QStringLiteral("/systemd-units")).toLocal8Bit());
    }
}

QString TestRoot() {
    return testRoot;
}

}  // namespace qorv::testing
