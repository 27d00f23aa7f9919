/*
 * Checks that a named lock, or a lock on a folder itself, has one holder at a time. A second lock
 * object is refused while the first holds, whether the holder is in another process or in this
 * one, and succeeds once the holder has let go or exited. The locks live in temporary folders, so
 * a running game does not disturb the tests.
 */
#include "platform/core/SingleInstance.h"

#include <filesystem>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/TempFolder.h"

namespace {

TEST(SingleInstance, AnotherProcessHoldingTheLockRefusesASecondCopy) {
    TempFolder tmp;
    int ready[2], release[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(release), 0);
    // The child takes the lock and reports over one pipe, then waits on the other, so the parent
    // decides how long the lock stays held.
    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        plat::SingleInstanceLock lock;
        const char held = lock.Acquire("OrvaneOrvane", tmp.Path().c_str()) ==
                                  plat::InstanceResult::Acquired ? 'y' : 'n';
        (void)!::write(ready[1], &held, 1);
        // Blocks until the parent writes. The _exit that follows runs no destructors, so it is the
        // end of the process that frees the lock.
        char c;
        (void)!::read(release[0], &c, 1);
        ::_exit(0);
    }
    char held = 0;
    // Waits for the child's report; trying earlier could win the lock before the child has it.
    ASSERT_EQ(::read(ready[0], &held, 1), 1);
    ASSERT_EQ(held, 'y');

    plat::SingleInstanceLock second;
    EXPECT_EQ(second.Acquire("OrvaneOrvane", tmp.Path().c_str()),
              plat::InstanceResult::AlreadyRunning);
    EXPECT_FALSE(second.IsHeld());

    (void)!::write(release[1], "x", 1);
    int status = 0;
    ::waitpid(child, &status, 0);
    // Only after waitpid is the child surely gone. The object refused above can be used again.
    EXPECT_EQ(second.Acquire("OrvaneOrvane", tmp.Path().c_str()), plat::InstanceResult::Acquired);
    for (int fd : {ready[0], ready[1], release[0], release[1]}) ::close(fd);
}

TEST(SingleInstance, LockIsFreeAgainAfterReleaseAndNamesAreSeparate) {
    TempFolder tmp;
    plat::SingleInstanceLock a, b;
    ASSERT_EQ(a.Acquire("Game", tmp.Path().c_str()), plat::InstanceResult::Acquired);
    EXPECT_EQ(b.Acquire("Game", tmp.Path().c_str()), plat::InstanceResult::AlreadyRunning);
    EXPECT_EQ(b.Acquire("OtherGame", tmp.Path().c_str()), plat::InstanceResult::Acquired);
    a.Release();
    EXPECT_EQ(a.Acquire("Game", tmp.Path().c_str()), plat::InstanceResult::Acquired);
    EXPECT_EQ(b.Acquire("Game", (tmp / "missing").c_str()), plat::InstanceResult::Failed);
}

// A folder the player may not write at the start is held all the same, and
// still once it has been made writable; holding it writes nothing into it.
TEST(SingleInstance, AFolderIsHeldItselfWhateverItsRights) {
    TempFolder tmp;
    const std::string saves = tmp / "saves";
    // 0500 lets the owner list and enter the folder but not create files in it.
    ASSERT_EQ(::mkdir(saves.c_str(), 0500), 0);
    plat::SingleInstanceLock first, second;
    ASSERT_EQ(first.AcquireFolder(saves.c_str()), plat::InstanceResult::Acquired);
    ASSERT_EQ(::chmod(saves.c_str(), 0700), 0);
    EXPECT_EQ(second.AcquireFolder(saves.c_str()), plat::InstanceResult::AlreadyRunning);
    EXPECT_FALSE(second.IsHeld());
    EXPECT_TRUE(std::filesystem::is_empty(saves));
    first.Release();
    EXPECT_EQ(second.AcquireFolder(saves.c_str()), plat::InstanceResult::Acquired);
    EXPECT_EQ(first.AcquireFolder((tmp / "missing").c_str()), plat::InstanceResult::Failed);
}

TEST(SingleInstance, FolderCanBeMovedForATestRun) {
    TempFolder tmp;
    plat::SetInstanceLockFolder(tmp.Path().c_str());
    EXPECT_EQ(plat::GetInstanceLockFolder(), tmp.Path());
    plat::SingleInstanceLock a, b;
    ASSERT_EQ(a.Acquire("Game"), plat::InstanceResult::Acquired);
    // Naming the folder outright clashes with a, which shows that a's lock went to the folder set
    // above.
    EXPECT_EQ(b.Acquire("Game", tmp.Path().c_str()), plat::InstanceResult::AlreadyRunning);
    plat::SetInstanceLockFolder(nullptr);
}

}  // namespace
