// TaskSettingsDialog: creating a range-trading task or changing one.
#pragma once

#include <string>

class QWidget;

namespace vantorel {

// The mode texts the dialog is opened with.
inline constexpr const char* kCreateTaskMode = "创建数据";
inline constexpr const char* kModifyTaskMode = "修改数据";

// Opens the dialog modally over `parent` in `mode` (kCreateTaskMode or kModifyTaskMode; modify
// works on SelectedTask) and returns when it is closed.
void OpenTaskSettingsWindow(QWidget* parent, const std::string& mode);

}  // namespace vantorel
