// Modal message boxes.
//
// Stands in for the framework's message box command. The GUI registers a QMessageBox shower at
// start; without one (tests) every box is recorded instead of shown and answered with the
// default button, so tests read back the texts, titles and icons a user would have seen.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace platform {

enum class MessageIcon { None, Information, Question, Warning, Stop };
enum class MessageButtons { Ok, OkCancel, YesNo };
enum class MessageAnswer { Ok, Cancel, Yes, No };

struct MessageBoxCall {
    std::string text;
    std::string title;
    MessageIcon icon = MessageIcon::None;
    MessageButtons buttons = MessageButtons::Ok;
};

using MessageBoxShower = std::function<MessageAnswer(const MessageBoxCall&)>;

// The caption every box has unless a caller names another.
inline constexpr const char* kDefaultMessageTitle = "信息：";

void SetMessageBoxShower(MessageBoxShower shower);

// Shows a box on the UI thread and returns the user's answer.
MessageAnswer ShowMessageBox(const std::string& text, const std::string& title = kDefaultMessageTitle,
                             MessageIcon icon = MessageIcon::None,
                             MessageButtons buttons = MessageButtons::Ok);

// The boxes recorded while no shower is registered; tests clear and read them.
std::vector<MessageBoxCall> RecordedMessageBoxes();
void ClearRecordedMessageBoxes();
// The answer recorded boxes get (default Ok / Yes).
void SetRecordedMessageBoxAnswer(MessageAnswer answer);

}  // namespace platform
