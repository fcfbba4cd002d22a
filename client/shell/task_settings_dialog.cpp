#include "client/shell/task_settings_dialog.h"

namespace vantorel {

void OpenTaskSettingsWindow(QWidget*, const std::string&) {}

}  // namespace vantorel
