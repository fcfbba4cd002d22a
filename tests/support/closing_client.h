// A client program started as a process on a data folder holding an order in flight, for tests
// of how the client ends: the four fake exchanges on loopback, the test client order_kill_driver
// (tests/engine) placing the task's order against a fake that keeps it open, and the client
// started on that folder. A test program that includes this defines ORDER_KILL_DRIVER and
// VANTOREL_CLIENT_BINARY (their paths).
#pragma once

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

#include "client/engine/live_order_records.h"
#include "client/store/journal_store.h"
#include "client/store/pending_order_store.h"
#include "client/store/task_store.h"
#include "platform/settings.h"
#include "tests/support/fake_exchanges_fixture.h"
#include "tests/support/stored_task.h"
#include "tests/support/task_builder.h"
#include "tests/support/temp_data_folder.h"

extern char** environ;

namespace vantorel::test_support {

namespace closing_fs = std::filesystem;

inline std::string FileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline bool EventuallyWithin(const std::function<bool()>& done, int ms) {
    for (int waited = 0; waited < ms; waited += 20) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return done();
}

// Spawns `args` with `env`, stderr to `err` ("": inherited). The pid, or -1.
inline pid_t SpawnProcess(std::vector<std::string> args, std::vector<std::string> env,
                          const std::string& err) {
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!err.empty())
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    const int spawned =
        posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), env.empty() ? environ : envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return spawned == 0 ? pid : -1;
}

class ClosingClient : public fakes::FourFakeExchanges {
protected:
    // The exchange the task trades on.
    virtual const fakes::BtcUsdtTerms& Terms() const = 0;

    void PrepareFolder() {
        fakes::ServeBtcUsdtAfterAFall(Fake(Terms().exchange), Terms());
        ASSERT_TRUE(closing_fs::create_directory(m_data));
        vantorel::Database db;
        ASSERT_TRUE(vantorel::OpenAndPrepare(db, m_data + "/data.db"));
        ASSERT_TRUE(vantorel::InsertTaskRow(db, vantorel::test_support::PriceFallTask(100001, 0.1234)));
        db.Shutdown();
    }
    void EndChildren() {
        for (pid_t pid : m_children) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }

    // One pass of the test client on the folder (the client's start and the engine's live path);
    // its wait status.
    int RunDriver() {
        const platform::Settings& s = platform::GetSettings();
        const pid_t pid = SpawnProcess(
            {ORDER_KILL_DRIVER, "--data=" + m_data, "--exchange=" + std::string(Terms().exchange),
             "--kill=none", "--huobi=" + s.huobi_host, "--binance=" + s.binance_host,
             "--binance-web=" + s.binance_web_host, "--binance-proxy=" + s.binance_proxy,
             "--fcoin=" + s.fcoin_host, "--okex=" + s.okex_host, "--ca=" + s.ca_file},
            {}, "");
        int status = -1;
        if (pid > 0) waitpid(pid, &status, 0);
        return status;
    }
    // Starts the client program on the folder, stderr to `err`, on the display `display` (":N") or
    // without a screen (""). No session bus (the secret store answers at once that it is not
    // there) and no account linked: it sends no request.
    pid_t StartClient(const std::string& err, const std::string& display = "") {
        std::vector<std::string> env = {"HOME=" + m_root.path(), "XDG_RUNTIME_DIR=" + m_root.path(),
                                        "VANTOREL_DATA_DIR=" + m_data, "LC_ALL=C.UTF-8",
                                        "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent"};
        if (display.empty()) {
            env.push_back("QT_QPA_PLATFORM=offscreen");
        } else {
            env.push_back("DISPLAY=" + display);  // as a desktop session gives it
        }
        const pid_t pid = SpawnProcess({VANTOREL_CLIENT_BINARY}, env, err);
        if (pid > 0) m_children.push_back(pid);
        return pid;
    }
    // Waits up to `ms` for `pid` to end; its wait status, -1 when it did not end.
    int EndedWithin(pid_t pid, int ms) {
        int status = -1;
        if (!EventuallyWithin([&] { return waitpid(pid, &status, WNOHANG) == pid; }, ms)) return -1;
        std::erase(m_children, pid);
        return status;
    }
    // True once `pid` has data.db's log open: the start opened data.db (the lock on data.db comes
    // before the signal handlers, the log after them).
    bool OpenedDataDb(pid_t pid) const {
        std::error_code ec;
        for (closing_fs::directory_iterator it("/proc/" + std::to_string(pid) + "/fd", ec), end;
             !ec && it != end; it.increment(ec)) {
            std::error_code link_ec;
            if (closing_fs::read_symlink(it->path(), link_ec) == closing_fs::path(m_data) / "data.db-wal")
                return true;
        }
        return false;
    }
    std::vector<vantorel::PendingOrder> InFlight() {
        vantorel::Database db;
        EXPECT_TRUE(db.Open(m_data + "/data.db"));
        return vantorel::PendingOrders(db);
    }

    // The test client places the task's order, which the fake keeps open at the first state read
    // and fills at the second; its id.
    std::string PlaceOrderInFlight() {
        fakes::FakeExchange& fake = Fake(Terms().exchange);
        EXPECT_TRUE(fake.SetNewOrderLife(fakes::FakeOrderLife::OpenThenFilled(1)));
        const int placed = RunDriver();
        EXPECT_TRUE(WIFEXITED(placed) && WEXITSTATUS(placed) == 0) << placed;
        EXPECT_EQ(fake.Orders().size(), 1u);
        EXPECT_EQ(InFlight().size(), 1u);
        return fake.Orders().empty() ? std::string() : fake.Orders()[0].id;
    }
    // After the close: the order `id` still in flight on record; the next start asks about it
    // (open), the one after reads it filled; it is never sent again and counted once.
    void ExpectFollowedAfterTheNextStart(const std::string& id) {
        const auto on_record = InFlight();
        ASSERT_EQ(on_record.size(), 1u) << "the order stays in flight on record";
        EXPECT_EQ(on_record[0].orderId, id);
        for (int pass = 0; pass < 2; ++pass) {
            const int restarted = RunDriver();
            ASSERT_TRUE(WIFEXITED(restarted) && WEXITSTATUS(restarted) == 0) << restarted;
        }
        fakes::FakeExchange& fake = Fake(Terms().exchange);
        EXPECT_EQ(fake.request_count(OrderEndpoint(Terms().exchange)), 1u) << "never sent again";
        EXPECT_EQ(fake.request_count(OrderStateEndpoint(Terms().exchange)), 2u) << "asked once per pass";
        EXPECT_TRUE(InFlight().empty());
        vantorel::Database db;
        ASSERT_TRUE(db.Open(m_data + "/data.db"));
        const auto journal = vantorel::SelectJournalRows(db).rows;
        ASSERT_EQ(journal.size(), 1u);
        EXPECT_EQ(journal[0].row.status, "完全成交");
        EXPECT_NE(journal[0].row.content.find("（订单号：" + id + "）"), std::string::npos)
            << journal[0].row.content;
        const auto task = vantorel::test_support::StoredTask(db, 100001);
        ASSERT_TRUE(task);
        EXPECT_EQ(task->ymcs, 1) << "counted once";
    }
    // The close named order `id` on stderr `said` as still open at the exchange.
    static void ExpectOrderNamed(const std::string& said, const std::string& id) {
        EXPECT_NE(said.find(::engine::kOrdersOpenAtCloseText), std::string::npos) << said;
        EXPECT_NE(said.find("（订单号：" + id + "）"), std::string::npos) << said;
    }

    TempFolder m_root{"vantorel-close"};
    std::string m_data = m_root.file("data");
    std::vector<pid_t> m_children;
};

}  // namespace vantorel::test_support
