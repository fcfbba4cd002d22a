// Two clients on one data folder, as processes of the real program: the second says so and ends
// before it opens data.db (so before it loads a task or an account, starts a thread or sends a
// request); the folder is free again once the first has ended, however it ended.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "client/store/data_folder_lock.h"
#include "tests/support/temp_data_folder.h"

namespace {

namespace fs = std::filesystem;
using vantorel::test_support::TempFolder;

class SecondClientTest : public ::testing::Test {
protected:
    void TearDown() override {
        for (pid_t pid : m_children) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    // Starts the client on the test's data folder, stderr to `err`. No session bus: the secret
    // store answers at once that it is not there.
    pid_t Start(const std::string& err) {
        std::vector<std::string> env = {
            "QT_QPA_PLATFORM=offscreen",
            "HOME=" + m_root.path(),
            "XDG_RUNTIME_DIR=" + m_root.path(),
            "VANTOREL_DATA_DIR=" + m_data,
            "LC_ALL=C.UTF-8",
        };
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string program = VANTOREL_CLIENT_BINARY;
        char* argv[] = {program.data(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        pid_t pid = 0;
        EXPECT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
        m_children.push_back(pid);
        return pid;
    }
    // True when `pid` has data.db of the folder open.
    bool HasDataDbOpen(pid_t pid) const {
        std::error_code ec;
        const fs::path data_db = fs::path(m_data) / "data.db";
        for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
            std::error_code link_ec;
            if (fs::read_symlink(fd.path(), link_ec) == data_db) return true;
        }
        return false;
    }
    static std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    static bool Eventually(const std::function<bool()>& done, int ms = 30000) {
        for (int waited = 0; waited < ms; waited += 20) {
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return done();
    }
    static bool Running(pid_t pid) { return waitpid(pid, nullptr, WNOHANG) == 0; }

    TempFolder m_root{"vantorel-second-client"};
    std::string m_data = m_root.file("data");
    std::vector<pid_t> m_children;
};

TEST_F(SecondClientTest, TheSecondClientOnAFolderEndsBeforeItOpensDataDb) {
    ASSERT_TRUE(fs::create_directory(m_data));
    const std::string said = std::string(vantorel::kDataFolderInUseText);

    const pid_t first = Start(m_root.file("first.err"));
    ASSERT_TRUE(Eventually([&] { return HasDataDbOpen(first); })) << Read(m_root.file("first.err"));

    const pid_t second = Start(m_root.file("second.err"));
    ASSERT_TRUE(Eventually([&] { return Read(m_root.file("second.err")).find(said) != std::string::npos; }))
        << Read(m_root.file("second.err"));
    // Its box is up now (nobody closes it here); it has not touched data.db and never will.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(Running(second)) << "it waits for the box";
    EXPECT_FALSE(HasDataDbOpen(second));
    EXPECT_TRUE(Running(first)) << "the first runs on";
    EXPECT_EQ(Read(m_root.file("first.err")).find(said), std::string::npos);
    kill(second, SIGKILL);

    // A client killed outright leaves the folder free for the next start.
    kill(first, SIGKILL);
    waitpid(first, nullptr, 0);
    const pid_t third = Start(m_root.file("third.err"));
    ASSERT_TRUE(Eventually([&] { return HasDataDbOpen(third); })) << Read(m_root.file("third.err"));
    EXPECT_EQ(Read(m_root.file("third.err")).find(said), std::string::npos);
}

}  // namespace
