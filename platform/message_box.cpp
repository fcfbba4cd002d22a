#include "platform/message_box.h"

#include <mutex>
#include <optional>

namespace platform {
namespace {
std::mutex g_mutex;
MessageBoxShower g_shower;
std::vector<MessageBoxCall> g_recorded;
std::optional<MessageAnswer> g_answer;
}  // namespace

void SetMessageBoxShower(MessageBoxShower shower) {
    std::lock_guard lock(g_mutex);
    g_shower = std::move(shower);
}

MessageAnswer ShowMessageBox(const std::string& text, const std::string& title, MessageIcon icon,
                             MessageButtons buttons) {
    MessageBoxCall call{text, title, icon, buttons};
    MessageBoxShower shower;
    {
        std::lock_guard lock(g_mutex);
        shower = g_shower;
        if (!shower) {
            g_recorded.push_back(call);
            if (g_answer) return *g_answer;
            return buttons == MessageButtons::YesNo ? MessageAnswer::Yes : MessageAnswer::Ok;
        }
    }
    return shower(call);
}

std::vector<MessageBoxCall> RecordedMessageBoxes() {
    std::lock_guard lock(g_mutex);
    return g_recorded;
}

void ClearRecordedMessageBoxes() {
    std::lock_guard lock(g_mutex);
    g_recorded.clear();
    g_answer.reset();
}

void SetRecordedMessageBoxAnswer(MessageAnswer answer) {
    std::lock_guard lock(g_mutex);
    g_answer = answer;
}

}  // namespace platform
