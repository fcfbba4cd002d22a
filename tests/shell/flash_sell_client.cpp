// A test-only build of the client program that presses "按钮_闪电卖出" once: the real program
// (StartProgram: its start, its windows, its close on a signal), plus a hook that, once the main
// window's start is done, links the account named on the command line with the key "K"/"S", sets
// the order feedback delay and clicks the button ("全部闪电卖出" of every task). The close process
// test (client_close_process_test.cpp) sends it a signal while the sale waits for an exchange.
//
//   flash_sell_client --exchange=NAME [--feedback-delay=SECONDS]
//
// The exchanges' hosts and the CA file come from the VANTOREL_* settings, as for the client.
#include <QCoreApplication>
#include <QPushButton>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "client/shell/main_window.h"
#include "client/shell/program.h"
#include "client/store/program_state.h"

namespace {

std::string g_exchange;
int g_feedback_delay = 5;

// Runs when the application object is made: looks every 20 ms for the main window with its start
// done, then sells.
void PressFlashSellWhenReady() {
    auto* look = new QTimer(QCoreApplication::instance());
    QObject::connect(look, &QTimer::timeout, [look] {
        vantorel::MainWindow* window = vantorel::TheMainWindow();
        if (!window || window->Starting() || !window->isVisible()) return;
        look->stop();
        look->deleteLater();
        vantorel::Globals().SetAccount({g_exchange, "K", "S"});
        vantorel::Globals().OrderFeedbackDelay = g_feedback_delay;
        auto* button = window->findChild<QPushButton*>(QString::fromUtf8("按钮_闪电卖出"));
        if (!button) {
            std::fprintf(stderr, "flash_sell_client: no flash sell button\n");
            return;
        }
        std::fprintf(stderr, "flash_sell_client: selling\n");
        button->click();  // returns once the command and its box are done
    });
    look->start(20);
}

Q_COREAPP_STARTUP_FUNCTION(PressFlashSellWhenReady)

}  // namespace

int main(int argc, char** argv) {
    std::vector<char*> kept;
    for (int i = 0; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--exchange=", 0) == 0) {
            g_exchange = arg.substr(std::strlen("--exchange="));
        } else if (arg.rfind("--feedback-delay=", 0) == 0) {
            g_feedback_delay = std::stoi(arg.substr(std::strlen("--feedback-delay=")));
        } else {
            kept.push_back(argv[i]);
        }
    }
    if (g_exchange.empty()) {
        std::fprintf(stderr, "flash_sell_client: --exchange=NAME is needed\n");
        return 2;
    }
    const int kept_count = static_cast<int>(kept.size());
    kept.push_back(nullptr);
    return vantorel::StartProgram(kept_count, kept.data());
}
