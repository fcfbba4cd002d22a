#include "client/shell/main_window.h"

#include <QCloseEvent>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QResizeEvent>

#include "client/shell/program.h"
#include "client/shell/services.h"
#include "client/shell/task_grid.h"
#include "client/store/program_state.h"
#include "client/store/task_store.h"
#include "platform/message_box.h"

namespace vantorel {

namespace {
constexpr int kButtonWidth = 82;
constexpr int kButtonHeight = 29;
constexpr int kPanelWidth = 230;
}  // namespace

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
    setObjectName("MainWindow");
    setWindowTitle(QString::fromUtf8("Vantorel软件-Rangefold-Omniflex"));
    auto* central = new QWidget(this);
    setCentralWidget(central);
    setGeometry(50, 50, 1176, 431);

    AddButton("按钮_条件单", "条件单", 8);
    AddButton("按钮_区间交易", "区间交易", 101);
    AddButton("按钮_高抛低吸", "高抛低吸", 194);
    AddButton("按钮_闪电卖出", "闪电卖出", 287);
    AddButton("按钮_下单记录", "下单记录", 380);
    AddButton("按钮_刷新", "刷新", 473);
    m_autoTrading = AddButton("按钮_自动交易", "自动交易", 566);
    AddButton("按钮_提醒", "提醒", 659);
    AddButton("按钮_设置", "设置", 752);

    auto* assets = new QLabel(QString::fromUtf8("资产："), central);
    assets->setObjectName("透明标签_资产");
    assets->setGeometry(864, 8, 100, 16);
    m_available = new QLabel(QString::fromUtf8("可用："), central);
    m_available->setObjectName("透明标签_可用资产");
    m_available->setGeometry(864, 25, 169, 16);

    m_group = new QGroupBox(central);
    m_group->setObjectName("分组框_状态列表");
    m_group->setGeometry(8, 40, 1160, 344);
    m_grid = new TaskGrid(Globals(), m_group);
    m_grid->setGeometry(8, 12, 1144, 320);

    // "状态条1": five fixed-width panels. They start empty: no quote is shown before the
    // monitor has read one.
    m_statusBar = new QWidget(central);
    m_statusBar->setObjectName("状态条1");
    m_statusBar->setGeometry(0, 386, 985, 20);
    for (int i = 0; i < 5; ++i) {
        m_panels[i] = new QLabel(m_statusBar);
        m_panels[i]->setObjectName(QString::fromUtf8("状态条1_%1").arg(i));
        m_panels[i]->setGeometry(i * (kPanelWidth + 2), 0, kPanelWidth, 20);
        m_panels[i]->setFrameShape(QFrame::Panel);
        m_panels[i]->setFrameShadow(QFrame::Sunken);
    }

    m_heartbeat.setObjectName("时钟_心跳");
    BuildTaskMenu();
}

MainWindow::~MainWindow() = default;

QPushButton* MainWindow::AddButton(const char* name, const char* caption, int x) {
    auto* button = new QPushButton(QString::fromUtf8(caption), centralWidget());
    button->setObjectName(QString::fromUtf8(name));
    button->setGeometry(x, 8, kButtonWidth, kButtonHeight);
    return button;
}

void MainWindow::BuildTaskMenu() {
    m_taskMenu = new QMenu(this);
    m_taskMenu->setObjectName("任务右键菜单");
    const char* entries[] = {"模拟行情", "-", "浏览K线图", "打开网页浏览K线图", "打开浏览器查看委托单",
                             "-", "修改交易参数", "批量修改交易参数", "-", "删除任务", "全部删除任务",
                             "-", "闪电卖出", "全部闪电卖出", "-", "订单查询", "-", "测试发送短信"};
    for (const char* entry : entries) {
        if (std::string_view(entry) == "-") {
            m_taskMenu->addSeparator();
        } else {
            QAction* action = m_taskMenu->addAction(QString::fromUtf8(entry));
            action->setObjectName(QString::fromUtf8(entry));
        }
    }
    m_grid->showTaskMenu = [this](const QPoint& pos) { m_taskMenu->popup(pos); };
}

void MainWindow::InitMainWindow() {
    ProgramState& state = Globals();
    state.AutoTradingStopped = 1;
    state.OrderFeedbackDelay = 5;
    m_grid->WriteStartHeader();
    state.SetRefreshGridHook([grid = m_grid] { grid->RequestRefresh(); });
    state.SetStartMonitorsHook([] { CallService(Services().RestartMonitors); });
    OpenTaskDatabase(state);
}

void MainWindow::SetStatusPanel(int index, const QString& text) {
    if (index >= 0 && index < static_cast<int>(m_panels.size())) m_panels[index]->setText(text);
}

void MainWindow::SetAvailableAssets(const QString& text) { m_available->setText(text); }

void MainWindow::LayoutMainWindow() {
    const int w = width();
    const int h = height();
    m_group->resize(w - 25, h - 90);
    m_grid->resize(m_group->width() - 20, m_group->height() - 20);
}

void MainWindow::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    LayoutMainWindow();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // Every thread stops before the database closes; the program-wide objects go last.
    StopAllThreads();
    event->accept();
}

}  // namespace vantorel
