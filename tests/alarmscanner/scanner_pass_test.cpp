// The pass: its interval, the escalation of failing passes into one messenger error kept
// across restarts, the status list and the memory exit.
#include <gtest/gtest.h>

#include <QFile>

#include "datastore/common/utilities.h"
#include "platform/ini_file.h"
#include "tests/alarmscanner/scanner_fixture.h"

namespace {

using qorv::testing::ScannerTest;

class ScannerPass : public ScannerTest {
protected:
    // The empty function takes away the probe that the memory test sets, so that it does not stay
    // behind for a later test.
    void TearDown() override {
        SetMemoryProbe({});
        ScannerTest::TearDown();
    }
    // A log that cannot be opened reads as no lines, so a test for silence also passes when no log
    // was ever created.
    QStringList LogLines() {
        QFile log(files->LogFileName());
        if (!log.open(QIODevice::ReadOnly)) {
            return {};
        }
        return QString::fromUtf8(log.readAll()).split('\n', Qt::SkipEmptyParts);
    }
    // The default of -99 keeps a missing key apart from -1, which is what a solved error leaves in
    // the file.
    int KeptNumber() { return files->IniFile().ReadInteger("SETTINGS", "MessengerError", -99); }
    // The qualified name is needed: inside the class a bare Errors would find this method.
    QList<qorv::testing::TestMessengerRequest> Errors() { return qorv::testing::Errors(*messenger); }
};

TEST_P(ScannerPass, FailingPassesStaySilentThreeTimesThenRaiseOneErrorThatTheNextGoodPassSolves) {
    Start();
    // Only the scanner's connection is spoiled. The fixture's own stays usable, and the right
    // string can be put back later.
    scanner->Database().SetConnectionString("Provider=Nothing;Data Source=x;");
    for (int pass = 1; pass <= 3; ++pass) {
        Pass();
        EXPECT_EQ(scanner->FailedPasses(), pass);
    }
    EXPECT_EQ(scanner->StatusDisplay().Count(), 0);
    EXPECT_TRUE(LogLines().isEmpty());
    EXPECT_TRUE(Errors().isEmpty());

    // The fourth failure in a row is the first to be shown, logged and sent.
    Pass();
    ASSERT_EQ(Errors().size(), 1);
    EXPECT_EQ(Errors().first().IntValue("category"), 2);
    EXPECT_FALSE(Errors().first().Value("eventtext").isEmpty());
    EXPECT_EQ(scanner->StatusDisplay().Count(), 1);
    ASSERT_EQ(LogLines().size(), 1);
    EXPECT_EQ(LogLines().first(), scanner->StatusDisplay().Lines().first());
    EXPECT_TRUE(LogLines().first().endsWith(scanner->ErrorText()));
    const int number = scanner->MessengerError();
    EXPECT_GE(number, 1);
    // The number is kept in the INI file so that a later run can solve an error this run raised.
    EXPECT_EQ(KeptNumber(), number);

    // A fifth failure adds a log line and a status line, but the open error is not raised again.
    Pass();
    EXPECT_EQ(Errors().size(), 1);
    EXPECT_EQ(LogLines().size(), 2);
    EXPECT_EQ(scanner->StatusDisplay().Count(), 2);

    scanner->Database().SetConnectionString(testDatabase->ConnectionString());
    Pass();
    EXPECT_EQ(scanner->FailedPasses(), 0);
    ASSERT_EQ(qorv::testing::Solves(*messenger).size(), 1);
    EXPECT_EQ(qorv::testing::Solves(*messenger).first().IntValue("sequencenumber"), number);
    EXPECT_EQ(KeptNumber(), -1);
}

TEST_P(ScannerPass, AFailingQueryClosesTheConnectionForTheNextPass) {
    AddTag(1, 102, "PT1", 0x20, 1);
    Start();
    Pass();
    EXPECT_TRUE(scanner->Database().Connected());
    // Dropped after a good pass, so the connection is open and it is the query that fails, not the
    // opening.
    Run("DROP TABLE PARAMS");
    Pass();
    EXPECT_EQ(scanner->FailedPasses(), 1);
    EXPECT_TRUE(scanner->ErrorText().contains(" Failed to execute query! Exception: "));
    EXPECT_FALSE(scanner->Database().Connected());
}

TEST_P(ScannerPass, ANumberLeftByThePreviousRunIsSolvedByTheFirstGoodPass) {
    // Written before Start(), because the number is read while the scanner starts.
    files->IniFile().WriteInteger("SETTINGS", "MessengerError", 17);
    Start();
    EXPECT_EQ(scanner->MessengerError(), 17);
    Pass();
    ASSERT_EQ(qorv::testing::Solves(*messenger).size(), 1);
    EXPECT_EQ(qorv::testing::Solves(*messenger).first().IntValue("sequencenumber"), 17);
    EXPECT_EQ(KeptNumber(), -1);
}

TEST_P(ScannerPass, AGoodPassWithoutErrorLeavesTheIniFileAlone) {
    Start();
    Pass();
    Pass();
    // With no error to solve, nothing may be written, not even -1, or the file would exist.
    EXPECT_FALSE(QFile::exists(files->IniFileName()));
}

TEST_P(ScannerPass, ATickBeforeTheIntervalNeitherScansNorCounts) {
    Start();
    // With a connection that cannot open, each scan shows as one more failed pass, which makes
    // scans countable.
    scanner->Database().SetConnectionString("Provider=Nothing;Data Source=x;");
    Pass();
    EXPECT_EQ(scanner->FailedPasses(), 1);
    // 29999 ms after the last scan: too early. The single millisecond added below completes the
    // 30000, and the pass runs.
    clockMs += kInterval - 1;
    scanner->CheckAlarms();
    EXPECT_EQ(scanner->FailedPasses(), 1);
    EXPECT_EQ(qorv::testing::Heartbeats(*messenger).size(), 2);  // the heartbeat goes anyway
    clockMs += 1;
    scanner->CheckAlarms();
    EXPECT_EQ(scanner->FailedPasses(), 2);
}

TEST_P(ScannerPass, TheStatusListIsCutBackAtTheEndOfAPass) {
    Start();
    for (int i = 0; i < 513; ++i) {
        scanner->StatusDisplay().InsertLine(QString::number(i));
    }
    Pass();
    ASSERT_EQ(scanner->StatusDisplay().Count(), 257);
    EXPECT_EQ(scanner->StatusDisplay().Lines().first(), "512");
}

TEST_P(ScannerPass, AMemoryExitAnnouncesItselfQuitsWithOneAndRestartsOutsideServiceMode) {
    Start();
    // Reports 2 GiB. The cast comes first because 2048 * 1024 * 1024 is 2^31, one more than a
    // 32-bit int can hold.
    SetMemoryProbe([] { return std::uint64_t(2048) * 1024 * 1024; });
    clockMs += kInterval;
    scanner->CheckTimerTimer();
    EXPECT_EQ(quits, std::vector<int>{1});
    EXPECT_EQ(scanner->ExitCode(), 1);
    EXPECT_FALSE(scanner->TimerActive());
    // The recorded Quit ends nothing, so the test makes the closing call itself before it looks
    // for the restart.
    scanner->FormDestroy();
    ASSERT_EQ(restarts.size(), 1u);
    QStringList hints;
    for (const auto& hint : qorv::testing::Hints(*messenger)) {
        hints << hint.Value("eventtext");
    }
    // The lists are compared in order: the reason has to be sent before the stop hint.
    EXPECT_EQ(hints, QStringList({"Application terminated to release memory!", "Application stopped"}));
}

QORV_INSTANTIATE_DATABASE_TEST(ScannerPass);

}  // namespace
