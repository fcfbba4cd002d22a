/*
 * Shows a dialog that runs one strategy step at a typed price through the caller's ports, and ends
 * the simulation once. A press sets m_step_running and disables the button while runJob waits for
 * the engine thread. A close or done that arrives meanwhile only sets m_close_pending, and the
 * close is replayed after the step. EndMarketSimulation runs from done or from the destructor,
 * whichever comes first, and m_ended keeps it to one run.
 */
#include "client/shell/market_simulator.h"

#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include "client/store/program_state.h"
#include "platform/number_text.h"

namespace vantorel {

// m_ports is declared before m_simulation, so it is already filled when m_simulation reads
// m_ports.simulation.
MarketSimulator::MarketSimulator(ProgramState& state, MarketSimulatorPorts ports, QWidget* parent)
    : QDialog(parent), m_ports(std::move(ports)), m_simulation(state, m_ports.simulation) {
    setObjectName("MarketSimulator");
    setWindowTitle(QString::fromUtf8("模拟行情"));
    // One line taller than designed, for the notice under the price box.
    setGeometry(50, 50, 232, 89);
    setFixedSize(232, 89);

    m_price = new QLineEdit(this);
    m_price->setObjectName(QString::fromUtf8("编辑框_模拟价格"));
    m_price->setGeometry(10, 3, 72, 32);
    m_step = new QPushButton(QString::fromUtf8("模拟实时行情"), this);
    m_step->setObjectName(QString::fromUtf8("按钮1"));
    m_step->setGeometry(119, 5, 96, 31);
    auto* notice = new QLabel(QString::fromUtf8(kRealOrdersNotice), this);
    notice->setObjectName(QString::fromUtf8("标签_真实订单"));
    notice->setGeometry(10, 42, 212, 20);
    connect(m_step, &QPushButton::clicked, this, &MarketSimulator::SimulateMarketPrice);
}

MarketSimulator::~MarketSimulator() { EndMarketSimulation(); }

void MarketSimulator::SimulateMarketPrice() {
    if (m_step_running || m_ended) return;
    const double price = platform::ParseLeadingNumber(m_price->text().toStdString());
    m_step_running = true;
    m_step->setEnabled(false);
    // Without runJob nothing runs, yet the grid is still refreshed.
    if (m_ports.runJob) m_ports.runJob([this, price] { m_simulation.SimulateMarketPrice(price); });
    m_step_running = false;
    m_step->setEnabled(true);
    if (m_ports.refreshGrid) m_ports.refreshGrid();
    if (m_close_pending) {
        m_close_pending = false;
        // Queued rather than called here, so the close arrives after this handler returns, when
        // m_step_running is already false.
        QTimer::singleShot(0, this, [this] { close(); });
    }
}

void MarketSimulator::EndMarketSimulation() {
    if (m_ended) return;
    m_ended = true;
    m_simulation.EndMarketSimulation();
    if (m_ports.refreshGrid) m_ports.refreshGrid();
}

void MarketSimulator::closeEvent(QCloseEvent* event) {
    if (m_step_running) {
        // The step works on the task this close would put back: close once it is done.
        m_close_pending = true;
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void MarketSimulator::done(int result) {
    if (m_step_running) {
        m_close_pending = true;
        return;
    }
    // Ended before the base done, so the task is back and the grid refreshed before exec returns.
    EndMarketSimulation();
    QDialog::done(result);
}

void OpenMarketSimulator(QWidget* parent, MarketSimulatorPorts ports) {
    MarketSimulator simulator(Globals(), std::move(ports), parent);
    simulator.exec();
}

}  // namespace vantorel
