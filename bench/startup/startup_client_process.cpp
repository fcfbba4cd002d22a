// The client as shipped (StartProgram, as VantorelClient's main), with the shown-probe: the
// process ends once its main window has painted the grid holding 1,000 task rows.
#include <QCoreApplication>

#include "bench/startup/shown_probe.h"
#include "client/shell/program.h"

namespace {
void InstallProbe() { startup_probe::Install(); }
}  // namespace
Q_COREAPP_STARTUP_FUNCTION(InstallProbe)

int main(int argc, char** argv) { return vantorel::StartProgram(argc, argv); }
