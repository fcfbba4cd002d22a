// The UpDate program itself, started as a process from a copy in a temporary program folder: one
// instance per program folder whatever the environment, the own client (never another folder's)
// ended at start and given the time its order needs, no second self-update in a chain, the
// version argument.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "client/store/database.h"
#include "client/store/journal_store.h"
#include "client/store/task_store.h"
#include "tests/fake_exchanges/fake_exchanges.h"
#include "tests/updater/update_fixture.h"
#include "updater/process_control.h"
#include "updater/self_update.h"

namespace updater {
namespace {

namespace fs = std::filesystem;

class UpdaterProgramTest : public testing::UpdateServerFixture {
protected:
    void SetUp() override {
        UpdateServerFixture::SetUp();
        fs::create_directories(m_folder.path() + "/tmp");
        fs::create_directories(m_folder.path() + "/data");
        m_program = m_context.program_folder + "/UpDate";
        fs::copy_file(VANTOREL_UPDATE_BINARY, m_program);
    }
    void TearDown() override {
        for (pid_t pid : m_children) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        UpdateServerFixture::TearDown();
    }
    // Starts `program` with `args` and the test's environment for the updater; stderr to `err`.
    pid_t Spawn(const std::string& program, std::vector<std::string> args,
                const std::string& err = "/dev/null", std::vector<std::string> extraEnv = {}) {
        std::vector<std::string> env = {
            "QT_QPA_PLATFORM=offscreen",
            "TMPDIR=" + m_folder.path() + "/tmp",
            "HOME=" + m_folder.path(),
            "VANTOREL_DATA_DIR=" + m_folder.path() + "/data",
            "VANTOREL_UPDATE_LIST_URL=" + m_server->list_url(),
            "VANTOREL_UPDATE_NOTES_URL=" + m_server->notes_url(),
            "VANTOREL_CA_FILE=" + fakes::TestPki::Get().ca_file(),
            "LC_ALL=C.UTF-8",
        };
        env.insert(env.end(), extraEnv.begin(), extraEnv.end());
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        pid_t pid = 0;
        EXPECT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
        m_children.push_back(pid);
        return pid;
    }
    // Exit code of `pid` when it ends within `ms`; -1 otherwise.
    static int WaitExit(pid_t pid, int ms) {
        for (int waited = 0;; waited += 10) {
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
            if (waited >= ms) return -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    bool LockHeld() {
        const int fd = AcquireSingleInstance(m_context.program_folder);
        ReleaseSingleInstance(fd);
        return fd < 0;
    }
    template <class F>
    static bool Eventually(F done, int ms = 20000) {
        for (int waited = 0; waited < ms; waited += 20) {
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return done();
    }
    bool ListQueried(bool withKey) {
        for (const auto& r : m_server->requests()) {
            if (r.path == fakes::FakeUpdateServer::kListPath && (r.body.starts_with("key=&") != withKey))
                return true;
        }
        return false;
    }

    std::string m_program;
    std::vector<pid_t> m_children;
};

TEST_F(UpdaterProgramTest, TheBuildPutsUpDateWhereTheClientsUpdateButtonStartsIt) {
    // "在线更新" starts UpDate from the client's own folder.
    EXPECT_EQ(fs::path(VANTOREL_UPDATE_BINARY).parent_path(), fs::path(VANTOREL_CLIENT_BINARY).parent_path());
    EXPECT_EQ(fs::path(VANTOREL_UPDATE_BINARY).filename(), "UpDate");
}

TEST_F(UpdaterProgramTest, WithoutAKeyItEndsAtOnce) {
    const pid_t pid = Spawn(m_program, {});
    EXPECT_EQ(WaitExit(pid, 10000), 0);
    EXPECT_TRUE(m_server->requests().empty());
}

TEST_F(UpdaterProgramTest, ASecondInstanceExitsWithAMessageAndShowsNoWindow) {
    const pid_t first = Spawn(m_program, {kKey});
    ASSERT_TRUE(Eventually([&] { return LockHeld(); }));
    ASSERT_TRUE(Eventually([&] { return ListQueried(true) && ListQueried(false); }));
    const size_t before = m_server->requests().size();
    // Another temporary folder changes nothing: the lock is the program folder's.
    const std::string err = m_folder.path() + "/second.err";
    fs::create_directories(m_folder.path() + "/tmp2");
    const pid_t second = Spawn(m_program, {kKey}, err, {"TMPDIR=" + m_folder.path() + "/tmp2"});
    EXPECT_EQ(WaitExit(second, 10000), 0);
    EXPECT_EQ(m_folder.ReadFile(err), "UpDate: 对不起,该进程已打开!\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(m_server->requests().size(), before) << "the second one asked nothing";
    EXPECT_EQ(WaitExit(first, 0), -1) << "the first runs on";
    kill(first, SIGTERM);
    WaitExit(first, 10000);
    EXPECT_FALSE(LockHeld()) << "the lock goes with the process";
}

TEST_F(UpdaterProgramTest, TheVersionArgumentAnswersAtOnceAndIsHowANewUpdaterIsTried) {
    const std::string out = m_folder.path() + "/version.out";
    const pid_t pid = Spawn("/bin/sh", {"-c", "'" + m_program + "' --version > '" + out + "'"});
    EXPECT_EQ(WaitExit(pid, 10000), 0);
    EXPECT_EQ(m_folder.ReadFile(out), std::string(kVersionLine) + "\n");
    EXPECT_FALSE(LockHeld());
    EXPECT_TRUE(UpdaterStarts(m_program));
    m_folder.Write("garbage", "MZ not a program");
    chmod((m_folder.path() + "/garbage").c_str(), 0755);
    EXPECT_FALSE(UpdaterStarts(m_folder.path() + "/garbage"));
}

TEST_F(UpdaterProgramTest, TheOwnClientFinishesItsOrderBeforeItEndsAndAnotherFoldersClientLives) {
    // The exchange holds the order's answer for 40 s: longer than any fixed grace would allow.
    fakes::FakeHuobi huobi;
    huobi.AddKey("K", "S");
    huobi.AddSymbol(fakes::FakeSymbol{"btc", "usdt", 2, 4, "0.01000000", "0.00010000"});
    huobi.SetTicker("btcusdt", fakes::FakeTicker{.last = "6500.1234"});
    huobi.SetBalances({{"btc", "0.5"}, {"usdt", "10000"}});
    huobi.SetNewOrderStates({"filled"});
    huobi.QueueFault("H6", fakes::FaultStep::Delay(40000));

    const std::string data = m_folder.path() + "/data";
    m_folder.Write("data/Config.ini", "[SoftName]\r\nName=VantorelClient\r\n");
    const std::string client = m_context.program_folder + "/VantorelClient";
    fs::copy_file(VANTOREL_ORDER_CLIENT_STANDIN, client);
    const std::string other = m_folder.path() + "/other/VantorelClient";
    fs::create_directories(fs::path(other).parent_path());
    fs::copy_file("/bin/sleep", other);
    const pid_t elsewhere = Spawn(other, {"120"});
    const pid_t running =
        Spawn(client, {data, huobi.host(), fakes::TestPki::Get().ca_file()}, m_folder.path() + "/client.err");
    ASSERT_TRUE(Eventually([&] { return huobi.request_count("H6") == 1; }, 60000)) << "the order is out";

    const pid_t updater = Spawn(m_program, {kKey});
    int clientExit = -1;
    while (clientExit == -1) {
        clientExit = WaitExit(running, 100);
        if (clientExit == -1) {
            ASSERT_FALSE(ListQueried(true)) << "nothing asked while the client finishes its order";
            ASSERT_EQ(WaitExit(updater, 0), -1);
        }
    }
    EXPECT_EQ(clientExit, 0) << "it closed by itself, not killed";
    ASSERT_TRUE(Eventually([&] { return ListQueried(true); }));
    EXPECT_EQ(WaitExit(elsewhere, 0), -1) << "another installation's client runs on";

    // The booked order has its journal row in data.db (its state as the client's own limits
    // made it out).
    EXPECT_EQ(huobi.Orders().size(), 1u);
    vantorel::Database db;
    ASSERT_TRUE(vantorel::OpenAndPrepare(db, data + "/data.db"));
    const auto journal = vantorel::SelectJournalRows(db);
    ASSERT_EQ(journal.rows.size(), 1u);
    EXPECT_EQ(journal.rows[0].row.attribute, "限价买入");
    db.Shutdown();
    kill(updater, SIGTERM);
    EXPECT_EQ(WaitExit(updater, 20000), 0) << "SIGTERM closes the updater";
    EXPECT_FALSE(fs::exists(m_context.program_folder + "/.vantorel-update")) << "and it leaves no temporary";
}

TEST_F(UpdaterProgramTest, ARestartedUpdaterSkipsTheSelfUpdate) {
    m_server->SetSelfUpdate("UpDate", "a newer updater");
    const pid_t updater = Spawn(m_program, {kKey}, "/dev/null", {"VANTOREL_UPDATER_RESTARTED=1"});
    ASSERT_TRUE(Eventually([&] { return ListQueried(true); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(ListQueried(false)) << "no self-update query after a self-update restart";
    kill(updater, SIGTERM);
    WaitExit(updater, 10000);
}

}  // namespace
}  // namespace updater
