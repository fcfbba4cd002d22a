// Finding and ending the client of the program folder, and the single-instance lock, on stand-in
// programs in a temporary folder (copies of sleep and sh under the client's name).
#include "updater/process_control.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/managed_thread.h"
#include "tests/updater/recording_view.h"
#include "tests/updater/temp_folder.h"

namespace updater {
namespace {

namespace fs = std::filesystem;
using testing::RecordingView;
using testing::TempFolder;
using namespace std::chrono_literals;

class ProcessControlTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_program = m_folder.path() + "/prog";
        fs::create_directories(m_program);
    }
    void TearDown() override {
        for (pid_t pid : m_children) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    // A copy of `program` at `relative` in the temporary folder.
    std::string StandIn(const std::string& program, const std::string& relative) {
        const std::string path = m_folder.path() + "/" + relative;
        fs::create_directories(fs::path(path).parent_path());
        fs::copy_file(program, path, fs::copy_options::overwrite_existing);
        fs::permissions(path, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
        return path;
    }
    // Starts `path` with `args`, as user `uid` when it is not ours; returns once it runs `path`.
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
        for (int i = 0; i < 5000; ++i) {
            char target[4096];
            const ssize_t n =
                readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), target, sizeof target);
            if (n > 0 && std::string(target, static_cast<size_t>(n)) == path) break;
            usleep(2000);
        }
        return pid;
    }
    // How the child ended: the signal that ended it, 0 for an exit, -1 while it runs.
    static int EndSignal(pid_t pid, bool wait = true) {
        int status = 0;
        if (waitpid(pid, &status, wait ? 0 : WNOHANG) != pid) return -1;
        return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    }
    // A shell that ignores SIGTERM, once it does (it says so by a file).
    pid_t StartStubbornClient() {
        const std::string shell = StandIn("/bin/sh", "prog/VantorelClient");
        const std::string ready = m_folder.path() + "/ready";
        const pid_t pid =
            Start(shell, {"-c", "trap '' TERM; touch '" + ready + "'; while :; do sleep 0.05; done"});
        for (int i = 0; i < 1000 && !fs::exists(ready); ++i) usleep(10000);
        EXPECT_TRUE(fs::exists(ready));
        return pid;
    }
    // A clock that moves 30 s on each reading, so the client's stop bound passes in a few polls.
    static ClientStopOptions FastClock() {
        ClientStopOptions options = DefaultClientStopOptions();
        auto now = std::make_shared<std::atomic<int64_t>>(0);
        options.now = [now] { return SteadyClock::time_point(std::chrono::seconds(now->fetch_add(30))); };
        return options;
    }

    TempFolder m_folder;
    std::string m_program;
    std::vector<pid_t> m_children;
};

TEST_F(ProcessControlTest, OnlyTheClientFileOfThisFolderIsFound) {
    struct Case {
        const char* config_name;  // Config.ini's Name
        const char* exe;          // where the stand-in lies, below the temporary folder
        bool other_user;
        bool found;
    };
    const Case cases[] = {
        {"VantorelClient", "prog/VantorelClient", false, true},
        {"vantorelCLIENT", "prog/VantorelClient", false, true},
        {"VantorelClient", "elsewhere/VantorelClient", false, false},  // a second installation
        {"VantorelClient", "prog/sub/VantorelClient", false, false},
        {"VantorelClient", "prog/VantorelClient.bak", false, false},
        {"", "prog/VantorelClient", false, false},
        {"VantorelClient", "prog/VantorelClient", true, false},
    };
    const passwd* nobody = getpwnam("nobody");
    for (const Case& c : cases) {
        if (c.other_user && (getuid() != 0 || nobody == nullptr)) continue;  // needs root
        fs::permissions(m_folder.path(), fs::perms::all);
        fs::permissions(m_program, fs::perms::all);
        const std::string path = StandIn("/bin/sleep", c.exe);
        const pid_t pid = Start(path, {"60"}, c.other_user ? nobody->pw_uid : getuid());
        const std::vector<pid_t> found = FindProcessIdsByName(m_program, c.config_name);
        EXPECT_EQ(found, c.found ? std::vector<pid_t>{pid} : std::vector<pid_t>{})
            << c.config_name << " " << c.exe;
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        fs::remove(path);
    }
}

TEST_F(ProcessControlTest, LetterCaseIsForgivenOnlyWhereItCannotPickAnotherProgram) {
    // Two programs whose names differ only in letter case, both running.
    const pid_t client = Start(StandIn("/bin/sleep", "prog/VtProbeClient"), {"60"});
    const pid_t probe = Start(StandIn("/bin/sleep", "prog/vtprobeclient"), {"60"});
    struct Case {
        const char* config_name;
        std::vector<pid_t> found;
    };
    const Case cases[] = {
        {"VtProbeClient", {client}},
        {"vtprobeclient", {probe}},
        {"VTPROBECLIENT", {}},  // two files fold to it, none is it: neither is taken
    };
    for (const Case& c : cases)
        EXPECT_EQ(FindProcessIdsByName(m_program, c.config_name), c.found) << c.config_name;

    RecordingView view;
    EXPECT_EQ(
        EndClientProcesses({client, probe}, m_program, "VtProbeClient", DefaultClientStopOptions(), view),
        ClientStopResult::kEnded);
    EXPECT_EQ(EndSignal(client), SIGTERM);
    EXPECT_EQ(EndSignal(probe, false), -1) << "the other program runs on";
}

TEST_F(ProcessControlTest, WithoutAProcessDescriptorOnlyNoSuchProcessMeansTheClientIsGone) {
    struct Case {
        int open_error;  // what pidfd_open fails with
        int kill_error;  // what kill() fails with; 0: it works
        ClientStopResult result;
        int end_signal;  // -1: the client runs on
    };
    const Case cases[] = {
        {ENOSYS, 0, ClientStopResult::kEnded, SIGTERM},  // a kernel without process descriptors
        {EPERM, 0, ClientStopResult::kEnded, SIGTERM},   // a sandbox that refuses them
        {EMFILE, 0, ClientStopResult::kEnded, SIGTERM}, {ENOSYS, EPERM, ClientStopResult::kStillRunning, -1},
        {ESRCH, 0, ClientStopResult::kNone, -1},  // the kernel says it is gone (injected here)
    };
    for (const Case& c : cases) {
        const pid_t pid = Start(StandIn("/bin/sleep", "prog/VantorelClient"), {"60"});
        ClientStopOptions options = DefaultClientStopOptions();
        options.openDescriptor = [&c](pid_t) {
            errno = c.open_error;
            return -1;
        };
        std::vector<int> signals;
        options.sendSignal = [&](pid_t target, int sig) {
            signals.push_back(sig);
            if (c.kill_error != 0) {
                errno = c.kill_error;
                return -1;
            }
            return kill(target, sig);
        };
        RecordingView view;
        EXPECT_EQ(EndClientProcesses({pid}, m_program, "VantorelClient", options, view), c.result)
            << strerror(c.open_error) << " / " << c.kill_error;
        EXPECT_EQ(EndSignal(pid, c.end_signal != -1), c.end_signal) << strerror(c.open_error);
        EXPECT_EQ(signals, c.open_error == ESRCH ? std::vector<int>{} : std::vector<int>{SIGTERM});
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }

    // Without a descriptor the id is checked again: once it runs another program it is left alone.
    const std::string shell = StandIn("/bin/sh", "prog/VantorelClient");
    const std::string go = m_folder.path() + "/go";
    const pid_t pid =
        Start(shell, {"-c", "while [ ! -f '" + go + "' ]; do sleep 0.01; done; exec /bin/sleep 60"});
    ASSERT_EQ(FindProcessIdsByName(m_program, "VantorelClient"), std::vector<pid_t>{pid});
    m_folder.Write("go", "");
    for (int i = 0; i < 5000 && FindProcessIdsByName(m_program, "VantorelClient").size() == 1; ++i)
        usleep(2000);
    ClientStopOptions options = FastClock();
    options.openDescriptor = [](pid_t) {
        errno = ENOSYS;
        return -1;
    };
    RecordingView view;
    EXPECT_EQ(EndClientProcesses({pid}, m_program, "VantorelClient", options, view), ClientStopResult::kNone);
    EXPECT_EQ(EndSignal(pid, false), -1);
}

TEST_F(ProcessControlTest, TheSameFileReachedThroughALinkIsTheClientAndTheUpdaterNeverItself) {
    const std::string client = StandIn("/bin/sleep", "prog/VantorelClient");
    fs::create_directories(m_folder.path() + "/links");
    fs::create_hard_link(client, m_folder.path() + "/links/other-name");
    const pid_t pid = Start(m_folder.path() + "/links/other-name", {"60"});
    EXPECT_EQ(FindProcessIdsByName(m_program, "VantorelClient"), std::vector<pid_t>{pid});

    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    const fs::path own(std::string(self, static_cast<size_t>(n)));
    const std::vector<pid_t> found = FindProcessIdsByName(own.parent_path(), own.filename());
    EXPECT_EQ(std::count(found.begin(), found.end(), getpid()), 0);

    // Copies of this program: a plain one is a client; the client's watch over the updater (named
    // so) never is, or ending the client would end the watch.
    pid_t copies[2] = {0, 0};
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    for (int k = 0; k < 2; ++k) {
        copies[k] = fork();
        if (copies[k] == 0) {
            if (k == 1) prctl(PR_SET_NAME, kUpdaterWatchName, 0, 0, 0);
            [[maybe_unused]] const ssize_t w = write(ready[1], "x", 1);
            pause();
            _exit(0);
        }
        char byte;
        ASSERT_EQ(read(ready[0], &byte, 1), 1);
    }
    close(ready[0]);
    close(ready[1]);
    const std::vector<pid_t> copiesFound = FindProcessIdsByName(own.parent_path(), own.filename());
    EXPECT_EQ(std::count(copiesFound.begin(), copiesFound.end(), copies[0]), 1);
    EXPECT_EQ(std::count(copiesFound.begin(), copiesFound.end(), copies[1]), 0);
    for (pid_t copy : copies) {
        kill(copy, SIGKILL);
        waitpid(copy, nullptr, 0);
    }
}

TEST_F(ProcessControlTest, TheOwnClientEndsOnTermAndASameNamedProgramElsewhereLives) {
    const pid_t own = Start(StandIn("/bin/sleep", "prog/VantorelClient"), {"60"});
    const pid_t second = Start(StandIn("/bin/sleep", "prog/VantorelClient2"), {"60"});
    const pid_t elsewhere = Start(StandIn("/bin/sleep", "other/VantorelClient"), {"60"});
    const std::vector<pid_t> found = FindProcessIdsByName(m_program, "VantorelClient");
    ASSERT_EQ(found, std::vector<pid_t>{own});

    RecordingView view;
    EXPECT_EQ(EndClientProcesses(found, m_program, "VantorelClient", DefaultClientStopOptions(), view),
              ClientStopResult::kEnded);
    EXPECT_EQ(EndSignal(own), SIGTERM);
    EXPECT_EQ(EndSignal(second, false), -1);
    EXPECT_EQ(EndSignal(elsewhere, false), -1) << "another installation's client runs on";
    EXPECT_EQ(view.events(), (std::vector<std::string>{"finishing", "finished"}));
    EXPECT_TRUE(view.questions().empty());

    EXPECT_EQ(EndClientProcesses({}, m_program, "VantorelClient", DefaultClientStopOptions(), view),
              ClientStopResult::kNone);
}

TEST_F(ProcessControlTest, AProcessIdThatNoLongerRunsTheClientIsNeverSignalled) {
    // Found as the client, then the program executes another file: the id is no client any more.
    const std::string shell = StandIn("/bin/sh", "prog/VantorelClient");
    const std::string go = m_folder.path() + "/go";
    const pid_t pid =
        Start(shell, {"-c", "while [ ! -f '" + go + "' ]; do sleep 0.01; done; exec /bin/sleep 60"});
    ASSERT_EQ(FindProcessIdsByName(m_program, "VantorelClient"), std::vector<pid_t>{pid});
    m_folder.Write("go", "");
    for (int i = 0; i < 5000; ++i) {
        char target[4096];
        const ssize_t n = readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), target, sizeof target);
        if (n > 0 && std::string_view(target, static_cast<size_t>(n)).ends_with("sleep")) break;
        usleep(2000);
    }
    RecordingView view;
    EXPECT_EQ(EndClientProcesses({pid}, m_program, "VantorelClient", FastClock(), view),
              ClientStopResult::kNone);
    EXPECT_EQ(EndSignal(pid, false), -1);
}

TEST_F(ProcessControlTest, AClientStillFinishingIsKilledOnlyOnceTheUserAgreesAfterItsStopBound) {
    const pid_t pid = StartStubbornClient();
    RecordingView view;
    view.AnswerYesNo({false, true});  // not yet; then yes
    EXPECT_EQ(EndClientProcesses({pid}, m_program, "VantorelClient", FastClock(), view),
              ClientStopResult::kKilled);
    EXPECT_EQ(view.questions(), (std::vector<std::string>{kKillClientQuestion, kKillClientQuestion}));
    EXPECT_EQ(view.preselected(), (std::vector<Preselected>{Preselected::kNo, Preselected::kNo}))
        << "Enter never kills a client that may wait for an order's answer";
    EXPECT_EQ(view.events(), (std::vector<std::string>{"finishing", "finished"}));
    EXPECT_EQ(EndSignal(pid), SIGKILL);

    // The bound itself is the client's own: its stop shield's limit and a margin for its close.
    EXPECT_GE(DefaultClientStopOptions().bound, 120s);
}

TEST_F(ProcessControlTest, ClosingTheWindowWhileTheClientFinishesLeavesItAlone) {
    const pid_t pid = StartStubbornClient();
    RecordingView view;
    view.Answer(false, true);
    std::atomic<int> result{-1};
    platform::ManagedThread waiter;
    waiter.Start("client-stop", [&] {
        ClientStopOptions options = DefaultClientStopOptions();
        result = static_cast<int>(EndClientProcesses({pid}, m_program, "VantorelClient", options, view));
    });
    for (int i = 0; i < 500 && view.events().empty(); ++i) usleep(10000);
    EXPECT_EQ(view.events(), std::vector<std::string>{"finishing"});
    waiter.Stop();
    EXPECT_EQ(result, static_cast<int>(ClientStopResult::kCancelled));
    EXPECT_TRUE(view.questions().empty());
    EXPECT_EQ(EndSignal(pid, false), -1) << "never killed without the user's yes";
}

TEST_F(ProcessControlTest, OneInstancePerProgramFolderUntilTheHolderEnds) {
    const std::string other = m_folder.path() + "/other";
    fs::create_directories(other);
    const int fd = AcquireSingleInstance(m_program);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(AcquireSingleInstance(m_program), -1);
    const int elsewhere = AcquireSingleInstance(other);
    EXPECT_GE(elsewhere, 0) << "another program folder has its own updater";
    ReleaseSingleInstance(elsewhere);
    ReleaseSingleInstance(fd);

    // A process that holds the lock and dies lets the next one in.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t holder = fork();
    if (holder == 0) {
        if (AcquireSingleInstance(m_program) < 0) _exit(1);
        [[maybe_unused]] const ssize_t n = write(ready[1], "x", 1);
        pause();
        _exit(0);
    }
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    EXPECT_EQ(AcquireSingleInstance(m_program), -1);
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    const int next = AcquireSingleInstance(m_program);
    EXPECT_GE(next, 0);
    ReleaseSingleInstance(next);
    close(ready[0]);
    close(ready[1]);
    EXPECT_FALSE(fs::exists(m_program + "/.lock")) << "nothing is left in the folder";
    EXPECT_EQ(std::distance(fs::directory_iterator(m_program), fs::directory_iterator()), 0);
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
