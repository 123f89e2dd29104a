/*
 * Runs a collector thread through a scripted list of failures and successes and checks what it
 * leaves behind: lines in the error display and the log, messages at the test messenger, and the
 * number of the open error in the INI file. A ScriptedThread starts itself when built, so a test
 * sets the messenger's answer, the next sequence number and the INI contents first, then calls
 * RunToEnd and only after that compares results. The last test leaves threads of this kind aside
 * and checks the pulse and wait rules of the auto-reset event.
 */
#include <gtest/gtest.h>

#include "collector/core/auto_reset_event.h"
#include "collector/core/collector_thread.h"
#include "collector/core/import_file_names.h"
#include "unattended/status_display.h"
#include "platform/ini_file.h"
#include "tests/collector/collector_fixture.h"
#include "tests/collector/messenger_log.h"

using qorv::testing::TestMessenger;

namespace {

// A transport thread that runs a fixed list of passes: true succeeds, false fails.
class ScriptedThread : public TCollectorThread {
public:
    ScriptedThread(MESSENGERAPIHANDLE* messenger, TStatusDisplay* errors, std::vector<bool> passes,
                   int pollInterval = 0)
        : TCollectorThread("FTPCollector", messenger, QString(), nullptr, nullptr, errors, pollInterval),
          passes_(std::move(passes)) {
        // Started here and not earlier because Execute reads passes_, which is filled by the time
        // the constructor body runs.
        Start();
    }
    ~ScriptedThread() override {
        // The thread must have ended before passes_ is destroyed, since Execute may still be
        // walking through it; hence the stop and the wait in this destructor.
        Terminate();
        wait();
    }

protected:
    void Execute() override {
        for (bool ok : passes_) {
            // Each failure calls ReportError, so keeping a run of failures to one line and one
            // message is left to the base class. A success reports only while ErrorShown is set:
            // for false, false, true, true that means two ReportError calls and one ReportSolved.
            if (!ok) {
                ErrorText = QStringLiteral("Failed to reach the FTP server");
                ReportError();
            } else if (ErrorShown) {
                ReportSolved();
            }
        }
    }

private:
    std::vector<bool> passes_;
};

class CollectorThread : public qorv::testing::CollectorTest {
protected:
    void SetUp() override {
        // Emptying the program folder comes first, so no log line or error number of a previous
        // test is counted in this one.
        CollectorTest::SetUp();
        TestMessenger::Install();
        messenger_ = std::make_unique<TestMessenger>();
        ASSERT_EQ(_InitializeMessengerApi(&handle_, "QORVDataCollector"), 0);
    }
    void TearDown() override { _TerminateMessengerApi(handle_); }

    void RunToEnd(ScriptedThread& thread) {
        // Events keep being served while the thread runs, which a plain wait() would hold up. A
        // timeout fails the test but returns only from this helper; the test body goes on.
        ASSERT_TRUE(ServeUntil([&] { return !thread.Running(); }));
    }
    // The default -99 tells a key that was not written from -1, the value stored when no error is
    // open.
    int IniErrorNumber() { return CollectorIniFile().ReadInteger("SETTINGS", "FTPCollectorError", -99); }
    // A log that does not exist reads as empty and counts as 0 lines.
    qsizetype LogLineCount() { return ReadFile(CollectorLogFileName()).count('\n'); }

    std::unique_ptr<TestMessenger> messenger_;
    MESSENGERAPIHANDLE* handle_ = nullptr;
    TStatusDisplay errors_;
};

}  // namespace

TEST_F(CollectorThread, FailFailSolveIsOneErrorAndOneSolve) {
    // The raised error is given number 41, and the solve message must carry the same number to
    // close that error.
    messenger_->SetNextSequenceNumber(41);
    ScriptedThread thread(handle_, &errors_, {false, false, true, true});
    RunToEnd(thread);

    EXPECT_EQ(errors_.Count(), 1);
    EXPECT_TRUE(errors_.Lines().value(0).endsWith(" Failed to reach the FTP server"));
    EXPECT_EQ(LogLineCount(), 1);
    const auto raised = qorv::testing::Errors(*messenger_);
    ASSERT_EQ(raised.size(), 1);
    EXPECT_EQ(raised[0].IntValue("category"), 2);
    EXPECT_EQ(raised[0].Value("eventtext"), "Failed to reach the FTP server");
    const auto solved = qorv::testing::Solves(*messenger_);
    ASSERT_EQ(solved.size(), 1);
    EXPECT_EQ(solved[0].IntValue("sequencenumber"), 41);
    EXPECT_EQ(thread.ErrorNumber(), -1);
    EXPECT_FALSE(thread.ErrorShown);
    EXPECT_EQ(IniErrorNumber(), -1);
}

TEST_F(CollectorThread, OpenErrorNumberIsKeptInTheIniFile) {
    messenger_->SetNextSequenceNumber(5);
    ScriptedThread thread(handle_, &errors_, {false, false});
    RunToEnd(thread);
    // The script ends without a success, so the number stays in the file for the next run to
    // solve.
    EXPECT_EQ(IniErrorNumber(), 5);
}

TEST_F(CollectorThread, ANumberLeftByAnEarlierRunIsSolvedNotRaisedAgain) {
    // A number in the INI file before the start counts as an error still open at the messenger.
    // The failure therefore adds a line but no message, and the success solves 7 and writes -1
    // back.
    CollectorIniFile().WriteInteger("SETTINGS", "FTPCollectorError", 7);
    ScriptedThread thread(handle_, &errors_, {false, true});
    RunToEnd(thread);
    EXPECT_EQ(errors_.Count(), 1);                              // the failure is shown...
    EXPECT_TRUE(qorv::testing::Errors(*messenger_).isEmpty());  // ...but raises nothing new
    const auto solved = qorv::testing::Solves(*messenger_);
    ASSERT_EQ(solved.size(), 1);
    EXPECT_EQ(solved[0].IntValue("sequencenumber"), 7);
    EXPECT_EQ(IniErrorNumber(), -1);
}

TEST_F(CollectorThread, ARefusedErrorIsRaisedAgainAtTheNextFailure) {
    messenger_->SetAnswer(TestMessenger::Answer::Refuse);
    {
        ScriptedThread refused(handle_, &errors_, {false});
        RunToEnd(refused);
        // A refused error gets no number, so nothing counts as open and the next failure has to
        // raise it again.
        EXPECT_EQ(refused.ErrorNumber(), -1);
    }
    messenger_->SetAnswer(TestMessenger::Answer::Accept);
    messenger_->SetNextSequenceNumber(3);
    ScriptedThread thread(handle_, &errors_, {false});
    RunToEnd(thread);
    // Both attempts are in the messenger's log, the refused one and the accepted one; only the
    // second brought a number, 3.
    EXPECT_EQ(qorv::testing::Errors(*messenger_).size(), 2);
    EXPECT_EQ(IniErrorNumber(), 3);
}

TEST_F(CollectorThread, WithoutMessengerOnlyTheLinesAppear) {
    ScriptedThread thread(nullptr, &errors_, {false, false, true});
    RunToEnd(thread);
    EXPECT_EQ(errors_.Count(), 1);
    EXPECT_EQ(LogLineCount(), 1);
    EXPECT_EQ(IniErrorNumber(), -99);  // nothing written
}

TEST_F(CollectorThread, HeartbeatOnlyWithAPollInterval) {
    {
        ScriptedThread silent(handle_, &errors_, {}, 0);
        RunToEnd(silent);
    }
    EXPECT_TRUE(qorv::testing::Heartbeats(*messenger_).isEmpty());
    ScriptedThread polling(handle_, &errors_, {}, 11);
    RunToEnd(polling);
    const auto beats = qorv::testing::Heartbeats(*messenger_);
    ASSERT_FALSE(beats.isEmpty());
    // The division is in integers: 33 / 2 gives 16.
    EXPECT_EQ(beats[0].IntValue("timeout"), 16);  // 3 * 11 / 2
}

TEST_F(CollectorThread, OpensTheNamedEventsAndKnowsTheModules) {
    // The event has to exist before the thread is built, because the thread finds it by name. The
    // store event is not created, and its pointer stays null instead of failing the thread.
    auto collect = CreateNamedEvent(kCollectEventName);
    ScriptedThread thread(nullptr, nullptr, {});
    EXPECT_EQ(thread.CollectEvent, collect);
    EXPECT_EQ(thread.StoreEvent, nullptr);  // not created
    EXPECT_EQ(ImportModules(), QStringList({"QORV", "Zelvo-040", "Travik", "SBD", "HIBER"}));
    RunToEnd(thread);
}

TEST(AutoResetEvent, APulseWithoutWaiterIsKeptForOneWait) {
    TAutoResetEvent event;
    // Pulses are not counted: two before any wait release one wait, and the second wait times out
    // at once.
    event.Pulse();
    event.Pulse();
    EXPECT_TRUE(event.WaitFor(0));
    EXPECT_FALSE(event.WaitFor(0));
    std::thread pulser([&] {
        QThread::msleep(20);
        event.Pulse();
    });
    // The result does not depend on timing: if the pulse comes before this wait begins, it is kept
    // and the wait still succeeds.
    EXPECT_TRUE(event.WaitFor(5000));
    pulser.join();
}
