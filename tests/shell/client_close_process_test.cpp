// The client program as a process, at its close by a termination signal or by the loss of its
// display.
//
// An order the exchange accepted and that has not ended is in flight on record (fill confirmation
// on: the test client order_kill_driver places it against a fake that keeps it open). The client
// started on that folder names the order in a box when its user closes it; a signal (the updater's
// stop, a logout, Ctrl-C) closes it without that box: the order goes to stderr and the process
// ends, the order still on record, and the next start asks about it and never sends it again.
// A display that goes away under the client (a dropped ssh -X, the virtual display ended) closes
// it the same way, with exit code 1 and without a crash.
// A signal while "闪电卖出" sells ends the client within a few seconds whatever the sale waits for:
// an exchange's answer that comes 20 s late, or the feedback delay before its state read. The sale
// is on record before it leaves, is named on stderr, and the next start settles or follows it; it
// is never sent again.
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
#include <tuple>
#include <vector>

#include "client/engine/live_order_records.h"
#include "client/store/journal_store.h"
#include "client/store/pending_order_store.h"
#include "client/store/task_store.h"
#include "platform/settings.h"
#include "tests/support/closing_client.h"
#include "tests/support/fake_exchanges_fixture.h"
#include "tests/support/temp_data_folder.h"

namespace {

namespace fs = std::filesystem;
using vantorel::test_support::ClosingClient;
using vantorel::test_support::EventuallyWithin;
using vantorel::test_support::FileText;
using vantorel::test_support::TempFolder;

// A virtual display (Xvfb) of the test's own, on a display number the server found free; ended
// by End or when it goes. started() is false when Xvfb could not be run.
class VirtualDisplay {
public:
    VirtualDisplay() {
        int number_pipe[2];
        if (pipe2(number_pipe, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // -displayfd 3: the server writes the number it took to this pipe.
        posix_spawn_file_actions_adddup2(&actions, number_pipe[1], 3);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        std::vector<std::string> args = {"Xvfb", "-displayfd", "3", "-nolisten",
                                         "tcp",  "-screen",    "0", "1280x800x24"};
        std::vector<char*> argv;
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        if (posix_spawnp(&m_pid, "Xvfb", &actions, nullptr, argv.data(), environ) != 0) m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(number_pipe[1]);
        std::string number;
        char c = 0;
        while (m_pid > 0 && read(number_pipe[0], &c, 1) == 1 && c != '\n') number += c;
        close(number_pipe[0]);
        if (!number.empty()) m_name = ":" + number;
    }
    ~VirtualDisplay() { End(); }
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    bool started() const { return !m_name.empty(); }
    const std::string& name() const { return m_name; }
    void End() {
        if (m_pid <= 0) return;
        kill(m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }

private:
    pid_t m_pid = -1;
    std::string m_name;
};

class ClientCloseProcessTest : public ::testing::TestWithParam<fakes::BtcUsdtTerms>, public ClosingClient {
protected:
    const fakes::BtcUsdtTerms& Terms() const override { return GetParam(); }
    void SetUp() override { PrepareFolder(); }
    void TearDown() override { EndChildren(); }
};

TEST_P(ClientCloseProcessTest, ASignalEndsTheClientWithAnOrderInFlightAndTheNextStartFollowsIt) {
    const std::string id = PlaceOrderInFlight();
    ASSERT_FALSE(id.empty());

    const struct Case {
        const char* name;
        int signal;
    } cases[] = {{"SIGTERM", SIGTERM}, {"SIGINT", SIGINT}, {"SIGHUP", SIGHUP}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string err = m_root.file(std::string(c.name) + ".err");
        const pid_t client = StartClient(err);
        ASSERT_GT(client, 0);
        // The signal comes once data.db is open: in the start or after it, the close is the same.
        ASSERT_TRUE(EventuallyWithin([&] { return OpenedDataDb(client); }, 30000)) << FileText(err);
        kill(client, c.signal);
        // Only time can show that a process ends: 5 s is many times the close of a client that
        // waits for nothing, even on a loaded machine; the box it used to open waited for ever.
        const int status = EndedWithin(client, 5000);
        ASSERT_NE(status, -1) << "still running 5 s after the signal:\n" << FileText(err);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << FileText(err);
        ExpectOrderNamed(FileText(err), id);
        const auto on_record = InFlight();
        ASSERT_EQ(on_record.size(), 1u) << "the order stays in flight on record";
        EXPECT_EQ(on_record[0].orderId, id);
    }
    ExpectFollowedAfterTheNextStart(id);
}

std::string ExchangeName(const ::testing::TestParamInfo<fakes::BtcUsdtTerms>& info) {
    static const char* kNames[] = {"Huobi", "Binance", "Fcoin", "Okex"};
    return kNames[info.index];
}

INSTANTIATE_TEST_SUITE_P(Exchanges, ClientCloseProcessTest, ::testing::ValuesIn(fakes::kBtcUsdtTerms),
                         ExchangeName);

}  // namespace

namespace {

// "闪电卖出" of a task that trades nothing at the fake's price (its last trade at 6500), on a client
// the test signals while the sale waits.
class FlashSellCloseTest : public ::testing::TestWithParam<std::tuple<fakes::BtcUsdtTerms, bool>>,
                           public ClosingClient {
protected:
    const fakes::BtcUsdtTerms& Terms() const override { return std::get<0>(GetParam()); }
    // True: the exchange answers the sale 20 s late; false: at once, and the sale waits the
    // feedback delay (30 s) before its state read.
    bool LateAnswer() const { return std::get<1>(GetParam()); }
    void SetUp() override {
        fakes::ServeBtcUsdtAfterAFall(Fake(Terms().exchange), Terms());
        ASSERT_TRUE(fs::create_directory(m_data));
        vantorel::Database db;
        ASSERT_TRUE(vantorel::OpenAndPrepare(db, m_data + "/data.db"));
        vantorel::TaskRecord task = vantorel::test_support::PriceFallTask(100001, 0.1234);
        task.sccjj = task.zgwj = task.zdwj = 6500;
        ASSERT_TRUE(vantorel::InsertTaskRow(db, task));
        db.Shutdown();
    }
    void TearDown() override { EndChildren(); }

    // The client that sells at once, on the fakes, stderr to `err`.
    pid_t StartSellingClient(const std::string& err) {
        const platform::Settings& s = platform::GetSettings();
        std::vector<std::string> env = {"HOME=" + m_root.path(),
                                        "XDG_RUNTIME_DIR=" + m_root.path(),
                                        "VANTOREL_DATA_DIR=" + m_data,
                                        "LC_ALL=C.UTF-8",
                                        "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent",
                                        "QT_QPA_PLATFORM=offscreen",
                                        "VANTOREL_HUOBI_HOST=" + s.huobi_host,
                                        "VANTOREL_BINANCE_HOST=" + s.binance_host,
                                        "VANTOREL_BINANCE_WEB_HOST=" + s.binance_web_host,
                                        "VANTOREL_BINANCE_PROXY=" + s.binance_proxy,
                                        "VANTOREL_FCOIN_HOST=" + s.fcoin_host,
                                        "VANTOREL_OKEX_HOST=" + s.okex_host,
                                        "VANTOREL_CA_FILE=" + s.ca_file,
                                        "VANTOREL_RETRY_PAUSE_MS=1"};
        const pid_t pid = vantorel::test_support::SpawnProcess(
            {FLASH_SELL_CLIENT, "--exchange=" + std::string(Terms().exchange), "--feedback-delay=30"}, env,
            err);
        if (pid > 0) m_children.push_back(pid);
        return pid;
    }
    std::vector<vantorel::JournalRow> Journal() {
        vantorel::Database db;
        EXPECT_TRUE(db.Open(m_data + "/data.db"));
        std::vector<vantorel::JournalRow> rows;
        for (const auto& listed : vantorel::SelectJournalRows(db).rows) rows.push_back(listed.row);
        return rows;
    }
};

TEST_P(FlashSellCloseTest, ASignalEndsTheClientWithinSecondsAndTheNextStartTakesTheSaleOnCountedOnce) {
    fakes::FakeExchange& fake = Fake(Terms().exchange);
    const std::string order_endpoint = OrderEndpoint(Terms().exchange);
    if (LateAnswer()) fake.QueueFault(order_endpoint, fakes::FaultStep::Delay(20000));
    const std::string err = m_root.file("client.err");
    const pid_t client = StartSellingClient(err);
    ASSERT_GT(client, 0);

    // The sale reached the exchange (and, without the late answer, its answer is on record).
    ASSERT_TRUE(EventuallyWithin(
        [&] {
            if (fake.request_count(order_endpoint) == 0) return false;
            if (LateAnswer()) return true;
            const auto on_record = InFlight();
            return on_record.size() == 1 && !on_record[0].orderId.empty();
        },
        30000))
        << FileText(err);
    // Its record was on disk before its bytes left: the exchange has it, the client has not
    // written its answer.
    const auto sent = InFlight();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].amount, "0.5");
    const std::vector<vantorel::JournalRow> rows = Journal();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].attribute, "闪电卖出");
    EXPECT_EQ(rows[0].status, "未知");

    kill(client, SIGTERM);
    // Only time can show that a process ends: the close waits for the engine at most 3 s
    // (kEngineStopGrace), and 5 s leaves a loaded machine room for the rest of it.
    const int status = EndedWithin(client, 5000);
    const std::string said = FileText(err);
    ASSERT_NE(status, -1) << "still running 5 s after the signal:\n" << said;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << said;
    const std::string id = fake.Orders().empty() ? std::string() : fake.Orders()[0].id;
    if (LateAnswer()) {
        EXPECT_NE(said.find(engine::kOrdersUnansweredAtCloseText), std::string::npos) << said;
        EXPECT_NE(said.find("btc_usdt 市价卖出0.5btc"), std::string::npos) << said;
        ASSERT_EQ(InFlight().size(), 1u) << "the sale stays on record as sent";
        EXPECT_TRUE(InFlight()[0].orderId.empty());
    } else {
        ExpectOrderNamed(said, id);
        ASSERT_EQ(InFlight().size(), 1u) << "the sale stays in flight on record";
        EXPECT_EQ(InFlight()[0].orderId, id);
    }

    // The next start: a sale without its answer is recorded as interrupted, one in flight is asked
    // about and read filled. Neither is sent again.
    const int restarted = RunDriver();
    ASSERT_TRUE(WIFEXITED(restarted) && WEXITSTATUS(restarted) == 0) << restarted;
    EXPECT_EQ(fake.request_count(order_endpoint), 1u) << "never sent again";
    EXPECT_TRUE(InFlight().empty());
    const std::vector<vantorel::JournalRow> after = Journal();
    ASSERT_EQ(after.size(), 1u) << "counted once";
    if (LateAnswer()) {
        EXPECT_EQ(after[0].status, "未知");
        EXPECT_NE(after[0].content.find("程序在得到结果前中断"), std::string::npos) << after[0].content;
    } else {
        EXPECT_EQ(fake.request_count(OrderStateEndpoint(Terms().exchange)), 1u);
        EXPECT_EQ(after[0].status, "完全成交");
        EXPECT_NE(after[0].content.find("（订单号：" + id + "）"), std::string::npos) << after[0].content;
    }
}

INSTANTIATE_TEST_SUITE_P(
    HuobiAndOkex, FlashSellCloseTest,
    ::testing::Combine(::testing::Values(fakes::kBtcUsdtTerms[0], fakes::kBtcUsdtTerms[3]),
                       ::testing::Bool()),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).exchange == std::string(vantorel::kHuobiName) ? "Huobi"
                                                                                                 : "Okex") +
               (std::get<1>(info.param) ? "_AnswerLate" : "_StateNotRead");
    });

}  // namespace

namespace {

// The display ended under a client with an order in flight (Binance's fake; the close does not
// depend on the exchange).
class DisplayLossTest : public ::testing::Test, public ClosingClient {
protected:
    const fakes::BtcUsdtTerms& Terms() const override { return fakes::kBtcUsdtTerms[1]; }
    void SetUp() override { PrepareFolder(); }
    void TearDown() override { EndChildren(); }
};

TEST_F(DisplayLossTest, TheDisplayEndedUnderTheClientClosesItAsASignalDoesWithoutACrash) {
    const std::string id = PlaceOrderInFlight();
    ASSERT_FALSE(id.empty());
    VirtualDisplay display;
    if (!display.started()) GTEST_SKIP() << "Xvfb could not be started (scripts/setup.sh installs it)";
    const std::string err = m_root.file("client.err");
    const pid_t client = StartClient(err, display.name());
    ASSERT_GT(client, 0);
    ASSERT_TRUE(EventuallyWithin([&] { return OpenedDataDb(client); }, 30000)) << FileText(err);

    display.End();
    // Only time can show that a process ends: 5 s is many times a close that waits for nothing.
    const int status = EndedWithin(client, 5000);
    const std::string said = FileText(err);
    ASSERT_NE(status, -1) << "still running 5 s after its display ended:\n" << said;
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0)
                                   << "\n"
                                   << said;
    EXPECT_EQ(WEXITSTATUS(status), 1) << said;
    EXPECT_NE(said.find("the display is gone: the client closes"), std::string::npos) << said;
    ExpectOrderNamed(said, id);
    ExpectFollowedAfterTheNextStart(id);
}

}  // namespace
