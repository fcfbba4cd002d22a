// Telling and asking without a GUI: boxes are recorded; a question off the UI thread gets no answer.
#include "platform/message_box.h"

#include <gtest/gtest.h>

#include <optional>
#include <thread>

namespace {

using platform::MessageAnswer;
using platform::MessageButtons;
using platform::MessageIcon;

TEST(MessageBox, TellingWorksFromAnyThreadAndAskingOnlyOnTheUiThread) {
    platform::ClearRecordedMessageBoxes();
    platform::SetRecordedMessageBoxAnswer(MessageAnswer::No);
    // Without a pump the program's main thread (this one) is the UI thread.
    EXPECT_EQ(platform::AskMessageBox("删除？", "信息：", MessageIcon::Question, MessageButtons::YesNo),
              MessageAnswer::No);
    std::optional<MessageAnswer> worker_answer = MessageAnswer::Yes;
    std::thread([&] {
        platform::ShowMessageBox("已完成", "提示", MessageIcon::Warning);
        worker_answer =
            platform::AskMessageBox("继续？", "信息：", MessageIcon::Question, MessageButtons::YesNo);
    }).join();
    EXPECT_EQ(worker_answer, std::nullopt) << "never a made-up answer";
    const auto boxes = platform::RecordedMessageBoxes();
    ASSERT_EQ(boxes.size(), 2u) << "the worker's question was not shown";
    EXPECT_EQ(boxes[0].text, "删除？");
    EXPECT_EQ(boxes[0].buttons, MessageButtons::YesNo);
    EXPECT_EQ(boxes[1].text, "已完成");
    EXPECT_EQ(boxes[1].title, "提示");
    EXPECT_EQ(boxes[1].icon, MessageIcon::Warning);
    EXPECT_EQ(boxes[1].buttons, MessageButtons::Ok);
    platform::ClearRecordedMessageBoxes();
}

}  // namespace
