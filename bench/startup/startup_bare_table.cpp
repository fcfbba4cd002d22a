// The floors of the client's start-up: a bare window holding one QTableWidget, as large as the
// client's main window, ended by the same shown-probe once painted. Without an argument the table
// holds 1,000 x 12 cells of digits; with "--same-content" the client's 16 columns, titles, widths
// and the 1,000 x 16 texts its grid shows (floor_tables.h), the tasks read from the data.db of
// VANTOREL_DATA_DIR, as the client reads them.
#include <QApplication>
#include <QTableWidget>
#include <cstring>

#include "bench/startup/floor_tables.h"
#include "bench/startup/shown_probe.h"

namespace {
void InstallProbe() { startup_probe::Install(); }
}  // namespace
Q_COREAPP_STARTUP_FUNCTION(InstallProbe)

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QTableWidget table;
    startup_floor::PlaceLikeTheMainWindow(table);
    if (argc > 1 && std::strcmp(argv[1], "--same-content") == 0)
        startup_floor::FillSameContent(
            table,
            startup_floor::ReadTasks(qEnvironmentVariable("VANTOREL_DATA_DIR").toStdString() + "/data.db"));
    else
        startup_floor::FillDigits(table);
    table.show();
    return app.exec();
}
