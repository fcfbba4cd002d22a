// The floor of the client's start-up: a bare window holding a QTableWidget of 1,000 x 12 text
// cells, as large as the client's main window, ended by the same shown-probe once painted.
#include <QApplication>
#include <QTableWidget>

#include "bench/startup/shown_probe.h"

namespace {
void InstallProbe() { startup_probe::Install(); }
}  // namespace
Q_COREAPP_STARTUP_FUNCTION(InstallProbe)

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    constexpr int kColumns = 12;
    QTableWidget table(startup_probe::kShownRows, kColumns);
    table.setGeometry(50, 50, 1176, 431);
    for (int r = 0; r < startup_probe::kShownRows; ++r)
        for (int c = 0; c < kColumns; ++c)
            table.setItem(r, c, new QTableWidgetItem(QString::number(r * kColumns + c)));
    table.show();
    return app.exec();
}
