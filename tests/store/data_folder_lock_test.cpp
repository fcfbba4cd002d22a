// One client per data folder: the lock is exclusive, goes with its process however it ends, is not
// inherited by a program the client starts; a lock file nobody can use ends every start where
// data.db could be written, and a folder that takes no new file does not block a start.
#include "client/store/data_folder_lock.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "tests/support/file_permissions.h"
#include "tests/support/socket_file.h"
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

// A clean-up removes or replaces a lock file while the holder runs: a second lock is still refused
// (the holder's lock on data.db), and the holder learns that its files are no longer those at the paths.
TEST(DataFolderLock, ARemovedOrReplacedLockFileNeitherLetsASecondClientInNorGoesUnnoticed) {
    struct Case {
        const char* name;
        const char* file;
        bool replace;  // a new file put at the path, else only removed
        State second;  // what a second start meets
    } cases[] = {
        {"client.lock removed", vantorel::kDataFolderLockName, false, State::kInUse},
        {"client.lock replaced", vantorel::kDataFolderLockName, true, State::kInUse},
        {"data.db replaced", "data.db", true, State::kInUse},  // client.lock still locked
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        DataFolderLock first(folder.path());
        ASSERT_EQ(first.state(), State::kHeld);
        EXPECT_TRUE(first.StillHeld());
        EXPECT_TRUE(std::filesystem::exists(folder.file("data.db"))) << "made so that it can be locked";
        const std::string path = folder.file(c.file);
        ASSERT_TRUE(std::filesystem::remove(path));
        if (c.replace) std::ofstream(path) << "";
        EXPECT_FALSE(first.StillHeld());
        const DataFolderLock second(folder.path());
        EXPECT_EQ(second.state(), c.second) << second.error();
        EXPECT_FALSE(second.StillHeld());
    }
    TempFolder folder;
    const pid_t holder = HoldInChild(folder.path());
    ASSERT_GT(holder, 0);
    ASSERT_TRUE(std::filesystem::remove(folder.file(vantorel::kDataFolderLockName)));
    const DataFolderLock second(folder.path());
    EXPECT_EQ(second.state(), State::kInUse) << "another process's lock on data.db";
    EXPECT_EQ(second.error(), folder.file("data.db") + ": " + std::strerror(EWOULDBLOCK));
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    EXPECT_EQ(DataFolderLock(folder.path()).state(), State::kHeld) << "free once the holder is gone";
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
        // The kernel lets this process go on before the child's exec has closed the inherited
        // descriptors: what is checked is what the running program holds, once it sleeps.
        for (int i = 0; i < 5000; ++i) {
            std::error_code ec;
            const std::filesystem::path exe =
                std::filesystem::read_symlink("/proc/" + std::to_string(started) + "/exe", ec);
            std::ifstream stat("/proc/" + std::to_string(started) + "/stat");
            std::string pid, name, state;
            stat >> pid >> name >> state;
            if (!ec && exe.filename() == "sleep" && state == "S") break;
            usleep(1000);
        }
    }
    EXPECT_EQ(DataFolderLock(folder.path()).state(), State::kHeld) << "the started program holds nothing";
    kill(started, SIGKILL);
    waitpid(started, nullptr, 0);
}

// A lock file nobody can use, made so that it fails for root as well (the tests run as root):
// a folder, a socket (open(2) refuses it to every user), a link into a missing folder, and a file
// whose mode lets nobody open it, with root's override of file modes taken away.
enum class BrokenLock { kFolder, kSocket, kDanglingLink, kNoPermission };

bool MakeBrokenLock(BrokenLock kind, const std::string& path) {
    switch (kind) {
        case BrokenLock::kFolder:
            return std::filesystem::create_directory(path);
        case BrokenLock::kSocket:
            return vantorel::test_support::MakeSocketFile(path);
        case BrokenLock::kDanglingLink:
            return symlink("missing-folder/client.lock", path.c_str()) == 0;
        case BrokenLock::kNoPermission:
            return std::ofstream(path).good() && chmod(path.c_str(), 0) == 0;
    }
    return false;
}

TEST(DataFolderLock, ALockFileNobodyCanUseEndsTheStartWhereDataDbCouldBeWritten) {
    struct Case {
        const char* name;
        BrokenLock kind;
        const char* why;  // strerror of the first failure
    } cases[] = {
        {"a folder", BrokenLock::kFolder, "Is a directory"},
        {"a socket", BrokenLock::kSocket, "No such device or address"},
        {"a link into a missing folder", BrokenLock::kDanglingLink, "No such file or directory"},
        {"a file nobody may open", BrokenLock::kNoPermission, "Permission denied"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const std::string path = folder.file(vantorel::kDataFolderLockName);
        ASSERT_TRUE(MakeBrokenLock(c.kind, path));
        vantorel::test_support::BoundByFilePermissions bound;
        if (c.kind == BrokenLock::kNoPermission && std::ifstream(path)) {
            ADD_FAILURE() << "file permissions do not bind this process";
            continue;
        }
        const DataFolderLock first(folder.path());
        EXPECT_EQ(first.state(), State::kBroken);
        EXPECT_EQ(first.error(), path + ": " + c.why);
        // Every client meets the same file: none of them trades.
        EXPECT_EQ(DataFolderLock(folder.path()).state(), State::kBroken);
    }
}

TEST(DataFolderLock, AFolderThatTakesNoNewFile) {
    struct Case {
        const char* name;
        bool lock_file_exists;
        State state;
        const char* error;  // the first failure, not that of the read-only retry ("" when held)
    };
    // Without the file there is no lock to take; the start goes on and data.db's check tells the
    // user the folder is read-only. With the file left by an earlier start, the lock still works.
    const Case cases[] = {
        {"no lock file yet", false, State::kUnavailable, "Permission denied"},
        {"lock file from an earlier start", true, State::kHeld, ""},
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
            EXPECT_FALSE(vantorel::FolderTakesNewFile(folder));
            DataFolderLock lock(folder);
            EXPECT_EQ(lock.state(), c.state) << lock.error();
            if (c.state == State::kHeld) {
                EXPECT_EQ(DataFolderLock(folder).state(), State::kInUse);
            } else {
                EXPECT_EQ(lock.error(), folder + "/" + vantorel::kDataFolderLockName + ": " + c.error);
            }
        }
        chmod(folder.c_str(), 0755);
    }
    // No such folder: data.db could be created as soon as it exists, so no start goes on unlocked.
    TempFolder root;
    EXPECT_TRUE(vantorel::FolderTakesNewFile(root.path()));
    EXPECT_EQ(DataFolderLock(root.file("missing")).state(), State::kBroken);
}

}  // namespace
