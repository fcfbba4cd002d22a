#include "client/engine/market_simulation.h"

#include <utility>

namespace engine {

MarketSimulation::MarketSimulation(vantorel::ProgramState& state, SimulationPorts ports)
    : m_state(state), m_ports(std::move(ports)) {
    const vantorel::TaskRecord selected = m_state.SelectedTask();
    m_rwid = selected.rwxx.rwid;
    const std::optional<vantorel::TaskRecord> listed = m_state.FindTask(m_rwid);
    m_previous_running = listed ? listed->rwxx.rwzt : selected.rwxx.rwzt;
}

bool MarketSimulation::SimulateMarketPrice(double price) {
    vantorel::TaskRecord simulated = m_state.SelectedTask();
    simulated.ssjg = price;
    m_state.SetSimulatedTask(simulated);
    const std::optional<vantorel::TaskRecord> listed = m_state.FindTask(simulated.rwxx.rwid);
    if (!listed) return false;
    // The worker takes only running tasks: this one stays out of its passes until the close.
    if (listed->rwxx.rwzt) {
        vantorel::TaskRecord paused = *listed;
        paused.rwxx.rwzt = 0;
        m_state.ReplaceTask(std::move(paused));
    }
    m_pressed = true;
    if (price == 0) return false;  // a step at price 0 changes nothing

    // The step does not read the running flag, but the task rows it writes with its orders carry
    // it: they get the flag the task will have after the close, so a restart in between finds the
    // task as the user left it, with the order counted. While open the task does not run.
    simulated.rwxx.rwzt = m_previous_running;
    StepResult result = m_ports.step(simulated);
    if (MustStore(result)) m_ports.store(result.task, result.ordersPlaced > 0);
    result.task.rwxx.rwzt = 0;
    m_state.SetSimulatedTask(result.task);
    m_state.ReplaceTask(result.task);
    m_state.SetSelectedTask(result.task);
    return true;
}

void MarketSimulation::EndMarketSimulation() {
    if (!m_pressed) return;
    vantorel::TaskRecord selected = m_state.SelectedTask();
    if (selected.rwxx.rwid != m_rwid) return;
    selected.rwxx.rwzt = m_previous_running;
    m_state.ReplaceTask(selected);
    m_state.SetSelectedTask(std::move(selected));
}

}  // namespace engine
