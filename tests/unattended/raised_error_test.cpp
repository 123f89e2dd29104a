/*
 * Checks an error that is raised once, remembered by its sequence number in an ini file and solved
 * later, even by another object. Raise sends only while no number is held, and Solve only while
 * one is; -1 stands for none. The fixture gives each test its own ini file, messenger and running
 * session.
 */
#include "unattended/raised_error.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "platform/ini_file.h"
#include "tests/collector/messenger_log.h"
#include "tests/support/test_messenger.h"
#include "unattended/messenger_session.h"

using qorv::testing::TestMessenger;

namespace {

// The order of the members matters: the ini path is built from the folder, and the session is
// destroyed before the messenger it talks to.
class RaisedError : public ::testing::Test {
protected:
    void SetUp() override {
        TestMessenger::Install();
        ASSERT_TRUE(session.Start("app", 0));
        // Drops the requests sent by Start, so that a test sees just its own.
        messenger.ClearRequests();
    }

    // The default of -99 tells a missing entry from a stored -1.
    int KeptNumber() { return ini.ReadInteger("SETTINGS", "ScanError", -99); }
    QList<qorv::testing::TestMessengerRequest> Errors() { return qorv::testing::Errors(messenger); }
    QList<qorv::testing::TestMessengerRequest> Solves() { return qorv::testing::Solves(messenger); }

    QTemporaryDir folder;
    qorv::platform::TIniFile ini{folder.filePath("program.ini")};
    TestMessenger messenger;
    TMessengerSession session;
};

TEST_F(RaisedError, ARunOfFailuresRaisesOnceAndARestartedProgramSolvesIt) {
    messenger.SetNextSequenceNumber(41);
    {
        TRaisedError error(ini, "ScanError");
        EXPECT_EQ(error.Number(), -1);
        error.Raise(session.Handle(), "", "Failed once");
        // The first raise was given number 41, so this one sends nothing and "Failed once" stays
        // the only error.
        error.Raise(session.Handle(), "", "Failed again");
        EXPECT_EQ(error.Number(), 41);
    }
    ASSERT_EQ(Errors().size(), 1);
    EXPECT_EQ(Errors().first().Value("eventtext"), "Failed once");
    EXPECT_EQ(Errors().first().IntValue("category"), 2);
    EXPECT_EQ(KeptNumber(), 41);

    // A second object on the same ini entry stands for the restarted program: it reads 41 back, so
    // its raise is silent and its solve refers to 41.
    TRaisedError restarted(ini, "ScanError");
    EXPECT_EQ(restarted.Number(), 41);
    restarted.Raise(session.Handle(), "", "Still failing");
    EXPECT_EQ(Errors().size(), 1);
    restarted.Solve(session.Handle());
    ASSERT_EQ(Solves().size(), 1);
    EXPECT_EQ(Solves().first().IntValue("sequencenumber"), 41);
    EXPECT_EQ(KeptNumber(), -1);
    // The number is -1 again, so there is nothing left to solve.
    restarted.Solve(session.Handle());
    EXPECT_EQ(Solves().size(), 1);
}

TEST_F(RaisedError, ARefusedRaiseIsTriedAgainAndARefusedSolveKeepsTheNumber) {
    TRaisedError error(ini, "ScanError");
    messenger.SetAnswer(TestMessenger::Answer::Refuse);
    error.Raise(session.Handle(), "", "Failed");
    EXPECT_EQ(error.Number(), -1);
    EXPECT_EQ(KeptNumber(), -1);

    messenger.SetAnswer(TestMessenger::Answer::Accept);
    error.Raise(session.Handle(), "", "Failed");
    // The messenger also lists the request it refused: one refused and one accepted make two.
    EXPECT_EQ(Errors().size(), 2);
    const int number = error.Number();
    EXPECT_GE(number, 0);

    // A refused solve must keep the number, or the error could no longer be solved on a later try.
    messenger.SetAnswer(TestMessenger::Answer::Refuse);
    error.Solve(session.Handle());
    EXPECT_EQ(error.Number(), number);
    EXPECT_EQ(KeptNumber(), number);
    messenger.SetAnswer(TestMessenger::Answer::Accept);
    error.Solve(session.Handle());
    EXPECT_EQ(KeptNumber(), -1);
}

TEST_F(RaisedError, WithoutMessengerNothingIsSentOrWritten) {
    // With a number already kept, only the null handle can stop Solve from sending.
    ini.WriteInteger("SETTINGS", "ScanError", 7);
    TRaisedError error(ini, "ScanError");
    error.Solve(nullptr);
    EXPECT_EQ(error.Number(), 7);
    TRaisedError other(ini, "OtherError");
    other.Raise(nullptr, "", "Failed");
    EXPECT_EQ(other.Number(), -1);
    EXPECT_FALSE(ini.ValueExists("SETTINGS", "OtherError"));
    EXPECT_TRUE(messenger.Requests().isEmpty());
}

TEST_F(RaisedError, AnUnreadableNumberCountsAsNone) {
    ini.WriteString("SETTINGS", "ScanError", "garbage");
    EXPECT_EQ(TRaisedError(ini, "ScanError").Number(), -1);
    // Any negative number reads as none, not just -1: -5 becomes -1.
    ini.WriteInteger("SETTINGS", "ScanError", -5);
    EXPECT_EQ(TRaisedError(ini, "ScanError").Number(), -1);
}

}  // namespace
