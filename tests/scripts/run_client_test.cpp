// scripts/run without a display or a runtime folder (scripts/run_client.sh), as a user ends it:
// the terminal it runs in closed (SIGHUP through a pseudo-terminal it holds as its controlling
// terminal, in a session of its own), SIGTERM to the script, Ctrl-C typed into that terminal. Each
// time the client closes as its window's close does (exit 0, the order it has in flight named),
// then the script ends the virtual display and removes its folders: nothing is left in the
// temporary folder, no Xvfb of it runs on. The client never says that it had no runtime folder,
// nor that its display broke.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/closing_client.h"

namespace {

namespace fs = std::filesystem;
using vantorel::test_support::EventuallyWithin;
using vantorel::test_support::FileText;
using vantorel::test_support::TempFolder;

// The process folders in /proc, stepped past processes that end meanwhile.
std::vector<fs::path> ProcessFolders() {
    std::vector<fs::path> folders;
    std::error_code ec;
    for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename();
        if (!name.empty() && name[0] >= '1' && name[0] <= '9') folders.push_back(it->path());
    }
    return folders;
}

// The processes whose command line names `text`.
std::vector<pid_t> ProcessesNaming(const std::string& text) {
    std::vector<pid_t> pids;
    for (const fs::path& folder : ProcessFolders()) {
        const std::string name = folder.filename();
        std::string line = FileText(folder / "cmdline");
        for (char& c : line)
            if (c == '\0') c = ' ';
        if (line.find(text) != std::string::npos) pids.push_back(std::atoi(name.c_str()));
    }
    return pids;
}

// The child of `parent` running the program at `path`, or 0.
pid_t ChildRunning(pid_t parent, const std::string& path) {
    for (const fs::path& folder : ProcessFolders()) {
        const std::string stat = FileText(folder / "stat");
        const size_t close = stat.rfind(')');
        if (close == std::string::npos) continue;
        int ppid = 0;
        char state = 0;
        if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) != 2 || ppid != parent) continue;
        std::error_code link_ec;
        if (fs::read_symlink(folder / "exe", link_ec) == fs::path(path))
            return std::atoi(folder.filename().c_str());
    }
    return 0;
}

class RunClientTest : public ::testing::Test, public vantorel::test_support::ClosingClient {
protected:
    const fakes::BtcUsdtTerms& Terms() const override { return fakes::kBtcUsdtTerms[1]; }
    void SetUp() override { PrepareFolder(); }
    void TearDown() override {
        if (m_master >= 0) close(m_master);
        EndChildren();
    }

    // Starts scripts/run's way of running the client in a session of its own whose controlling
    // terminal is a new pseudo-terminal (its master kept here), temporary files in `tmp`.
    pid_t StartScript(const std::string& tmp, const std::string& err) {
        m_master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (m_master < 0 || grantpt(m_master) != 0 || unlockpt(m_master) != 0) return -1;
        const std::string terminal = ptsname(m_master);
        std::vector<std::string> env = {
            "PATH=" + std::string(getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin"),
            "HOME=" + m_root.path(),
            "TMPDIR=" + tmp,
            "VANTOREL_DATA_DIR=" + m_data,
            "LC_ALL=C.UTF-8",
            "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent"};
        std::vector<std::string> args = {"/bin/bash", "-c", "source \"$0\"; run_client \"$1\"",
                                         std::string(VANTOREL_SCRIPTS) + "/run_client.sh",
                                         VANTOREL_CLIENT_BINARY};
        std::vector<char*> argv;
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (std::string& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Opened after the new session is made: the terminal becomes the session's.
        posix_spawn_file_actions_addopen(&actions, 0, terminal.c_str(), O_RDWR, 0);
        posix_spawn_file_actions_adddup2(&actions, 0, 1);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        pid_t pid = -1;
        if (posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), envp.data()) != 0) pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        if (pid > 0) m_children.push_back(pid);
        return pid;
    }

    int m_master = -1;
};

TEST_F(RunClientTest, EveryWayOfEndingTheScriptClosesTheClientFirstAndLeavesNothing) {
    const std::string id = PlaceOrderInFlight();
    ASSERT_FALSE(id.empty());
    if (system("command -v Xvfb >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "Xvfb is not installed (scripts/setup.sh installs it)";

    enum class Ending { kTerminalClosed, kSigterm, kCtrlC };
    std::vector<std::pair<const char*, Ending>> endings;
    for (int i = 0; i < 6; ++i) endings.push_back({"the terminal closed", Ending::kTerminalClosed});
    for (int i = 0; i < 6; ++i) endings.push_back({"SIGTERM to the script", Ending::kSigterm});
    for (int i = 0; i < 2; ++i) endings.push_back({"Ctrl-C", Ending::kCtrlC});
    int run = 0;
    for (const auto& [name, ending] : endings) {
        SCOPED_TRACE(std::string(name) + ", run " + std::to_string(++run));
        TempFolder tmp("vantorel-run-tmp");
        const std::string err = m_root.file("run.err");
        const pid_t script = StartScript(tmp.path(), err);
        ASSERT_GT(script, 0);
        pid_t client = 0;
        ASSERT_TRUE(EventuallyWithin(
            [&] {
                client = ChildRunning(script, VANTOREL_CLIENT_BINARY);
                return client > 0 && OpenedDataDb(client);
            },
            60000))
            << FileText(err);
        EXPECT_FALSE(ProcessesNaming(tmp.path()).empty()) << "the virtual display runs";

        switch (ending) {
            case Ending::kTerminalClosed:
                close(m_master);
                m_master = -1;
                break;
            case Ending::kSigterm:
                kill(script, SIGTERM);
                break;
            case Ending::kCtrlC:
                ASSERT_EQ(write(m_master, "\x03", 1), 1);
                break;
        }
        // Only time can show that a process ends: 30 s is many times a close that waits for nothing.
        const int status = EndedWithin(script, 30000);
        const std::string said = FileText(err);
        ASSERT_NE(status, -1) << "still running 30 s later:\n" << said;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << said;
        ExpectOrderNamed(said, id);
        EXPECT_EQ(said.find("XDG_RUNTIME_DIR"), std::string::npos) << said;
        EXPECT_EQ(said.find("the display is gone"), std::string::npos) << said;
        EXPECT_EQ(kill(client, 0), -1) << "the client has ended";
        std::error_code ec;
        EXPECT_TRUE(fs::is_empty(tmp.path(), ec)) << "left in the temporary folder";
        EXPECT_TRUE(ProcessesNaming(tmp.path()).empty()) << "the virtual display outlived the script";
        if (m_master >= 0) close(m_master);
        m_master = -1;
    }
}

}  // namespace
