// The market simulator's work: presses step the selected task from the result of the previous
// press, the task is out of the worker's passes while the simulator is open, the close puts back
// its running flag of before, price 0 steps nothing, and a step whose row decides writes it at
// once.
#include "client/engine/market_simulation.h"

#include <gtest/gtest.h>

#include "tests/support/task_builder.h"
#include "tests/support/temp_data_folder.h"

namespace engine {
namespace {

using vantorel::TaskRecord;
using vantorel::test_support::SimpleTask;

// Each test runs twice, with both tasks starting at running flag rwzt 0 and at 1 (see the
// instantiation at the end); task 2 is selected and task 1 is there to show that only the selected
// task changes.
class MarketSimulationTest : public ::testing::TestWithParam<int32_t> {
protected:
    void SetUp() override {
        for (int32_t id : {1, 2}) {
            TaskRecord t = SimpleTask(id);
            t.rwxx.rwzt = GetParam();
            state().AppendTask(t);
        }
        state().SetSelectedTask(*state().FindTask(2));
    }
    vantorel::ProgramState& state() { return m_data.state(); }
    // The first port is the step and the second stores a row; both record what they were given so
    // the tests can compare it with the program state afterwards.
    SimulationPorts Ports() {
        return {[this](TaskRecord& task) {
                    // The copy is taken before the increment, so stepped[i].ymcs is the count the
                    // i-th step started from: 0, then 1.
                    stepped.push_back(task);
                    task.ymcs += 1;
                    // ordersPerStep fills both counts and decides fills the last field, so a test
                    // sets these two members to choose what every step reports.
                    return StepResult{task, ordersPerStep, ordersPerStep, false, false, decides};
                },
                [this](const TaskRecord& task, bool ordered) {
                    // The store must be told it ordered exactly when the step placed orders; with
                    // the defaults below it is not expected to be called at all.
                    EXPECT_EQ(ordered, ordersPerStep > 0);
                    stored.push_back(task);
                    return true;
                }};
    }

    // No database is opened: the two ports stand in for stepping and storing.
    vantorel::test_support::TempDataFolder m_data{vantorel::test_support::OpenDatabase::kNo};
    std::vector<TaskRecord> stepped;
    std::vector<TaskRecord> stored;
    int32_t ordersPerStep = 0;
    bool decides = false;
};

TEST_P(MarketSimulationTest, TheSecondPressStepsTheResultOfTheFirstAndTheCloseRestoresTheRunningFlag) {
    const int32_t before = GetParam();
    MarketSimulation simulation(state(), Ports());
    ASSERT_TRUE(simulation.SimulateMarketPrice(6500.5));
    EXPECT_EQ(state().FindTask(2)->rwxx.rwzt, 0) << "out of the worker's passes while open";
    ASSERT_TRUE(simulation.SimulateMarketPrice(6400));

    ASSERT_EQ(stepped.size(), 2u);
    EXPECT_EQ(stepped[0].ssjg, 6500.5);
    // The state holds 0 while the simulator is open, yet the step is handed the flag from before
    // opening.
    EXPECT_EQ(stepped[0].rwxx.rwzt, before) << "the rows the step writes carry the flag of after the close";
    EXPECT_EQ(stepped[1].ssjg, 6400);
    EXPECT_EQ(stepped[1].ymcs, 1) << "the second step starts from the first one's result";
    // Two presses with one increment each: ymcs goes 0, then 1, then 2, and the selected,
    // simulated and listed copies all agree.
    EXPECT_EQ(state().SimulatedTask().ymcs, 2);
    EXPECT_EQ(state().SimulatedTask().rwxx.rwzt, 0);
    EXPECT_EQ(state().SelectedTask().rwxx.rwzt, 0);
    EXPECT_EQ(state().SelectedTask().ymcs, 2);
    EXPECT_EQ(state().FindTask(2)->ymcs, 2);
    EXPECT_EQ(state().FindTask(1)->ymcs, 0) << "the other task is untouched";
    EXPECT_TRUE(stored.empty()) << "nothing it decides on changed: no row";

    simulation.EndMarketSimulation();
    EXPECT_EQ(state().FindTask(2)->rwxx.rwzt, before);
    // The close puts back only the flag; the steps' progress stays.
    EXPECT_EQ(state().FindTask(2)->ymcs, 2);
}

TEST_P(MarketSimulationTest, ClosingWithoutAPressOrAfterPriceZeroLeavesTheTaskAsItWas) {
    // The whole record is copied so that any changed field fails the comparison.
    const TaskRecord before = *state().FindTask(2);
    {
        MarketSimulation simulation(state(), Ports());
        simulation.EndMarketSimulation();
    }
    EXPECT_EQ(*state().FindTask(2), before);
    {
        MarketSimulation simulation(state(), Ports());
        EXPECT_FALSE(simulation.SimulateMarketPrice(0));
        simulation.EndMarketSimulation();
    }
    EXPECT_TRUE(stepped.empty()) << "price 0 steps nothing";
    EXPECT_EQ(*state().FindTask(2), before);
}

TEST_P(MarketSimulationTest, AStepWhoseRowDecidesWritesItWithTheFlagTheTaskWillHave) {
    ordersPerStep = 1;
    decides = true;
    MarketSimulation simulation(state(), Ports());
    ASSERT_TRUE(simulation.SimulateMarketPrice(6500.5));
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].ymcs, 1);
    // The stored row carries the earlier flag even though the state shows 0 at that moment.
    EXPECT_EQ(stored[0].rwxx.rwzt, GetParam()) << "a restart before the close finds the task as it was";
    EXPECT_EQ(state().FindTask(2)->rwxx.rwzt, 0);
}

TEST_P(MarketSimulationTest, ATaskNoLongerListedIsNotStepped) {
    MarketSimulation simulation(state(), Ports());
    // The task is removed after the simulator is built, so the press itself finds it missing and
    // returns false.
    state().RemoveTask(2);
    EXPECT_FALSE(simulation.SimulateMarketPrice(6500.5));
    EXPECT_TRUE(stepped.empty());
    simulation.EndMarketSimulation();
    // Closing does not bring the removed task back.
    EXPECT_FALSE(state().FindTask(2));
}

INSTANTIATE_TEST_SUITE_P(RunningBefore, MarketSimulationTest, ::testing::Values(0, 1),
                         [](const auto& info) { return info.param ? "Running" : "Stopped"; });

}  // namespace
}  // namespace engine
