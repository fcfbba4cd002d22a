// Modal message boxes: telling the user something, and asking the user a question.
//
// Stands in for the framework's message box command. Telling (ShowMessageBox) works from any
// thread and never blocks a thread other than the UI thread: elsewhere the box is queued to the
// UI thread and the call returns at once. Asking (AskMessageBox) needs the user's answer, so it is
// only done on the UI thread; any other thread gets no answer (nullopt) and a line on stderr, never
// a made-up "Yes". Texts are shown as plain text, never as markup.
//
// The GUI registers a QMessageBox shower at start; without one (tests) every box is recorded
// instead of shown, and a question gets the recorded answer, so tests read back the texts,
// titles and icons a user would have seen.
#pragma once

#include <functional>
#include <optional>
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

// Shows one box on the UI thread and returns the button pressed. Only called on the UI thread.
using MessageBoxShower = std::function<MessageAnswer(const MessageBoxCall&)>;

// The caption every box has unless a caller names another.
inline constexpr const char* kDefaultMessageTitle = "信息：";

void SetMessageBoxShower(MessageBoxShower shower);

// Tells the user `text` in a box with an OK button. On the UI thread it returns when the box is
// closed; on any other thread it queues the box to the UI thread and returns at once.
void ShowMessageBox(const std::string& text, const std::string& title = kDefaultMessageTitle,
                    MessageIcon icon = MessageIcon::None);

// Asks the user and returns the button pressed. UI thread only: on any other thread nothing is
// shown, the misuse is written to stderr and nullopt comes back.
std::optional<MessageAnswer> AskMessageBox(const std::string& text, const std::string& title,
                                           MessageIcon icon, MessageButtons buttons);

// The boxes recorded while no shower is registered; tests clear and read them.
std::vector<MessageBoxCall> RecordedMessageBoxes();
void ClearRecordedMessageBoxes();
// The answer recorded questions get (default Ok / Yes).
void SetRecordedMessageBoxAnswer(MessageAnswer answer);

}  // namespace platform
