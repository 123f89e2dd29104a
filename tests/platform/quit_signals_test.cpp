#include "platform/quit_signals.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <QCoreApplication>
#include <QTimer>
#include <future>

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

// The immediate actions run while the event loop is busy (no loop runs here at all).
TEST(QuitSignals, ImmediateActionsRunWhileTheEventLoopIsBusy) {
    qorv::platform::InstallQuitSignalHandlers([] {});
    auto ran = std::make_shared<std::promise<void>>();
    auto once = std::make_shared<std::once_flag>();
    qorv::platform::AddImmediateQuitAction([ran, once] { std::call_once(*once, [&] { ran->set_value(); }); });
    std::future<void> done = ran->get_future();
    ::raise(SIGTERM);
    EXPECT_EQ(done.wait_for(std::chrono::seconds(30)), std::future_status::ready);
}
