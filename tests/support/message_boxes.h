// Reading back the message boxes a test made the program show.
//
// Without a registered shower every box is recorded (platform/message_box.h); these helpers give
// the texts in order and clear the record.
#pragma once

#include <string>
#include <vector>

#include "platform/message_box.h"

namespace vantorel::test_support {

// The texts of the boxes recorded since the last clear, first shown first.
inline std::vector<std::string> MessageBoxTexts() {
    std::vector<std::string> texts;
    for (const auto& call : platform::RecordedMessageBoxes()) texts.push_back(call.text);
    return texts;
}

// Clears the record when made and when it goes, so no test sees another's boxes.
class RecordedMessageBoxes {
public:
    RecordedMessageBoxes() { platform::ClearRecordedMessageBoxes(); }
    ~RecordedMessageBoxes() { platform::ClearRecordedMessageBoxes(); }
    RecordedMessageBoxes(const RecordedMessageBoxes&) = delete;
    RecordedMessageBoxes& operator=(const RecordedMessageBoxes&) = delete;

    std::vector<platform::MessageBoxCall> calls() const { return platform::RecordedMessageBoxes(); }
    std::vector<std::string> texts() const { return MessageBoxTexts(); }
    void clear() { platform::ClearRecordedMessageBoxes(); }
};

}  // namespace vantorel::test_support
