// MarketSimulator "模拟行情": one strategy step of the selected task at a price the user types.
//
// The step is the one automatic trading runs and places real orders on the linked exchange; the
// window says so under the price box before the first press. The step runs on the engine thread
// while the window stays alive; a second press, or a close, while it runs waits for it (the close
// happens once it is done). Closing puts back the task's running flag of before the first press.
#pragma once

#include <QDialog>
#include <functional>
#include <memory>

#include "client/engine/market_simulation.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace vantorel {

class ProgramState;

// The line under the price box.
inline constexpr const char* kRealOrdersNotice = "注意：将在交易所下真实订单！";

struct MarketSimulatorPorts {
    engine::SimulationPorts simulation;
    // Runs `job` on the engine thread and waits for it with the windows alive; false when refused.
    std::function<bool(const std::function<void()>& job)> runJob;
    // Rewrites the task grid (RefreshTaskGrid).
    std::function<void()> refreshGrid;
};

class MarketSimulator final : public QDialog {
    Q_OBJECT
public:
    MarketSimulator(ProgramState& state, MarketSimulatorPorts ports, QWidget* parent = nullptr);
    ~MarketSimulator() override;
    MarketSimulator(const MarketSimulator&) = delete;
    MarketSimulator& operator=(const MarketSimulator&) = delete;

    // "按钮1": the price box's leading number (0 when none) becomes the task's price for one step;
    // then the grid is refreshed. Ignored while a step runs.
    void SimulateMarketPrice();
    // When the window goes: the task back into TaskList with its earlier running flag, then the
    // grid is refreshed. Once.
    void EndMarketSimulation();

    bool StepRunning() const { return m_step_running; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void done(int result) override;

private:
    MarketSimulatorPorts m_ports;
    engine::MarketSimulation m_simulation;
    QLineEdit* m_price = nullptr;
    QPushButton* m_step = nullptr;
    bool m_step_running = false;
    bool m_close_pending = false;
    bool m_ended = false;
};

// Opens the simulator modally over `parent` on SelectedTask.
void OpenMarketSimulator(QWidget* parent, MarketSimulatorPorts ports);

}  // namespace vantorel
