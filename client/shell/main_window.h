// The client's main window: the button row, the task grid, the balance label, the index status
// bar, the task popup menu and the heartbeat timer. Every other window opens modally from here.
#pragma once

#include <QMainWindow>
#include <QTimer>
#include <array>
#include <functional>

class QLabel;
class QMenu;
class QPushButton;
class QGroupBox;
class QStatusBar;

namespace vantorel {

class TaskGrid;

class MainWindow final : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    // Sets the trading flags and the grid header, then opens data.db (tasks, account, monitors,
    // the database watch).
    void InitMainWindow();

    TaskGrid* grid() const { return m_grid; }
    QPushButton* autoTradingButton() const { return m_autoTrading; }
    QTimer* heartbeat() { return &m_heartbeat; }
    QMenu* taskMenu() const { return m_taskMenu; }

    // Panel texts of "状态条1" and the label "透明标签_可用资产"; UI thread only.
    void SetStatusPanel(int index, const QString& text);
    void SetAvailableAssets(const QString& text);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void LayoutMainWindow();
    QPushButton* AddButton(const char* name, const char* caption, int x);
    void BuildTaskMenu();

    TaskGrid* m_grid = nullptr;
    QGroupBox* m_group = nullptr;
    QPushButton* m_autoTrading = nullptr;
    QLabel* m_available = nullptr;
    QWidget* m_statusBar = nullptr;
    std::array<QLabel*, 5> m_panels{};
    QMenu* m_taskMenu = nullptr;
    QTimer m_heartbeat;
};

}  // namespace vantorel
