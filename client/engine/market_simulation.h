// The market simulator's work apart from its window: one strategy step of the selected task at a
// price the user typed (SimulateMarketPrice), and putting the task back when the window closes
// (EndMarketSimulation).
//
// The step is the one automatic trading runs: it places real orders on the linked exchange and
// follows them (a press first asks about the task's orders in flight). While the simulator is open
// the task does not run (the worker leaves it alone); closing puts back the running flag the task
// had when the simulator opened. An order's records write the task's row with it, so a restart
// never repeats that order; a step that changed what the strategy decides on writes the row too.
#pragma once

#include <cstdint>
#include <functional>

#include "client/engine/trading_worker.h"
#include "client/store/program_state.h"
#include "client/store/task_record.h"

namespace engine {

struct SimulationPorts {
    // One strategy step of `task`, whose ssjg holds the typed price.
    std::function<StepResult(vantorel::TaskRecord& task)> step;
    // Writes the task's row and puts it in TaskList in one go (TradingLoopDeps::store), after a
    // step whose row decides (MustStore).
    std::function<bool(const vantorel::TaskRecord&, bool ordered)> store;
};

class MarketSimulation {
public:
    // Opens on SelectedTask; remembers its running flag as TaskList holds it.
    MarketSimulation(vantorel::ProgramState& state, SimulationPorts ports);
    MarketSimulation(const MarketSimulation&) = delete;
    MarketSimulation& operator=(const MarketSimulation&) = delete;

    // SimulateMarketPrice: SimulatedTask := SelectedTask at `price`; when that task is still in
    // TaskList it stops running and, unless the price is 0, is stepped: the result replaces it in
    // TaskList and in SelectedTask. False when nothing was stepped. Runs on the calling thread.
    bool SimulateMarketPrice(double price);
    // EndMarketSimulation: after at least one press, SelectedTask goes back into TaskList with the
    // running flag it had when the simulator opened. Without a press nothing changes.
    void EndMarketSimulation();

    int32_t taskId() const { return m_rwid; }
    bool pressed() const { return m_pressed; }

private:
    vantorel::ProgramState& m_state;
    SimulationPorts m_ports;
    int32_t m_rwid = 0;
    int32_t m_previous_running = 0;
    bool m_pressed = false;
};

}  // namespace engine
