/*
 * Drives the wrapper's restart loop in a single thread on a fake clock, so minutes of run time
 * pass at once. A Script is the state that the test, the fake child runner and the clock seam
 * share. Wait takes the next run and moves the clock on by its length, and the loop then reads
 * that same clock to judge how long the program ran. The runner and the seams keep references to
 * the Script, so it has to outlive the wrapper.
 */
#include <gtest/gtest.h>

#include <deque>

#include "servicewrapper/service_wrapper.h"

namespace qorv::servicewrapper {
namespace {

using platform::ServiceState;

// One scripted run of the service program: how long it runs (on the fake clock) and
// how it ends.
struct ScriptedRun {
    double seconds;
    int exitCode;
    bool bySignal = false;
};

struct Script {
    std::deque<ScriptedRun> runs;
    int starts = 0;
    int terminates = 0;
    double now = 0;
    // Called inside Wait, when the clock has already moved on. The runner reads it through its
    // reference, so a test can set it after the wrapper is built.
    std::function<void()> onEnd;  // runs when a program has ended, before the loop decides
};

class ScriptedChildren final : public ChildRunner {
public:
    explicit ScriptedChildren(Script& script) : script_(script) {}
    bool Start(const QString&, const QStringList& arguments, qint64* pid) override {
        // Checked at each start, restarts included.
        EXPECT_EQ(arguments, QStringList{QStringLiteral("/RUNASSERVICE")});
        // An empty script plays a program that cannot be started; the pid is left untouched.
        if (script_.runs.empty()) return false;
        *pid = 1000 + ++script_.starts;
        return true;
    }
    ChildEnd Wait(qint64) override {
        // Copied, because pop_front destroys the element. A run is there to take, since Start
        // succeeds only with a non-empty script and only Wait removes runs.
        const ScriptedRun run = script_.runs.front();
        script_.runs.pop_front();
        script_.now += run.seconds;
        if (script_.onEnd) script_.onEnd();
        // A run ended by a signal reports 137 (128 + 9, the shell's form for signal 9), whatever
        // exit code the script gives it.
        return {true, run.bySignal ? 128 + 9 : run.exitCode, run.bySignal};
    }
    void Release(qint64) override {}
    void Terminate(qint64) override { ++script_.terminates; }

private:
    Script& script_;
};

std::unique_ptr<TServiceWrapper> MakeWrapper(Script& script, std::vector<ServiceState>* states) {
    WrapperSeams seams;
    seams.print = [](const QString&) {};
    seams.logEvent = [](const QString&) {};
    seams.reportStatus = [states](const platform::ServiceStatus& status) {
        states->push_back(status.state);
        return true;
    };
    seams.clockSeconds = [&script] { return script.now; };
    seams.sleep = [](int) {};
    seams.ownProgramPath = [] { return QStringLiteral("/opt/qorv/qorvTestServiceService"); };
    seams.children = std::make_unique<ScriptedChildren>(script);
    return std::make_unique<TServiceWrapper>(WrapperIdentity{"qorvTestService", "Test", 300}, std::move(seams));
}

// A restart needs both a failure and a run longer than the 300 seconds set in MakeWrapper. With
// {360, 1}, {10, 0} the first run fails after 360 seconds and is followed by a second start; that
// one ends with 0 after 10 seconds, so the count stays at 2. A run of exactly 300 seconds does not
// qualify.
TEST(ServiceWrapperRunLoop, RestartsOnlyAFailingProgramThatRanLongerThanTheThreshold) {
    const struct {
        const char* name;
        std::deque<ScriptedRun> runs;
        int expectedStarts;
    } cases[] = {
        {"exit 1 after 6 minutes restarts", {{360, 1}, {10, 0}}, 2},
        {"exit 1 after 4 minutes stops", {{240, 1}, {10, 0}}, 1},
        {"exit 0 after 6 minutes stops", {{360, 0}, {10, 0}}, 1},
        {"a signal after 6 minutes restarts", {{360, 0, true}, {10, 0}}, 2},
        {"exactly 5 minutes is not longer", {{300, 1}, {10, 0}}, 1},
        {"a program that cannot start ends the loop", {}, 0},
    };
    for (const auto& c : cases) {
        Script script;
        script.runs = c.runs;
        std::vector<ServiceState> states;
        auto wrapper = MakeWrapper(script, &states);
        EXPECT_TRUE(wrapper->RunChildLoop()) << c.name;
        EXPECT_EQ(script.starts, c.expectedStarts) << c.name;
        // Guards the two index reads below. Both states are expected even when no program could be
        // started.
        ASSERT_GE(states.size(), 2u);
        EXPECT_EQ(states[0], ServiceState::StartPending) << c.name;
        EXPECT_EQ(states[1], ServiceState::Running) << c.name;
    }
}

// The scripted run (exit 1 after 360 seconds) would be restarted without the stop, so one start
// proves that the loop looks at the stop request before it starts again.
TEST(ServiceWrapperRunLoop, AStopBetweenTheProgramsEndAndItsRestartEndsTheLoop) {
    Script script;
    script.runs = {{360, 1}, {10, 0}};
    std::vector<ServiceState> states;
    auto wrapper = MakeWrapper(script, &states);
    script.onEnd = [&] { wrapper->HandleServiceControl(TServiceWrapper::kControlStop); };
    wrapper->RunChildLoop();
    EXPECT_EQ(script.starts, 1);
    EXPECT_TRUE(wrapper->StopRequested());
    EXPECT_EQ(states.back(), ServiceState::StopPending);
}

TEST(ServiceWrapperRunLoop, AStopWhileTheProgramRunsAsksItToQuit) {
    Script script;
    script.runs = {{360, 0}};
    std::vector<ServiceState> states;
    auto wrapper = MakeWrapper(script, &states);
    // The call comes from within Wait, while the loop still has its child. The fake Terminate only
    // counts; the loop ends because the run exits with 0.
    script.onEnd = [&] { wrapper->StopChild(); };
    wrapper->RunChildLoop();
    EXPECT_EQ(script.terminates, 1);
}

TEST(ServiceWrapperRunLoop, CheckPointsCountPendingReportsOnly) {
    Script script;
    std::vector<ServiceState> states;
    std::vector<int> checkPoints;
    WrapperSeams seams;
    seams.print = [](const QString&) {};
    seams.logEvent = [](const QString&) {};
    seams.reportStatus = [&](const platform::ServiceStatus& status) {
        checkPoints.push_back(status.checkPoint);
        return true;
    };
    seams.clockSeconds = [] { return 0.0; };
    seams.children = std::make_unique<ScriptedChildren>(script);
    TServiceWrapper wrapper({"qorvTestService", "Test", 300}, std::move(seams));
    wrapper.SetStatus(ServiceState::StartPending, 0, 3000);
    wrapper.SetStatus(ServiceState::StartPending, 0, 3000);
    wrapper.SetStatus(ServiceState::Running, 0, 0);
    wrapper.SetStatus(ServiceState::StopPending, 0, 0);
    wrapper.SetStatus(ServiceState::Stopped, 0, 0);
    // Running reports 0 but does not reset the counter, so the next pending report continues with
    // 3 after 1 and 2.
    EXPECT_EQ(checkPoints, (std::vector<int>{1, 2, 0, 3, 0}));
}

}  // namespace
}  // namespace qorv::servicewrapper
