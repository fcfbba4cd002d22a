// One client per data folder: the lock is exclusive, goes with its process however it ends, is not
// inherited by a program the client starts, and a folder that takes no new file does not block a
// start.
#include "client/store/data_folder_lock.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "tests/support/file_permissions.h"
#include "tests/support/temp_data_folder.h"

extern char** environ;

namespace {

using vantorel::DataFolderLock;
using vantorel::test_support::TempFolder;
using State = DataFolderLock::State;

// Another process that takes the lock of `folder`, says so through a pipe, and then waits to be
// killed.
pid_t HoldInChild(const std::string& folder) {
    int ready[2];
    if (pipe(ready) != 0) return -1;
    const pid_t child = fork();
    if (child == 0) {
        close(ready[0]);
        DataFolderLock lock(folder);
        const char held = lock.state() == State::kHeld ? 'y' : 'n';
        if (write(ready[1], &held, 1) != 1) _exit(1);
        for (;;) pause();
    }
    close(ready[1]);
    char held = 0;
    const bool told = read(ready[0], &held, 1) == 1;
    close(ready[0]);
    return told && held == 'y' ? child : -1;
}

TEST(DataFolderLock, ASecondLockOnTheFolderIsRefusedUntilTheFirstIsGone) {
    TempFolder folder;
    {
        DataFolderLock first(folder.path());
        ASSERT_EQ(first.state(), State::kHeld);
        // flock belongs to the open file: a second open in this very process is refused as well.
        EXPECT_EQ(DataFolderLock(folder.path()).state(), State::kInUse);
        TempFolder other;
        EXPECT_EQ(DataFolderLock(other.path()).state(), State::kHeld) << "another folder is free";
    }
    EXPECT_EQ(DataFolderLock(folder.path()).state(), State::kHeld) << "given back";
    EXPECT_TRUE(std::filesystem::exists(folder.file(vantorel::kDataFolderLockName))) << "never removed";
}

TEST(DataFolderLock, AKilledHolderLeavesTheFolderFree) {
    TempFolder folder;
    const pid_t holder = HoldInChild(folder.path());
    ASSERT_GT(holder, 0);
    EXPECT_EQ(DataFolderLock(folder.path()).state(), State::kInUse);
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    EXPECT_EQ(DataFolderLock(folder.path()).state(), State::kHeld);
}

// The updater ends the client and starts it again: a lock it had inherited would keep the new
// client out for as long as the updater runs.
TEST(DataFolderLock, AProgramStartedByTheHolderDoesNotInheritTheLock) {
    TempFolder folder;
    pid_t started = 0;
    {
        DataFolderLock lock(folder.path());
        ASSERT_EQ(lock.state(), State::kHeld);
        char sleep_path[] = "/bin/sleep";
        char seconds[] = "30";
        char* argv[] = {sleep_path, seconds, nullptr};
        ASSERT_EQ(posix_spawn(&started, sleep_path, nullptr, nullptr, argv, environ), 0);
    }
    EXPECT_EQ(DataFolderLock(folder.path()).state(), State::kHeld) << "the started program holds nothing";
    kill(started, SIGKILL);
    waitpid(started, nullptr, 0);
}

TEST(DataFolderLock, AFolderThatTakesNoNewFile) {
    struct Case {
        const char* name;
        bool lock_file_exists;
        State state;
    };
    // Without the file there is no lock to take; the start goes on and data.db's check tells the
    // user the folder is read-only. With the file left by an earlier start, the lock still works.
    const Case cases[] = {
        {"no lock file yet", false, State::kUnavailable},
        {"lock file from an earlier start", true, State::kHeld},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder root;
        const std::string folder = root.file("data");
        ASSERT_TRUE(std::filesystem::create_directory(folder));
        if (c.lock_file_exists) std::ofstream(folder + "/" + vantorel::kDataFolderLockName);
        ASSERT_EQ(chmod(folder.c_str(), 0555), 0);
        {
            vantorel::test_support::BoundByFilePermissions bound;
            {
                std::ofstream probe(folder + "/probe");
                if (probe) GTEST_SKIP() << "file permissions do not bind this process";
            }
            DataFolderLock lock(folder);
            EXPECT_EQ(lock.state(), c.state) << lock.error();
            if (c.state == State::kHeld) {
                EXPECT_EQ(DataFolderLock(folder).state(), State::kInUse);
            }
        }
        chmod(folder.c_str(), 0755);
    }
    TempFolder root;
    EXPECT_EQ(DataFolderLock(root.file("missing")).state(), State::kUnavailable);
}

}  // namespace
