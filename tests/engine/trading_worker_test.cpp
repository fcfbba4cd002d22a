// The trading loop and the one engine thread, on scripted collaborators: which tasks a pass takes,
// where a pass ends on a stop or when trading is switched off, the pause and the grid refresh
// after every pass, the idle worker, and the engine thread's one-at-a-time rule.
#include "client/engine/trading_worker.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/managed_thread.h"
#include "platform/message_pump.h"
#include "tests/support/task_builder.h"
#include "tests/support/temp_data_folder.h"

namespace engine {
namespace {

using vantorel::TaskRecord;
using vantorel::test_support::SimpleTask;

// Waits until `done()` (real time, bounded).
bool Eventually(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// The loop's collaborators, recording what the loop asked of them. The step moves a task's ymcs
// on by one, so a stored task shows it was stepped. Hooks run inside the calls, on the worker.
class ScriptedLoop {
public:
    TradingLoopDeps Deps() {
        TradingLoopDeps deps;
        deps.snapshot = [this] {
            std::lock_guard lock(m_mutex);
            PassSnapshot snapshot;
            snapshot.account.exchange = exchange;
            return snapshot;
        };
        deps.price = [this](const TaskRecord& task, const PassSnapshot&) {
            Log("price:" + std::to_string(task.rwxx.rwid));
            if (onPrice) onPrice(task);
            return task.rwxx.rwid == zeroPriceTask ? 0.0 : 100.0 + task.rwxx.rwid;
        };
        deps.step = [this](TaskRecord& task, const PassSnapshot&) {
            Log("step:" + std::to_string(task.rwxx.rwid));
            task.ymcs += 1;
            StepResult result{task, 0, 0, false};
            if (onStep) onStep(task, result);
            return result;
        };
        deps.store = [this](const TaskRecord& task, bool ordered) {
            Log("store:" + std::to_string(task.rwxx.rwid) + (ordered ? "+order" : ""));
            state->ReplaceTask(task);
            return true;
        };
        deps.keep = [this](const TaskRecord& task) {
            Log("keep:" + std::to_string(task.rwxx.rwid));
            state->ReplaceTask(task);
        };
        deps.writeRows = [this](const std::vector<int32_t>& rwids) {
            std::string entry = "write:";
            for (int32_t id : rwids) entry += std::to_string(id) + (id == rwids.back() ? "" : ",");
            Log(entry);
        };
        if (onFollow) {
            deps.follow = [this](const PassSnapshot&, const std::vector<int32_t>& stepped) {
                std::string entry = "follow:";
                for (int32_t id : stepped) entry += std::to_string(id) + (id == stepped.back() ? "" : ",");
                Log(entry);
                return onFollow(stepped);
            };
        }
        deps.refreshGrid = [this] { Log("refresh"); };
        return deps;
    }
    std::vector<std::string> log() const {
        std::lock_guard lock(m_mutex);
        return m_log;
    }
    size_t Count(const std::string& entry) const {
        const auto entries = log();
        return std::count(entries.begin(), entries.end(), entry);
    }
    void Clear() {
        std::lock_guard lock(m_mutex);
        m_log.clear();
    }
    void Log(std::string entry) {
        std::lock_guard lock(m_mutex);
        m_log.push_back(std::move(entry));
    }

    vantorel::ProgramState* state = nullptr;
    std::string exchange = vantorel::kBinanceName;
    int32_t zeroPriceTask = -1;
    std::function<void(const TaskRecord&)> onPrice;
    std::function<void(TaskRecord&, StepResult&)> onStep;
    // Set: the pass follows the orders of the tasks it did not step; the results it gives back.
    std::function<std::vector<StepResult>(const std::vector<int32_t>& stepped)> onFollow;

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_log;
};

// Every wait of the worker goes to the hook, which records it; once `hold_after` waits were seen
// it holds the worker until the stop.
class RecordedWaits {
public:
    explicit RecordedWaits(size_t hold_after) : m_hold_after(hold_after) {
        platform::SetSleepHook([this](int64_t ms, std::stop_token token) {
            std::unique_lock lock(m_mutex);
            m_waits.push_back(ms);
            // Short real waits keep the loop from spinning; the held one lasts until the stop.
            const auto wait_for =
                m_waits.size() < m_hold_after ? std::chrono::milliseconds(1) : std::chrono::hours(1);
            m_cv.wait_for(lock, token, wait_for, [] { return false; });
        });
    }
    ~RecordedWaits() { platform::SetSleepHook(nullptr); }
    std::vector<int64_t> waits() const {
        std::lock_guard lock(m_mutex);
        return m_waits;
    }

private:
    size_t m_hold_after;
    mutable std::mutex m_mutex;
    std::condition_variable_any m_cv;
    std::vector<int64_t> m_waits;
};

class TradingLoopTest : public ::testing::Test {
protected:
    void SetUp() override {
        loop.state = &state();
        state().AutoTradingOn = 1;
    }
    void TearDown() override {
        worker.Stop();  // before the waits' hook goes
        waits.reset();
    }
    vantorel::ProgramState& state() { return m_data.state(); }
    void AddTasks(const std::vector<TaskRecord>& tasks) {
        for (const auto& t : tasks) state().AppendTask(t);
    }
    // Runs one pass on a thread of its own whose stop `passStop` asks, and waits for its end.
    void RunPassOnWorker() {
        std::thread pass([this] {
            platform::RunWithStopToken(passStop.get_token(),
                                       [this] { RunTradingPass(state(), loop.Deps()); });
        });
        pass.join();
    }
    int32_t Ymcs(int32_t rwid) { return state().FindTask(rwid)->ymcs; }

    vantorel::test_support::TempDataFolder m_data{vantorel::test_support::OpenDatabase::kNo};
    ScriptedLoop loop;
    platform::ManagedThread worker;
    std::optional<RecordedWaits> waits;
    std::stop_source passStop;
};

TEST_F(TradingLoopTest, APassStepsOnlyRunningRangeTasksThatHaveAPrice) {
    TaskRecord stopped = SimpleTask(2);
    TaskRecord other_type = SimpleTask(3);
    other_type.rwlx = "条件单";
    other_type.rwxx.rwzt = 1;
    std::vector<TaskRecord> tasks = {SimpleTask(1), stopped, other_type, SimpleTask(4), SimpleTask(5)};
    for (int32_t id : {1, 4, 5}) tasks[id - 1].rwxx.rwzt = 1;
    AddTasks(tasks);
    loop.zeroPriceTask = 4;

    RunTradingPass(state(), loop.Deps());

    EXPECT_EQ(loop.log(), (std::vector<std::string>{"price:1", "step:1", "keep:1", "price:4", "price:5",
                                                    "step:5", "keep:5", "write:1,5"}))
        << "steps that placed nothing have their rows written together at the end";
    EXPECT_EQ(state().FindTask(1)->ssjg, 101) << "the step ran at the fetched price";
    for (int32_t id : {2, 3, 4}) EXPECT_EQ(state().FindTask(id), tasks[id - 1]) << "untouched: " << id;
}

TEST_F(TradingLoopTest, AStepWhoseRowDecidesIsWrittenAtOnceAndTheRowsKeptBeforeAStopAtTheEnd) {
    std::vector<TaskRecord> tasks = {SimpleTask(1), SimpleTask(2), SimpleTask(3)};
    for (auto& t : tasks) t.rwxx.rwzt = 1;
    AddTasks(tasks);
    loop.onStep = [](TaskRecord& task, StepResult& result) {
        if (task.rwxx.rwid == 2) {
            result.ordersPlaced = result.journalRows = 1;
            result.rowDecides = true;
        }
    };
    loop.onPrice = [this](const TaskRecord& task) {
        if (task.rwxx.rwid == 3) passStop.request_stop();
    };
    RunPassOnWorker();

    EXPECT_EQ(loop.log(), (std::vector<std::string>{"price:1", "step:1", "keep:1", "price:2", "step:2",
                                                    "store:2+order", "price:3", "write:1"}));
}

TEST_F(TradingLoopTest, WithNoExchangeLinkedAPassStepsNothing) {
    TaskRecord task = SimpleTask(1);
    task.rwxx.rwzt = 1;
    AddTasks({task});
    for (const char* exchange : {"", "火币", "Binance"}) {
        loop.exchange = exchange;
        RunTradingPass(state(), loop.Deps());
    }
    EXPECT_TRUE(loop.log().empty());
}

struct PassEndCase {
    const char* name;
    const char* at;    // "price" or "step" of task 1
    const char* what;  // "stop", "off" (AutoTradingOn 0) or "records" (a record not written)
    int32_t orders;    // orders the cut step placed (and journal rows it wrote)
    bool decides;      // the cut step's row decides: it is written at once
    bool first_put;    // task 1's result reaches TaskList
};

void PrintTo(const PassEndCase& c, std::ostream* os) { *os << c.name; }

class PassEndTest : public TradingLoopTest, public ::testing::WithParamInterface<PassEndCase> {};

TEST_P(PassEndTest, APassEndsAfterTheTaskInHand) {
    const PassEndCase& c = GetParam();
    std::vector<TaskRecord> tasks = {SimpleTask(1), SimpleTask(2)};
    for (auto& t : tasks) t.rwxx.rwzt = 1;
    AddTasks(tasks);
    auto cut = [this, &c](StepResult* result) {
        if (std::string_view(c.what) == "stop")
            passStop.request_stop();
        else if (std::string_view(c.what) == "records")
            result->recordsFailed = true;
        else
            state().AutoTradingOn = 0;
    };
    if (std::string_view(c.at) == "price") {
        loop.onPrice = [&](const TaskRecord&) { cut(nullptr); };
    } else {
        loop.onStep = [&](TaskRecord&, StepResult& result) {
            result.ordersPlaced = c.orders;
            result.journalRows = c.orders;
            result.rowDecides = c.decides;
            cut(&result);
        };
    }
    RunPassOnWorker();

    const std::string stored = std::string("store:1") + (c.orders ? "+order" : "");
    EXPECT_EQ(loop.Count(stored), c.first_put && c.decides ? 1u : 0u);
    EXPECT_EQ(loop.Count("keep:1"), c.first_put && !c.decides ? 1u : 0u);
    EXPECT_EQ(loop.Count("write:1"), c.first_put && !c.decides ? 1u : 0u)
        << "a kept row is written also when the pass ends early";
    EXPECT_EQ(Ymcs(1), c.first_put ? 1 : 0);
    EXPECT_EQ(loop.Count("price:2"), 0u) << "no later task of the pass is touched";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PassEndTest,
    ::testing::Values(PassEndCase{"StopDuringThePriceRead", "price", "stop", 0, false, false},
                      PassEndCase{"StopInAStepThatChangedNothingItDecidesOn", "step", "stop", 0, false,
                                  false},
                      PassEndCase{"StopInAStepThatClearedAFlag", "step", "stop", 0, true, true},
                      PassEndCase{"StopInAStepThatPlacedAnOrder", "step", "stop", 1, false, true},
                      PassEndCase{"StopInAStepThatPlacedAnOrderAndDecided", "step", "stop", 1, true, true},
                      PassEndCase{"TradingOffDuringAStep", "step", "off", 0, false, true},
                      PassEndCase{"TradingOffInAStepThatPlacedAnOrder", "step", "off", 1, false, true},
                      PassEndCase{"RecordsNotWrittenInAStep", "step", "records", 1, false, true},
                      PassEndCase{"OrderNotPutOnRecordInAStep", "step", "records", 0, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TradingLoopTest, AfterItsStepsAPassAsksAboutTheOrdersOfTheTasksItDidNotStep) {
    std::vector<TaskRecord> tasks = {SimpleTask(1), SimpleTask(2), SimpleTask(3)};
    tasks[0].rwxx.rwzt = 1;
    tasks[2].rwxx.rwzt = 1;  // no price this pass
    AddTasks(tasks);
    loop.zeroPriceTask = 3;
    loop.onFollow = [](const std::vector<int32_t>&) {
        // Task 2's order ended and counted (its row written with the ending); task 3's ended with
        // a dust reset still to write.
        TaskRecord two = SimpleTask(2);
        two.ymcs = 1;
        TaskRecord three = SimpleTask(3);
        three.rwxx.rwzt = 1;
        three.ymcs = 5;
        return std::vector<StepResult>{{two, 0, 1, false, false, false}, {three, 0, 1, false, false, true}};
    };
    RunTradingPass(state(), loop.Deps());
    EXPECT_EQ(loop.log(), (std::vector<std::string>{"price:1", "step:1", "keep:1", "price:3", "follow:1",
                                                    "keep:2", "store:3", "write:1,2"}));
    EXPECT_EQ(Ymcs(2), 1);
    EXPECT_EQ(Ymcs(3), 5);

    // A pass that ends early asks nothing more.
    loop.Clear();
    loop.onStep = [this](TaskRecord&, StepResult&) { passStop.request_stop(); };
    RunPassOnWorker();
    EXPECT_EQ(loop.Count("follow:1"), 0u);
}

TEST_F(TradingLoopTest, EveryPassIsFollowedByOneRefreshAndThreeSecondsAlsoWithManyTasks) {
    for (size_t count : {1u, 5u, 6u, 12u}) {
        SCOPED_TRACE(count);
        state().ClearTaskList();
        for (size_t i = 0; i < count; ++i) {
            TaskRecord t = SimpleTask(static_cast<int32_t>(i + 1));
            t.rwxx.rwzt = 1;
            state().AppendTask(t);
        }
        waits.emplace(2);
        worker.Start("loop", [this] { RunTradingLoop(state(), loop.Deps()); });
        ASSERT_TRUE(Eventually([&] { return waits->waits().size() == 2; }));
        worker.Stop();
        EXPECT_EQ(waits->waits(), (std::vector<int64_t>{kPassPauseMs, kPassPauseMs}));
        EXPECT_EQ(loop.Count("refresh"), 2u);
        EXPECT_EQ(loop.Count("step:1"), 2u);
        EXPECT_EQ(loop.Count("step:" + std::to_string(count)), 2u);
        EXPECT_EQ(loop.log().back(), "refresh") << "the refresh comes right after the pass";
        waits.reset();
        loop.Clear();
    }
}

TEST_F(TradingLoopTest, AnIdleWorkerWaitsAndStepsOnceTradingIsOnAgain) {
    TaskRecord t = SimpleTask(1);
    t.rwxx.rwzt = 1;
    AddTasks({t});
    state().AutoTradingOn = 0;
    waits.emplace(SIZE_MAX);
    worker.Start("loop", [&] { RunTradingLoop(state(), loop.Deps()); });
    ASSERT_TRUE(Eventually([&] { return waits->waits().size() >= 3; }));
    EXPECT_TRUE(loop.log().empty()) << "nothing is stepped while trading is off";
    for (int64_t ms : waits->waits()) EXPECT_EQ(ms, kIdleLookMs) << "the idle worker waits, it never spins";

    state().AutoTradingOn = 1;
    EXPECT_TRUE(Eventually([&] { return loop.Count("refresh") >= 1; }));
    EXPECT_GE(loop.Count("step:1"), 1u);
}

// A step whose records failed ends the worker's passes: it idles until it is stopped, also when the
// UI thread is slow to halt trading (AutoTradingOn still 1).
TEST_F(TradingLoopTest, AfterRecordsThatFailedTheWorkerStepsNoMoreTasks) {
    std::vector<TaskRecord> tasks = {SimpleTask(1), SimpleTask(2)};
    for (auto& t : tasks) t.rwxx.rwzt = 1;
    AddTasks(tasks);
    loop.onStep = [](TaskRecord& task, StepResult& result) {
        if (task.rwxx.rwid == 1) {
            result.ordersPlaced = result.journalRows = 1;
            result.recordsFailed = true;
        }
    };
    waits.emplace(SIZE_MAX);
    worker.Start("loop", [&] { RunTradingLoop(state(), loop.Deps()); });
    ASSERT_TRUE(Eventually([&] { return waits->waits().size() >= 4; }));
    worker.Stop();
    EXPECT_EQ(loop.Count("step:1"), 1u);
    EXPECT_EQ(loop.Count("step:2"), 0u) << "no task is stepped after the failed records";
    EXPECT_EQ(state().AutoTradingOn.load(), 1) << "the halt is the UI thread's";
    const std::vector<int64_t> seen = waits->waits();
    EXPECT_EQ(seen.front(), kPassPauseMs);
    for (size_t i = 1; i < seen.size(); ++i) EXPECT_EQ(seen[i], kIdleLookMs) << "it idles, never spins";
}

// --- The engine thread ---------------------------------------------------------------------------

TEST(EngineThreadTest, OneThreadAtMostAndItsStateAsTheHeartbeatReadsIt) {
    EngineThread thread;
    EXPECT_EQ(thread.State(), kThreadStateUnreadable) << "never started";
    std::atomic<int> running{0};
    std::atomic<int> most{0};
    auto body = [&] {
        most = std::max(most.load(), ++running);
        while (!platform::StopRequested()) platform::WaitMilliseconds(5);
        --running;
    };
    ASSERT_TRUE(thread.Start("one", body));
    EXPECT_EQ(thread.State(), kThreadRunning);
    EXPECT_FALSE(thread.Start("two", body)) << "a start while one lives is refused";
    EXPECT_FALSE(thread.RunJob("job", [] {})) << "so is a job";
    thread.Stop();
    EXPECT_EQ(thread.State(), kThreadEnded);
    EXPECT_EQ(most.load(), 1);

    bool ran = false;
    EXPECT_TRUE(thread.RunJob("job", [&] { ran = true; }));
    EXPECT_TRUE(ran) << "RunJob returns once the job is done";

    // A body that ends by itself (an unexpected failure) leaves the state "ended".
    ASSERT_TRUE(thread.Start("failing", [] { throw std::runtime_error("lost"); }));
    ASSERT_TRUE(Eventually([&] { return !thread.Running(); }));
    EXPECT_EQ(thread.State(), kThreadEnded);
}

// The controller on a panel that records what the main window would show.
class RecordingPanel final : public TradingPanel {
public:
    std::string Caption() const override { return caption; }
    void SetCaption(const std::string& text) override { caption = text; }
    void SetHeartbeatPeriod(int ms) override { heartbeat = ms; }
    void Tell(const std::string& text) override {
        told.push_back(text);
        if (whileTelling) whileTelling();
    }
    std::string caption = kAutoTradingCaption;
    int heartbeat = -1;
    std::vector<std::string> told;
    std::function<void()> whileTelling;
};

TEST_F(TradingLoopTest, TheHeartbeatTellsOnlyWhileTradingIsOnWithoutAWorkerAndOneBoxAtATime) {
    TradingController controller(state(), loop.Deps());
    RecordingPanel panel;
    state().AutoTradingOn = 1;  // trading on, and no worker: the heartbeat must tell

    // A tick while the box is still open (its event loop runs the timer) adds no second box.
    panel.whileTelling = [&] { controller.CheckTradingThread(panel); };
    controller.CheckTradingThread(panel);
    EXPECT_EQ(panel.told, std::vector<std::string>{kWorkerNotRunningText});

    panel.told.clear();
    panel.whileTelling = nullptr;
    controller.StartTradingWorker();
    controller.CheckTradingThread(panel);
    EXPECT_TRUE(panel.told.empty()) << "the worker runs";
    controller.StopTradingWorker();

    state().AutoTradingOn = 0;
    controller.CheckTradingThread(panel);
    EXPECT_TRUE(panel.told.empty()) << "trading off: nothing to check";
}

}  // namespace
}  // namespace engine
