// Ending the client's processes and the single-instance lock, on stand-in programs in a temporary
// folder (copies of sleep and sh under the client's name).
#include "updater/process_control.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "tests/updater/temp_folder.h"

extern char** environ;

namespace updater {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

class ProcessControlTest : public ::testing::Test {
protected:
    // The stand-in client's name, of this run only.
    static std::string ClientName() { return "VantorelClient" + std::to_string(getpid()); }

    void TearDown() override {
        for (pid_t pid : m_children) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    // A copy of `program` named `name` in the temporary folder.
    std::string StandIn(const std::string& program, const std::string& name) {
        const std::string path = m_folder.path() + "/" + name;
        fs::copy_file(program, path, fs::copy_options::overwrite_existing);
        fs::permissions(path, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
        return path;
    }
    // Starts `path` with `args`, as user `uid` when it is not ours.
    pid_t Start(const std::string& path, std::vector<std::string> args, uid_t uid = getuid()) {
        std::vector<char*> argv{const_cast<char*>(path.c_str())};
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        const pid_t pid = fork();
        if (pid == 0) {
            if (uid != getuid() && (setgid(uid) != 0 || setuid(uid) != 0)) _exit(127);
            execv(path.c_str(), argv.data());
            _exit(127);
        }
        m_children.push_back(pid);
        // Until exec has happened the child still runs the test program.
        for (int i = 0; i < 500; ++i) {
            char target[4096];
            const ssize_t n =
                readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), target, sizeof target);
            if (n > 0 && std::string(target, static_cast<size_t>(n)) == path) break;
            usleep(2000);
        }
        return pid;
    }

    TempFolder m_folder;
    std::vector<pid_t> m_children;
};

TEST_F(ProcessControlTest, OnlyTheUsersProgramsOfThatNameAreEnded) {
    struct Case {
        std::string config_name;  // Config.ini's Name
        std::string exe_name;     // the stand-in's file name
        bool other_user;
        bool ended;
    };
    // A name of this run only: the machine may run real clients of the same user meanwhile.
    const std::string name = ClientName();
    std::string mixedCase = name;
    for (char& c : mixedCase) c = static_cast<char>(c == 'V' ? 'v' : c == 'c' ? 'C' : c);
    const Case cases[] = {
        {name, name, false, true},
        {mixedCase, name, false, true},
        {name, name + ".bak", false, false},
        {name, name.substr(0, name.size() - 1), false, false},
        {"", name, false, false},
        {name, name, true, false},
    };
    const passwd* nobody = getpwnam("nobody");
    for (const Case& c : cases) {
        if (c.other_user && (getuid() != 0 || nobody == nullptr))
            continue;  // needs root to start as another user
        const std::string sub = m_folder.path() + "/" + std::to_string(&c - cases);
        fs::create_directories(sub);
        fs::permissions(sub, fs::perms::all);
        fs::permissions(m_folder.path(), fs::perms::all);
        const std::string path = StandIn("/bin/sleep", std::to_string(&c - cases) + "/" + c.exe_name);
        const pid_t pid = Start(path, {"60"}, c.other_user ? nobody->pw_uid : getuid());
        const std::vector<pid_t> found = FindProcessIdsByName(c.config_name);
        EXPECT_TRUE(EndProcesses(found, 2000, 2000));
        if (!c.config_name.empty()) {
            for (pid_t p : found) EXPECT_EQ(p, pid) << "only the stand-in";
        }
        EXPECT_EQ(!ProcessRunning(pid), c.ended) << c.config_name << " / " << c.exe_name;
        kill(pid, SIGKILL);
    }
}

TEST_F(ProcessControlTest, TheUpdaterNeverEndsItself) {
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    const std::string name = fs::path(std::string(self, static_cast<size_t>(n))).filename().string();
    const std::vector<pid_t> found = FindProcessIdsByName(name);
    EXPECT_EQ(std::count(found.begin(), found.end(), getpid()), 0);
}

TEST_F(ProcessControlTest, TwoClientsAreBothGoneAndOneThatIgnoresTermIsKilled) {
    const std::string sleeper = StandIn("/bin/sleep", ClientName());
    fs::create_directories(m_folder.path() + "/b");
    const std::string stubborn = StandIn("/bin/sh", "b/" + ClientName());
    const pid_t first = Start(sleeper, {"60"});
    const std::string ready = m_folder.path() + "/ready";
    const pid_t second =
        Start(stubborn, {"-c", "trap '' TERM; touch '" + ready + "'; while :; do sleep 0.05; done"});
    // SIGTERM only once the shell ignores it.
    for (int i = 0; i < 1000 && !fs::exists(ready); ++i) usleep(10000);
    ASSERT_TRUE(fs::exists(ready));
    const std::vector<pid_t> found = FindProcessIdsByName(ClientName());
    EXPECT_EQ(found.size(), 2u);
    EXPECT_TRUE(EndProcesses(found, 300, 2000));
    EXPECT_FALSE(ProcessRunning(first));
    EXPECT_FALSE(ProcessRunning(second));
    int status = 0;
    waitpid(second, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "after the grace period";
    waitpid(first, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
}

TEST_F(ProcessControlTest, OneInstanceHoldsTheLockUntilItEnds) {
    const std::string lock = m_folder.path() + "/s2x4y66r9p.lock";
    const int fd = AcquireSingleInstance(lock);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(AcquireSingleInstance(lock), -1);
    ReleaseSingleInstance(fd);

    // A process that holds the lock and dies lets the next one in.
    const pid_t holder = fork();
    if (holder == 0) {
        if (AcquireSingleInstance(lock) < 0) _exit(1);
        pause();
        _exit(0);
    }
    int probe = -1;
    for (int i = 0; i < 500; ++i) {
        probe = AcquireSingleInstance(lock);
        if (probe < 0) break;  // the child holds it
        ReleaseSingleInstance(probe);
        usleep(2000);
    }
    EXPECT_EQ(probe, -1);
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    const int next = AcquireSingleInstance(lock);
    EXPECT_GE(next, 0);
    ReleaseSingleInstance(next);
}

TEST_F(ProcessControlTest, TheClientsNameComesFromConfigIni) {
    EXPECT_EQ(ReadMainProgramName(m_folder.path()), "");
    m_folder.Write("Config.ini", "[SoftName]\r\nName=VantorelClient\r\n");
    EXPECT_EQ(ReadMainProgramName(m_folder.path()), "VantorelClient");
    m_folder.Write("Config.ini", "[Other]\r\nName=x\r\n");
    EXPECT_EQ(ReadMainProgramName(m_folder.path()), "");
}

}  // namespace
}  // namespace updater
