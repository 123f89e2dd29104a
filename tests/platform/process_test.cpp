/*
 * Checks process queries against things the test can control or ask the system about: its own
 * executable, a child it starts and kills, and its effective user. Splitting a command line is
 * tested on plain text.
 */
#include "platform/process.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

using namespace qorv::platform;

TEST(Process, FindsItselfByBaseNameWithoutCase) {
    const QString self = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    EXPECT_TRUE(IsProcessRunning(self.toUpper()));
    EXPECT_TRUE(IsProcessRunning(self + QStringLiteral(".exe")));
    EXPECT_FALSE(IsProcessRunning(QStringLiteral("no-such-program-here")));
    EXPECT_FALSE(IsProcessRunning(QString()));
}

TEST(Process, AProgramWhoseFileWasReplacedWhileItRunsStillRuns) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString program = folder.filePath(QStringLiteral("qorvReplacedProgram"));
    ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/sleep"), program));
    QProcess running;
    running.start(program, {QStringLiteral("30")});
    ASSERT_TRUE(running.waitForStarted(5000));
    // Linux lets a running program's file be removed, and the executable link of that process then
    // ends in " (deleted)". A plain comparison with that link would miss the program.
    ASSERT_TRUE(QFile::remove(program));  // as an update replaces it
    EXPECT_TRUE(IsProcessRunning(QStringLiteral("qorvReplacedProgram")));
    running.kill();
    // Waiting also reaps the child, so no ended process entry is left when the next check looks.
    running.waitForFinished(5000);
    EXPECT_FALSE(IsProcessRunning(QStringLiteral("qorvReplacedProgram")));
}

TEST(Process, ElevationFollowsTheEffectiveUser) {
    EXPECT_EQ(IsProcessElevated(), ::geteuid() == 0);
}

TEST(Process, ResidentMemoryIsMeasured) {
    const auto resident = ResidentMemoryBytes();
    // The bounds, 1 MiB and 4 GiB, are wide but would expose a result counted in pages or
    // kilobytes for a process of ordinary size.
    EXPECT_GT(resident, 1024u * 1024u);
    EXPECT_LT(resident, 4096ull * 1024u * 1024u);
}

TEST(Process, CommandLinesSplitAtBlanksOutsideQuotes) {
    // Quotes group and then vanish, even in the middle of a word: a"b c"d becomes the single
    // argument ab cd. Runs of blanks yield no empty arguments.
    EXPECT_EQ(SplitCommandLine(QStringLiteral("  \"/opt/my prog\" /RUNASSERVICE  a\"b c\"d ")),
              (QStringList{"/opt/my prog", "/RUNASSERVICE", "ab cd"}));
    EXPECT_TRUE(SplitCommandLine(QStringLiteral("   ")).isEmpty());
}
