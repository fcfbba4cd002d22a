// The chart's answer to a page prompt: the input box "请输入：" with its two buttons.
#include <gtest/gtest.h>

#include <QApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include "client/charts/kline_chart_window.h"

namespace {

// Acts on the input box once it is open.
void WhenTheBoxOpens(const std::function<void(QInputDialog&)>& act) {
    QTimer::singleShot(0, [act] {
        auto* box = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        act(*box);
    });
}

QPushButton* ButtonCaptioned(QInputDialog& box, const char* caption) {
    for (QPushButton* b : box.findChildren<QPushButton*>())
        if (b->text() == QString::fromUtf8(caption)) return b;
    return nullptr;
}

TEST(AnswerPromptWithInputBox, ConfirmedGivesTheTypedTextCancelledGivesNothing) {
    std::string seen_caption, seen_label, seen_default;
    WhenTheBoxOpens([&](QInputDialog& box) {
        seen_caption = box.windowTitle().toStdString();
        seen_label = box.labelText().toStdString();
        seen_default = box.textValue().toStdString();
        box.findChild<QLineEdit*>()->setText(QString::fromUtf8("六千五"));
        QPushButton* ok = ButtonCaptioned(box, "确认输入(&O)");
        ASSERT_NE(ok, nullptr);
        ok->click();
    });
    std::string result;
    EXPECT_TRUE(charts::KlineChartWindow::AnswerPromptWithInputBox(nullptr, "价格？", "6500", result));
    EXPECT_EQ(result, "六千五");
    EXPECT_EQ(seen_caption, "请输入：");
    EXPECT_EQ(seen_label, "价格？");
    EXPECT_EQ(seen_default, "6500");

    WhenTheBoxOpens([](QInputDialog& box) {
        QPushButton* cancel = ButtonCaptioned(box, "取消(&C)");
        ASSERT_NE(cancel, nullptr);
        cancel->click();
    });
    std::string untouched;
    EXPECT_FALSE(charts::KlineChartWindow::AnswerPromptWithInputBox(nullptr, "价格？", "6500", untouched));
    EXPECT_EQ(untouched, "");
}

}  // namespace
