// The UpDate program itself, started as a process from a copy in a temporary program folder: one
// instance per program folder whatever the environment, the own client (never another folder's)
// ended at start and given the time its order needs, no second self-update in a chain, the
// version argument.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <sstream>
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
        // An extra entry takes the place of one of the same name.
        for (const std::string& extra : extraEnv) {
            const std::string name = extra.substr(0, extra.find('=') + 1);
            std::erase_if(env, [&](const std::string& e) { return e.starts_with(name); });
            env.push_back(extra);
        }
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
    // Processor time `pid` has used so far (user and system), in milliseconds.
    static int64_t CpuMs(pid_t pid) {
        const std::string stat = testing::TempFolder::ReadFile("/proc/" + std::to_string(pid) + "/stat");
        const size_t close = stat.rfind(')');
        if (close == std::string::npos) return -1;
        std::istringstream fields(stat.substr(close + 2));
        std::string field;
        int64_t utime = 0;
        int64_t stime = 0;
        // State is field 3; utime and stime are fields 14 and 15.
        for (int i = 3; i <= 15 && fields >> field; ++i) {
            if (i == 14) utime = std::stoll(field);
            if (i == 15) stime = std::stoll(field);
        }
        return (utime + stime) * 1000 / sysconf(_SC_CLK_TCK);
    }
    // Waits up to `ms` for `pid` to end: its exit code (128 for a signal) and the processor time
    // it used in all, or -1 when it still runs.
    static std::pair<int, int64_t> WaitExitWithCpu(pid_t pid, int ms) {
        for (int waited = 0;; waited += 10) {
            int status = 0;
            rusage usage{};
            if (wait4(pid, &status, WNOHANG, &usage) == pid) {
                const int64_t cpu = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000 +
                                    (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000;
                return {WIFEXITED(status) ? WEXITSTATUS(status) : 128, cpu};
            }
            if (waited >= ms) return {-1, 0};
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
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

// An X server of the test's own (Xvfb, no window manager): there the updater's window is never the
// active one, so a box from a worker has no parent window, as on a desktop where the user works in
// another program. display() is "" when none could be started.
class VirtualDisplay {
public:
    VirtualDisplay() {
        int ready[2];
        if (pipe(ready) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, ready[1], 3);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        std::vector<std::string> args = {"Xvfb", "-displayfd", "3", "-nolisten",
                                         "tcp",  "-screen",    "0", "1024x768x24"};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        char* envp[] = {nullptr};
        if (posix_spawnp(&m_pid, "Xvfb", &actions, nullptr, argv.data(), envp) != 0) m_pid = 0;
        posix_spawn_file_actions_destroy(&actions);
        close(ready[1]);
        std::string number;
        char c;
        while (m_pid != 0 && read(ready[0], &c, 1) == 1 && c != '\n') number += c;
        close(ready[0]);
        if (!number.empty()) m_display = ":" + number;
    }
    ~VirtualDisplay() {
        if (m_pid == 0) return;
        kill(m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
    }
    const std::string& display() const { return m_display; }

private:
    pid_t m_pid = 0;
    std::string m_display;
};

TEST_F(UpdaterProgramTest, ASignalEndsTheUpdaterWithinMomentsWhateverBoxIsOpen) {
    enum class Boxes { kMessage, kConsent, kMessageAndConsent };
    struct Case {
        const char* name;
        Boxes boxes;
        int signal;
        bool onDisplay;  // on the test's X server, the boxes without a parent window
    };
    const Case cases[] = {
        {"an update message", Boxes::kMessage, SIGTERM, false},
        {"the self-update's question", Boxes::kConsent, SIGTERM, false},
        {"a message over a question", Boxes::kMessageAndConsent, SIGTERM, false},
        {"an update message, SIGINT", Boxes::kMessage, SIGINT, false},
        {"an update message, SIGHUP", Boxes::kMessage, SIGHUP, false},
        {"an update message, no active window", Boxes::kMessage, SIGTERM, true},
        {"the self-update's question, no active window", Boxes::kConsent, SIGTERM, true},
        {"a message over a question, no active window", Boxes::kMessageAndConsent, SIGTERM, true},
    };
    VirtualDisplay display;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.onDisplay && display.display().empty()) {
            ADD_FAILURE() << "no X server (Xvfb) could be started";
            continue;
        }
        fakes::FakeUpdateServer server;
        server.SetKey(kKey);
        server.AddFile("a.txt", "new a");  // a list with a row: no message of its own
        std::vector<std::string> env = {"VANTOREL_UPDATE_LIST_URL=" + server.list_url()};
        if (c.onDisplay) {
            env.push_back("QT_QPA_PLATFORM=xcb");
            env.push_back("DISPLAY=" + display.display());
        }
        if (c.boxes != Boxes::kConsent)
            server.SetRawListAnswer("<html>no list</html>");  // "更新错误，code：401"
        if (c.boxes == Boxes::kMessage) env.push_back(std::string(kRestartedMarker) + "=1");
        if (c.boxes != Boxes::kMessage) server.SetSelfUpdate("UpDate", "a newer updater");
        const pid_t updater = Spawn(m_program, {kKey}, "/dev/null", env);
        // Both queries answered, then a moment for the boxes to open.
        ASSERT_TRUE(
            Eventually([&] { return server.requests().size() == (c.boxes == Boxes::kMessage ? 1u : 2u); }));
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        ASSERT_EQ(WaitExit(updater, 0), -1) << "a box holds it open";
        const int64_t before = CpuMs(updater);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        EXPECT_LT(CpuMs(updater) - before, 100) << "a box waits without using the processor";

        const auto sent = std::chrono::steady_clock::now();
        kill(updater, c.signal);
        const auto [code, cpu] = WaitExitWithCpu(updater, 10000);
        const auto took = std::chrono::steady_clock::now() - sent;
        EXPECT_EQ(code, 0) << "it ended by itself";
        if (code != 0) {
            kill(updater, SIGKILL);
            continue;
        }
        // Only time shows a signal ends it: a second when the machine is idle; the bound leaves a
        // loaded one room.
        EXPECT_LT(took, std::chrono::milliseconds(8000)) << "within moments";
        EXPECT_LT(cpu - before, 1000) << "no spinning on the way out";
        EXPECT_FALSE(LockHeld()) << "the next start is not refused";
        EXPECT_FALSE(fs::exists(m_context.program_folder + "/.vantorel-update"));
    }
}

TEST_F(UpdaterProgramTest, ASignalEndsTheUpdaterWhileTheServerHoldsBackItsAnswer) {
    // Both queries are POSTs; they change nothing on the server, so a stop cuts them.
    struct Case {
        const char* name;
        bool restarted;      // after a self-update: the list query alone
        size_t heldQueries;  // the self-update query and the list query wait together
    };
    const Case cases[] = {
        {"the list query", true, 1},
        {"the self-update and the list query", false, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fakes::FakeUpdateServer server;
        server.SetKey(kKey);
        server.SetQueryFault(fakes::FakeUpdateServer::kListPath, fakes::FakeUpdateServer::QueryFault::kSlow);
        std::vector<std::string> env = {"VANTOREL_UPDATE_LIST_URL=" + server.list_url()};
        if (c.restarted) env.push_back(std::string(kRestartedMarker) + "=1");
        const pid_t updater = Spawn(m_program, {kKey}, "/dev/null", env);
        ASSERT_TRUE(Eventually([&] { return server.requests().size() == c.heldQueries; }));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ASSERT_EQ(WaitExit(updater, 0), -1) << "the held answer keeps it waiting";

        const auto sent = std::chrono::steady_clock::now();
        kill(updater, SIGTERM);
        const int code = WaitExit(updater, 15000);
        const auto took = std::chrono::steady_clock::now() - sent;
        EXPECT_EQ(code, 0) << "it ended by itself";
        if (code != 0) kill(updater, SIGKILL);
        // 2 s at most on an idle machine (the transfer looks for the stop about once a second);
        // the bound leaves room for a busy one but not for the query's own 10 s time-out.
        EXPECT_LT(took, std::chrono::milliseconds(5000));
        EXPECT_FALSE(LockHeld()) << "the folder is free again";
        EXPECT_FALSE(fs::exists(m_context.program_folder + "/.vantorel-update"));
        server.Release();
    }
}

TEST_F(UpdaterProgramTest, AStartedUpdaterSaysItsWindowIsUpTakesTheLockAndKeepsTheOldOneWhileItRuns) {
    // This test plays the old updater of a self-update: it holds the lock and kept its own file.
    m_folder.Write("prog/.vantorel-update/updater-previous", "the old updater");
    const int lock = AcquireSingleInstance(m_context.program_folder);
    ASSERT_GE(lock, 0);
    // Without the lock handed over the new one cannot come up: it never says so.
    EXPECT_FALSE(StartNewUpdater(m_program, {kKey}, -1, 20000));
    EXPECT_TRUE(fs::exists(m_context.program_folder + "/.vantorel-update/updater-previous"));

    // The new updater reaches the fake server like the old one: through the environment it inherits.
    const std::vector<std::pair<std::string, std::string>> env = {
        {"VANTOREL_UPDATE_LIST_URL", m_server->list_url()},
        {"VANTOREL_UPDATE_NOTES_URL", m_server->notes_url()},
        {"VANTOREL_CA_FILE", fakes::TestPki::Get().ca_file()},
        {"VANTOREL_DATA_DIR", m_folder.path() + "/data"},
        {"TMPDIR", m_folder.path() + "/tmp"},
        {"QT_QPA_PLATFORM", "offscreen"},
    };
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
    for (const auto& [name, value] : env) {
        const char* old = getenv(name.c_str());
        saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        setenv(name.c_str(), value.c_str(), 1);
    }
    const bool started = StartNewUpdater(m_program, {kKey}, lock, 20000);
    for (const auto& [name, value] : saved) {
        if (value) {
            setenv(name.c_str(), value->c_str(), 1);
        } else {
            unsetenv(name.c_str());
        }
    }
    ASSERT_TRUE(started);
    const std::vector<pid_t> running = FindProcessIdsByName(m_context.program_folder, "UpDate");
    ASSERT_EQ(running.size(), 1u);
    m_children.push_back(running[0]);
    ReleaseSingleInstance(lock);
    EXPECT_TRUE(LockHeld()) << "the lock went over to the new updater";
    ASSERT_TRUE(Eventually([&] { return ListQueried(true); }));
    EXPECT_FALSE(ListQueried(false)) << "no second self-update";
    // Should it fail now, the client's watch puts the old one back: it stays until a finished run.
    EXPECT_TRUE(fs::exists(m_context.program_folder + "/.vantorel-update/updater-previous"));
    kill(running[0], SIGTERM);
    EXPECT_EQ(WaitExit(running[0], 10000), 0);
    EXPECT_FALSE(LockHeld());
    EXPECT_EQ(m_folder.ReadFile(m_context.program_folder + "/.vantorel-update/updater-previous"),
              "the old updater")
        << "a run ended by a signal is no finished run";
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
