// Entry of every test program: an offscreen application object, the C locale for
// numbers, and private configuration, runtime and program folders so that no test
// touches the real ones.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>
#include <clocale>

#include "platform/process.h"
#include "tests/support/test_database.h"
#include "tests/support/test_environment.h"

int main(int argc, char** argv) {
    qorv::platform::UseCachedTimeZone();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir sandbox;
    qorv::testing::UsePrivateFolders(sandbox.path());
    QApplication application(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    qorv::testing::DropModelDatabases();
    return result;
}
