#include "platform/quit_signals.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <QCoreApplication>
#include <QTimer>

TEST(QuitSignals, TermQuitsTheEventLoopThroughTheCallback) {
    int calls = 0;
    qorv::platform::InstallQuitSignalHandlers([&calls] {
        ++calls;
        QCoreApplication::quit();
    });
    QTimer::singleShot(0, [] { ::raise(SIGTERM); });
    QTimer::singleShot(5000, [] { QCoreApplication::exit(2); });  // safety net
    EXPECT_EQ(QCoreApplication::exec(), 0);
    EXPECT_EQ(calls, 1);
    // SIGPIPE is ignored, so a write to a closed socket cannot end the program.
    struct sigaction current {};
    ::sigaction(SIGPIPE, nullptr, &current);
    EXPECT_EQ(current.sa_handler, SIG_IGN);
}
