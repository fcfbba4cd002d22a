// The Qt seams on the offscreen platform: a UI thread that waits for a thread to stop keeps
// handling timers and clicks, and message boxes show their text as plain text.
#include "platform/qt/qt_platform.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <thread>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <string>

#include "platform/managed_thread.h"
#include "platform/message_box.h"
#include "platform/qt/program_part.h"
#include "platform/ui_post.h"

namespace {

using namespace std::chrono_literals;

class QtPlatformTest : public ::testing::Test {
protected:
    void SetUp() override { platform::InstallQtPlatform(); }
    void TearDown() override { platform::UninstallQtPlatform(); }
};

// A thread that ignores its stop until the UI thread lets it go (a worker inside a long order
// request). It gives up after 10 s, so a UI thread that does not process events fails the test
// instead of hanging it.
struct StubbornThread {
    std::atomic<bool> released{false};
    std::atomic<bool> gave_up{false};
    platform::ManagedThread thread;
    void Start() {
        thread.Start("stubborn", [this] {
            const auto until = std::chrono::steady_clock::now() + 10s;
            while (!released && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(1ms);
            gave_up = !released;
        });
    }
};

TEST_F(QtPlatformTest, TimersAndClicksAreHandledWhileTheUiThreadWaitsForAThreadToStop) {
    for (const bool through_helper : {false, true}) {
        SCOPED_TRACE(through_helper ? "RunProcessingEvents" : "StopAndWait");
        StubbornThread stubborn;
        stubborn.Start();
        QPushButton button("关联");
        bool clicked = false;
        QObject::connect(&button, &QPushButton::clicked, [&] {
            clicked = true;
            stubborn.released = true;  // the click is what lets the thread end
        });
        bool timer_ran = false;
        QTimer::singleShot(20, [&] { timer_ran = true; });
        QTimer::singleShot(50, [&] { button.click(); });
        if (through_helper) {
            platform::RunProcessingEvents([&] { stubborn.thread.Stop(); });
        } else {
            stubborn.thread.StopAndWait();
        }
        EXPECT_TRUE(timer_ran);
        EXPECT_TRUE(clicked);
        EXPECT_FALSE(stubborn.gave_up.load());
        EXPECT_FALSE(stubborn.thread.Running());
    }
}

// Closes the next message box when it shows and reports what it showed.
struct BoxWatcher {
    QString text;
    Qt::TextFormat format = Qt::AutoText;
    bool seen = false;
    void Arm() {
        QTimer::singleShot(20, [this] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()) {
                    seen = true;
                    text = box->text();
                    format = box->textFormat();
                    box->done(QMessageBox::Ok);
                    return;
                }
            }
            Arm();  // not open yet
        });
    }
};

TEST_F(QtPlatformTest, MessageBoxesShowTheirTextAsPlainText) {
    BoxWatcher watcher;
    watcher.Arm();
    platform::ShowMessageBox("手机号：<b>138</b>");
    EXPECT_TRUE(watcher.seen);
    EXPECT_EQ(watcher.text, QString::fromUtf8("手机号：<b>138</b>"));
    EXPECT_EQ(watcher.format, Qt::PlainText);
}

TEST_F(QtPlatformTest, ATellingBoxFromAWorkerNeverBlocksItAndAQuestionFromAWorkerGetsNoAnswer) {
    BoxWatcher watcher;
    std::optional<platform::MessageAnswer> answer = platform::MessageAnswer::Yes;
    std::atomic<bool> worker_done{false};
    std::thread worker([&] {
        platform::ShowMessageBox("来自工作线程");  // queued to the UI thread; returns at once
        answer = platform::AskMessageBox("确定？", "信息：", platform::MessageIcon::Question,
                                         platform::MessageButtons::YesNo);
        worker_done = true;
    });
    worker.join();  // the UI thread processes nothing meanwhile: the worker did not wait for it
    EXPECT_TRUE(worker_done.load());
    EXPECT_FALSE(answer.has_value());
    // The queued box shows once the UI thread gets to its events.
    watcher.Arm();
    QApplication::processEvents();
    EXPECT_TRUE(watcher.seen);
    EXPECT_EQ(watcher.text, QString::fromUtf8("来自工作线程"));
}

// A part is found in the parts folder; a missing one says which file and why, and once the
// file is there a later call loads it (the failure is not remembered).
TEST(ProgramParts, LoadFromTheirFolderAndSayWhyWhenMissing) {
    QTemporaryDir empty;
    ASSERT_TRUE(empty.isValid());
    platform::SetProgramPartsFolder(empty.path().toStdString());
    std::string error;
    EXPECT_EQ(platform::ProgramPartFunction("vantorel_sound", "VantorelPlaySoundFile", &error), nullptr);
    EXPECT_NE(error.find("libvantorel_sound.so"), std::string::npos) << error;

    ASSERT_TRUE(QFile::copy(VANTOREL_PARTS_DIR "/libvantorel_sound.so", empty.filePath("libvantorel_sound.so")));
    error.clear();
    EXPECT_NE(platform::ProgramPartFunction("vantorel_sound", "VantorelPlaySoundFile", &error), nullptr) << error;
    EXPECT_EQ(platform::ProgramPartFunction("vantorel_sound", "NoSuchFunction", &error), nullptr);
    EXPECT_NE(error.find("NoSuchFunction"), std::string::npos) << error;
    platform::SetProgramPartsFolder("");
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
