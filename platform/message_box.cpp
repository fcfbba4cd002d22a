#include "platform/message_box.h"

#include <cstdio>
#include <mutex>

#include "platform/message_pump.h"
#include "platform/ui_post.h"

namespace platform {
namespace {
std::mutex g_mutex;
MessageBoxShower g_shower;
std::vector<MessageBoxCall> g_recorded;
std::optional<MessageAnswer> g_answer;

// The registered shower, or nullptr after recording `call` (no shower: tests).
MessageBoxShower ShowerOrRecord(const MessageBoxCall& call) {
    std::lock_guard lock(g_mutex);
    if (!g_shower) g_recorded.push_back(call);
    return g_shower;
}

MessageAnswer RecordedAnswer(MessageButtons buttons) {
    std::lock_guard lock(g_mutex);
    if (g_answer) return *g_answer;
    return buttons == MessageButtons::YesNo ? MessageAnswer::Yes : MessageAnswer::Ok;
}

}  // namespace

void SetMessageBoxShower(MessageBoxShower shower) {
    std::lock_guard lock(g_mutex);
    g_shower = std::move(shower);
}

void ShowMessageBox(const std::string& text, const std::string& title, MessageIcon icon) {
    MessageBoxCall call{text, title, icon, MessageButtons::Ok};
    MessageBoxShower shower = ShowerOrRecord(call);
    if (!shower) return;
    if (OnUiThread()) {
        shower(call);
    } else {
        // A worker never waits for the user: the UI thread shows the box when it gets to it.
        PostToUi([shower = std::move(shower), call = std::move(call)] { shower(call); });
    }
}

std::optional<MessageAnswer> AskMessageBox(const std::string& text, const std::string& title,
                                           MessageIcon icon, MessageButtons buttons) {
    if (!OnUiThread()) {
        // A programming error: the answer would be made up. Loud, and no answer at all.
        std::fprintf(stderr, "AskMessageBox called off the UI thread, not asked: %s\n", title.c_str());
        return std::nullopt;
    }
    const MessageBoxCall call{text, title, icon, buttons};
    MessageBoxShower shower = ShowerOrRecord(call);
    if (!shower) return RecordedAnswer(buttons);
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
