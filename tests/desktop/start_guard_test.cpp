/*
 * Checks that the start guard's lock excludes a second process and is freed when its holder is
 * killed. A forked child takes the lock and reports through a pipe, and the parent then tries the
 * same lock file before and after killing it.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QTemporaryDir>

#include "desktop/mainwindow/startup/start_guard.h"

namespace {

TEST(StartGuard, HeldLockRefusesUntilItsHolderEnds) {
    QTemporaryDir folder;
    const QString lock = folder.filePath("desktop.lock");
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        TStartGuard held(lock);
        const char ok = held.Acquire() ? '1' : '0';
        (void)!write(ready[1], &ok, 1);
        // Keeps the child, and so its lock, alive until the parent's signal.
        pause();
        _exit(0);
    }
    char ok = 0;
    // Blocks until the child has tried the lock, so the parent cannot get there first.
    ASSERT_EQ(read(ready[0], &ok, 1), 1);
    EXPECT_EQ(ok, '1');
    TStartGuard second(lock);
    EXPECT_FALSE(second.Acquire());
    // A program that is killed frees its lock with it.
    kill(child, SIGKILL);
    // kill only sends the signal; waiting ensures that the child has ended before the lock is
    // tried again.
    waitpid(child, nullptr, 0);
    EXPECT_TRUE(second.Acquire());
    close(ready[0]);
    close(ready[1]);
}

}  // namespace
