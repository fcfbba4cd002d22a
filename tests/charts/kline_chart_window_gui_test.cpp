// The chart's answer to a page prompt: the input box "请输入：" with its two buttons; and opening the
// chart without its web view part: a box says why and no chart window opens.
#include <gtest/gtest.h>

#include <QApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include "client/charts/kline_chart_window.h"
#include "platform/qt/program_part.h"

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

TEST(OpenKlineWindow, WithoutTheWebViewPartABoxSaysWhyAndNoWindowOpens) {
    const QTemporaryDir empty;
    ASSERT_TRUE(empty.isValid());
    platform::SetProgramPartsFolder(empty.path().toStdString());

    // Whatever opens modally is noted and closed, so a chart window opened by mistake ends too.
    QString modal_class, text, title;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QTimer::singleShot(0, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr) return;
        modal_class = modal->metaObject()->className();
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            text = box->text();
            title = box->windowTitle();
            icon = box->icon();
        }
        if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
    });
    charts::OpenKlineWindow(nullptr);
    QApplication::processEvents();  // the timer has run before its captures go

    EXPECT_EQ(modal_class, "QMessageBox");
    EXPECT_TRUE(text.startsWith(QString::fromUtf8("无法加载K线图组件，不能显示K线图：")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(empty.path() + "/libvantorel_web_view.so: ")) << text.toStdString();
    EXPECT_EQ(title, QString::fromUtf8("信息："));
    EXPECT_EQ(icon, QMessageBox::Warning);
    for (QWidget* w : QApplication::topLevelWidgets())
        EXPECT_EQ(qobject_cast<charts::KlineChartWindow*>(w), nullptr);

    // A failed load is not remembered: with the part back in place the view is made.
    platform::SetProgramPartsFolder(VANTOREL_PARTS_DIR);
    std::string error;
    EXPECT_NE(charts::NewChartWebView(&error), nullptr) << error;
}

}  // namespace
