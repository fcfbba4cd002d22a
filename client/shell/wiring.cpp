// Connects the subsystems to the shell's services. Each subsystem fills its own entries here as
// it arrives; until then the entries stay empty and the shell does nothing for them.
#include "client/shell/program.h"
#include "client/shell/services.h"

namespace vantorel {

void ConnectSubsystems() {}

}  // namespace vantorel
