// The updater's window against the fake update server, offscreen: the list, the update with its
// progress, icons and questions, the release notes and the self-update. With
// VANTOREL_SCREENSHOT_DIR set (and run under xvfb-run with QT_QPA_PLATFORM=xcb), pictures of the
// window are kept there as PNG files for a look by eye.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <filesystem>
#include <optional>
#include <thread>

#include "platform/message_box.h"
#include "platform/ui_post.h"
#include "tests/updater/update_fixture.h"
#include "updater/file_md5.h"
#include "updater/install_transaction.h"
#include "updater/updater_tuning.h"
#include "updater/updater_window.h"

namespace updater {
namespace {

namespace fs = std::filesystem;

// Open builds each test's window with hooks in place of the program's own actions: quit sets
// m_quit, the self-update hand-over records the program and first argument and starts nothing,
// leave sets m_left, and unless m_realQuestions is set every question is recorded and answered
// yes. Message boxes go to the platform's record, which SetUp and TearDown clear so tests do not
// see each other's boxes.
class UpdaterWindowTest : public testing::UpdateServerFixture {
protected:
    void SetUp() override {
        UpdateServerFixture::SetUp();
        platform::ClearRecordedMessageBoxes();
    }
    void TearDown() override {
        // The window is destroyed first, while the server and folders it was given still exist.
        m_window.reset();
        platform::ClearRecordedMessageBoxes();
        UpdateServerFixture::TearDown();
    }
    UpdaterWindow& Open(bool selfUpdate = false) {
        UpdaterWindowOptions options;
        options.selfUpdate = selfUpdate;
        // A test sets m_clientStop before Open to give the window its own client stop options;
        // otherwise the options keep theirs.
        if (m_clientStop) options.clientStop = *m_clientStop;
        options.quit = [this] { m_quit = true; };
        options.selfUpdateHooks.handOver = [this](const std::string& program,
                                                  const std::vector<std::string>& args) {
            m_restarts.push_back(program + " " + (args.empty() ? std::string() : args[0]));
            if (m_atRestart) m_atRestart();
            // True reports that the new updater came up, after which the window calls leave.
            return true;
        };
        options.selfUpdateHooks.leave = [this] { m_left = true; };
        if (!m_realQuestions) {
            options.ask = [this](const QuestionCall& call) {
                m_asked.push_back(call.title + ": " + call.text);
                return true;
            };
        }
        m_window = std::make_unique<UpdaterWindow>(m_context, options);
        m_window->show();
        return *m_window;
    }
    // The box on screen whose text contains `text` (nullptr when none).
    static QMessageBox* BoxShowing(const std::string& text) {
        // Only a visible QMessageBox among the top-level widgets counts, and its text need only
        // contain `text`.
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(widget);
            if (box != nullptr && box->isVisible() && box->text().contains(QString::fromStdString(text)))
                return box;
        }
        return nullptr;
    }
    static bool AnyBoxShowing() {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (qobject_cast<QMessageBox*>(widget) != nullptr && widget->isVisible()) return true;
        }
        return false;
    }
    // A shell under the client's name in the program folder that ignores SIGTERM.
    pid_t StartStubbornClient() {
        // The copy under the client's name in the program folder is what a lookup of this folder's
        // client finds.
        const std::string client = m_context.program_folder + "/VantorelClient";
        fs::copy_file("/bin/sh", client, fs::copy_options::overwrite_existing);
        chmod(client.c_str(), 0755);
        const std::string ready = m_folder.path() + "/ready";
        const pid_t pid = fork();
        if (pid == 0) {
            // The shell ignores SIGTERM, touches the ready file and loops, so only SIGKILL ends
            // it; _exit(127) is reached only when exec fails and keeps the test's exit handlers
            // from running in the child.
            execl(client.c_str(), client.c_str(), "-c",
                  ("trap '' TERM; touch '" + ready + "'; while :; do sleep 0.05; done").c_str(),
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        // The ready file shows the trap is already set before the window sends its SIGTERM.
        EXPECT_TRUE(WaitFor([&] { return fs::exists(ready); }));
        return pid;
    }
    // Events keep being processed while polling, since what worker threads queue for the window
    // only arrives through the event loop; false after `ms` milliseconds, 15 s by default.
    static bool WaitFor(const std::function<bool()>& done, int ms = 15000) {
        QElapsedTimer timer;
        timer.start();
        while (!done()) {
            if (timer.elapsed() > ms) return false;
            QApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        return true;
    }
    template <class T>
    T* Find(const char* name) {
        // Controls are found by their object names, which are the Chinese names used throughout
        // these tests.
        return m_window->findChild<T*>(QString::fromUtf8(name));
    }
    QTreeWidget* List() { return Find<QTreeWidget>("超级_显示"); }
    QPushButton* UpdateButton() { return Find<QPushButton>("按钮_更新"); }
    // The list thread has ended and what it queued for the window has been applied.
    bool ListArrived() {
        // The thread having ended is not enough: what it posted is still queued, and this
        // processEvents applies it before the test reads the window.
        if (m_window->WorkersRunning()) return false;
        QApplication::processEvents();
        return true;
    }
    // The boxes shown: messages, then questions.
    std::vector<std::string> Boxes() {
        // Recorded messages come first and answered questions after them, so the order between the
        // two kinds is not the order of their appearance.
        std::vector<std::string> texts;
        for (const auto& box : platform::RecordedMessageBoxes()) texts.push_back(box.title + ": " + box.text);
        texts.insert(texts.end(), m_asked.begin(), m_asked.end());
        return texts;
    }
    void Save(const char* file) {
        // Without VANTOREL_SCREENSHOT_DIR no picture is taken and nothing is checked.
        const char* dir = std::getenv("VANTOREL_SCREENSHOT_DIR");
        if (dir == nullptr) return;
        fs::create_directories(dir);
        EXPECT_TRUE(m_window->grab().save(QString::fromStdString((fs::path(dir) / file).string()), "PNG"));
    }

    std::unique_ptr<UpdaterWindow> m_window;
    bool m_quit = false;
    std::vector<std::string> m_restarts;
    // Runs inside the hand-over hook, at the moment the new updater would be started, so a test
    // can look at the folder then.
    std::function<void()> m_atRestart;
    bool m_left = false;
    bool m_realQuestions = false;  // real QMessageBoxes instead of answered ones
    std::optional<ClientStopOptions> m_clientStop;
    std::vector<std::string> m_asked;
};

TEST_F(UpdaterWindowTest, ControlsCaptionsAndColumnsAsTheUserSeesThem) {
    UpdaterWindow& window = Open();
    // The size is the full window, 570 by 460; the self-update tests below check the shrunk and
    // restored heights against it.
    EXPECT_EQ(window.windowTitle(), "UpDate-Vantorel-Rangefold-Omniflex");
    EXPECT_EQ(window.geometry().size(), QSize(570, 460));
    for (const char* name :
         {"图片框1", "进度_显示副", "按钮_查看", "按钮_更新", "编辑框_新版本", "超级_显示"}) {
        EXPECT_NE(window.findChild<QWidget*>(QString::fromUtf8(name)), nullptr) << name;
    }
    EXPECT_EQ(Find<QPushButton>("按钮_查看")->text(), "查看新版本内容");
    EXPECT_EQ(UpdateButton()->text(), "立即更新");
    EXPECT_FALSE(UpdateButton()->isEnabled()) << "while the list query runs";
    EXPECT_TRUE(Find<QPlainTextEdit>("编辑框_新版本")->isHidden());
    EXPECT_EQ(Find<QProgressBar>("进度_显示副")->value(), 0);
    QTreeWidget* list = List();
    ASSERT_EQ(list->columnCount(), 3);
    EXPECT_EQ(list->headerItem()->text(0), "更新列表");
    EXPECT_EQ(list->headerItem()->text(1), "文件MD5");
    EXPECT_EQ(list->headerItem()->text(2), "文件直链");
    EXPECT_EQ(list->columnWidth(0), 310);
    EXPECT_EQ(list->columnWidth(1), 230);
    // The third column, the direct link, is kept but given no width.
    EXPECT_EQ(list->columnWidth(2), 0);
    // The download folder sits inside the program folder under .vantorel-update, not under TMPDIR.
    EXPECT_EQ(window.context().download_folder, m_context.program_folder + "/.vantorel-update/downloads");
    struct stat info {};
    ASSERT_EQ(stat(window.context().download_folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u) << "downloads go to a private folder";
    // The list query is let finish before the window is destroyed; after that the whole
    // .vantorel-update folder must be gone.
    EXPECT_TRUE(WaitFor([&] { return ListArrived(); }));
    m_window.reset();
    EXPECT_FALSE(fs::exists(m_context.program_folder + "/.vantorel-update")) << "closing leaves no temporary";
}

TEST_F(UpdaterWindowTest, UpdateNowDownloadsChecksAndInstallsThenOffersTheClient) {
    m_folder.Write("prog/a.txt", "old a");
    m_folder.Write("prog/data.db", "the user's tasks");
    // The client is a script that writes "started" beside itself, so the test can see that the
    // offered client was really launched.
    m_folder.Write("prog/VantorelClient", "#!/bin/sh\necho started > \"$(dirname \"$0\")/started\"\n");
    chmod((m_context.program_folder + "/VantorelClient").c_str(), 0755);
    // Eight MiB makes the download last long enough for the timer below to catch the bar between
    // 10 and 90.
    const std::string big(8 * 1024 * 1024, 'b');
    m_server->AddFile("a.txt", "new a");
    m_server->AddFile("lib/big.bin", big);
    UpdaterWindow& window = Open();
    ASSERT_TRUE(WaitFor([&] { return ListArrived(); }));
    ASSERT_EQ(List()->topLevelItemCount(), 2);
    // The second row is the second file added to the server, with its path, its MD5 and its direct
    // link in the three columns.
    EXPECT_EQ(List()->topLevelItem(1)->text(0), "lib/big.bin");
    EXPECT_EQ(List()->topLevelItem(1)->text(1), QString::fromStdString(Md5Hex(big)));
    EXPECT_EQ(List()->topLevelItem(1)->text(2), QString::fromStdString(m_server->FileUrl("lib/big.bin")));
    EXPECT_TRUE(UpdateButton()->isEnabled());
    Save("updater_list.png");

    // A picture in the middle of the big download.
    bool pictured = false;
    QTimer watch;
    // click() returns only when the update has ended, so this timer fires from the event
    // processing inside it.
    QObject::connect(&watch, &QTimer::timeout, [&] {
        const int value = Find<QProgressBar>("进度_显示副")->value();
        if (!pictured && UpdateButton()->text() == "更新中..." && value > 10 && value < 90) {
            pictured = true;
            Save("updater_downloading.png");
        }
    });
    watch.start(5);
    // The update runs within this call; the checks after it see the finished state.
    UpdateButton()->click();
    watch.stop();

    EXPECT_EQ(UpdateButton()->text(), "更新完毕");
    EXPECT_EQ(Find<QProgressBar>("进度_显示副")->value(), 100);
    EXPECT_EQ(m_folder.Read("prog/a.txt"), "new a");
    EXPECT_TRUE(m_folder.Read("prog/lib/big.bin") == big);
    // data.db is not on the server's list, so the user's data is left as it was.
    EXPECT_EQ(m_folder.Read("prog/data.db"), "the user's tasks");
    // The only box is the question to start the client, which the fixture answers yes.
    EXPECT_EQ(Boxes(), std::vector<std::string>{"温馨提示: 更新完成，是否启动主程序？"});
    EXPECT_TRUE(m_quit) << "Yes ends the updater";
    // The started client has written its line (and is done with the folder) before the test ends.
    EXPECT_TRUE(WaitFor([&] { return m_folder.Read("prog/started") == "started\n"; }));
    Save("updater_done.png");

    // The button is inert in its end caption.
    platform::ClearRecordedMessageBoxes();
    m_asked.clear();
    // With "更新完毕" as its caption the button starts nothing and shows no box.
    UpdateButton()->click();
    EXPECT_TRUE(Boxes().empty());
    (void)window;
}

// b.txt's listed MD5 belongs to other content, so its check fails after download, and a.txt, whose
// download is correct, is not installed either.
TEST_F(UpdaterWindowTest, AWrongMd5InstallsNothingAndSaysSo) {
    m_folder.Write("prog/a.txt", "old a");
    m_server->AddFile("a.txt", "new a");
    m_server->AddFile("b.txt", "new b");
    m_server->SetListedMd5("b.txt", Md5Hex("not b"));
    Open();
    ASSERT_TRUE(WaitFor([&] { return ListArrived(); }));
    UpdateButton()->click();
    EXPECT_EQ(UpdateButton()->text(), "更新失败");
    EXPECT_EQ(Boxes(),
              std::vector<std::string>{"温馨提示: 下载的文件有误，可能未下载完整，可尝试重新更新！"});
    EXPECT_EQ(m_folder.Read("prog/a.txt"), "old a");
    EXPECT_FALSE(fs::exists(m_context.program_folder + "/b.txt"));
    EXPECT_FALSE(m_quit);
}

TEST_F(UpdaterWindowTest, ATraversalPathIsRefusedAndNothingListed) {
    // The single list entry climbs out of the program folder with "../".
    m_server->SetRawListAnswer(R"({"state":1,"list":[{"pathName":"../../etc/x","url":"u","md5":"m"}]})");
    Open();
    ASSERT_TRUE(WaitFor([&] { return ListArrived(); }));
    EXPECT_EQ(List()->topLevelItemCount(), 0);
    EXPECT_FALSE(UpdateButton()->isEnabled());
    // The whole list is refused, not just the entry: no rows, the button stays disabled, and one
    // box names the path.
    EXPECT_EQ(Boxes(), std::vector<std::string>{"温馨提示: 更新文件路径不安全，已停止更新：../../etc/x"});
}

TEST_F(UpdaterWindowTest, FilesAnEarlierInstallCouldNotPutBackAreToldAtTheStartAndRefuseEveryUpdate) {
    m_folder.Write("prog/a.txt", "old a");
    m_folder.Write("prog/b.txt", "old b");
    m_folder.Write("src/a", "new a");
    m_folder.Write("src/b", "new b");
    m_server->AddFile("a.txt", "new a");
    m_server->AddFile("b.txt", "new b");
    // b.txt cannot be renamed into place and a.txt cannot go back: not then, nor at the next start.
    MutableTuning().install_step = [](InstallStep step, size_t index) {
        return !(step == InstallStep::kRename && index == 1) &&
               !(step == InstallStep::kPutBack && index == 0);
    };
    const std::string a = m_context.program_folder + "/a.txt";
    // InstallAll still reports success even though b.txt's rename failed and a.txt could not be
    // put back; the next window start finds the put-back pending.
    ASSERT_TRUE(InstallAll(m_context.program_folder,
                           {{m_folder.path() + "/src/a", a},
                            {m_folder.path() + "/src/b", m_context.program_folder + "/b.txt"}}));
    // The message names the file still waiting to go back and where its old copy is kept: old-0 in
    // the staging folder.
    const std::string told = std::string("温馨提示: ") + kPendingPutBackMessage + "\n" + a +
                             kOldFileKeptText + StagingFolder(m_context.program_folder) + "/old-0";

    Open();
    ASSERT_TRUE(WaitFor([&] { return ListArrived(); }));
    EXPECT_EQ(Boxes(), std::vector<std::string>{told}) << "said at the start, not first after downloading";
    UpdateButton()->click();
    EXPECT_EQ(UpdateButton()->text(), "更新失败");
    // The click repeats the same message and downloads nothing.
    EXPECT_EQ(Boxes(), (std::vector<std::string>{told, told}));
    EXPECT_EQ(m_server->download_count(), 0u) << "nothing is downloaded for an install that would be refused";
    EXPECT_EQ(m_folder.Read("prog/a.txt"), "new a");
    EXPECT_EQ(m_folder.Read("prog/b.txt"), "old b");

    // A start that puts it back says nothing of it, and the update works again.
    m_window.reset();
    platform::ClearRecordedMessageBoxes();
    // With the hook cleared, the put-back on the next start succeeds.
    MutableTuning().install_step = {};
    Open();
    // a.txt is old again before the list has arrived, so the put-back happens as the window opens.
    EXPECT_EQ(m_folder.Read("prog/a.txt"), "old a");
    ASSERT_TRUE(WaitFor([&] { return ListArrived(); }));
    EXPECT_TRUE(Boxes().empty());
    UpdateButton()->click();
    EXPECT_EQ(UpdateButton()->text(), "更新完毕");
    EXPECT_EQ(m_folder.Read("prog/a.txt"), "new a");
    EXPECT_EQ(m_folder.Read("prog/b.txt"), "new b");
}

TEST_F(UpdaterWindowTest, ReleaseNotesTakeTheListsPlaceWithoutBlockingTheWindow) {
    m_server->SetNotesAnswer(R"({"state":1,"msg":"1. 更快的下载\n2. 新的图标"})");
    m_server->SetQueryFault(fakes::FakeUpdateServer::kListPath, fakes::FakeUpdateServer::QueryFault::kNone);
    Open();
    ASSERT_TRUE(WaitFor([&] { return ListArrived(); }));
    auto* view = Find<QPushButton>("按钮_查看");
    auto* notes = Find<QPlainTextEdit>("编辑框_新版本");
    // The click swaps the list for the notes editor at once; the notes fill in later, so the
    // window does not wait on the server.
    view->click();
    EXPECT_EQ(view->text(), "返回更新列表");
    EXPECT_TRUE(notes->isVisible());
    EXPECT_FALSE(List()->isVisible());
    EXPECT_TRUE(WaitFor([&] { return !notes->toPlainText().isEmpty(); }));
    EXPECT_EQ(notes->toPlainText(), "1. 更快的下载\n2. 新的图标");
    Save("updater_notes.png");
    view->click();
    EXPECT_EQ(view->text(), "查看新版本内容");
    EXPECT_FALSE(notes->isVisible());
    EXPECT_TRUE(List()->isVisible());
}

TEST_F(UpdaterWindowTest, TheListIsAskedForOncePerStart) {
    UpdaterWindow& window = Open();
    ASSERT_TRUE(WaitFor([&] { return ListArrived(); }));
    // Hiding and showing again starts no new query: one request in all reaches the server.
    window.hide();
    window.show();
    QApplication::processEvents();
    ASSERT_TRUE(WaitFor([&] { return ListArrived(); }));
    EXPECT_EQ(m_server->requests().size(), 1u);
}

TEST_F(UpdaterWindowTest, AnUnreachableServerIsOneBoxThatSaysSo) {
    // Both of a start's queries (the list and the self-update's) fail against a closed port.
    {
        // The server goes out of scope at once; only its address stays in the settings.
        fakes::FakeUpdateServer gone;
        platform::MutableSettings().update_list_url = gone.list_url();
    }
    m_folder.Write("prog/UpDate", "old updater");
    // Open(true) adds the self-update query, so both queries fail, yet only one box is shown.
    UpdaterWindow& window = Open(true);
    ASSERT_TRUE(WaitFor([&] { return !window.WorkersRunning(); }));
    QApplication::processEvents();
    const auto boxes = platform::RecordedMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u) << ::testing::PrintToString(Boxes());
    // The box text begins with kMessageNotReached and goes on with the reason the connection
    // failed.
    EXPECT_TRUE(boxes[0].text.starts_with(std::string(kMessageNotReached) + "连接被拒绝")) << boxes[0].text;
    EXPECT_FALSE(UpdateButton()->isEnabled());
}

TEST_F(UpdaterWindowTest, ANewerUpdaterShrinksTheWindowAndRestartsIt) {
    m_folder.Write("prog/UpDate", "old updater");
    const std::string newer = "#!/bin/sh\necho 'UpDate 9.9'\n";
    m_server->SetSelfUpdate("UpDate", newer);
    std::string executed;
    // The file is read at the moment of hand-over, so the test sees what the restart would have
    // run.
    m_atRestart = [&] { executed = m_folder.Read("prog/UpDate"); };
    UpdaterWindow& window = Open(true);
    ASSERT_TRUE(WaitFor([&] { return window.height() == 138; })) << "shrunk to its banner";
    ASSERT_TRUE(WaitFor([&] { return !window.WorkersRunning(); }));
    QApplication::processEvents();
    // The restart is asked for once, with the updater's path in the program folder and the key as
    // its argument.
    EXPECT_EQ(m_restarts, std::vector<std::string>{m_context.program_folder + "/UpDate " + kKey});
    EXPECT_EQ(executed, newer);
    EXPECT_TRUE(m_left) << "the old updater goes once the new one has come up";
}

TEST_F(UpdaterWindowTest, AfterASelfUpdateThatFailedTheWindowAndItsButtonComeBack) {
    m_folder.Write("prog/UpDate", "old updater");
    m_folder.Write("prog/a.txt", "old a");
    m_server->AddFile("a.txt", "new a");
    // The downloaded "new updater" is a text file, not a program.
    m_server->SetSelfUpdate("UpDate", "not a program");
    UpdaterWindow& window = Open(true);
    ASSERT_TRUE(WaitFor([&] { return !window.WorkersRunning(); }));
    QApplication::processEvents();
    EXPECT_TRUE(m_restarts.empty());
    // The failed self-update is told once by a message that closes by itself, not by a box.
    EXPECT_EQ(window.TimedMessages(), std::vector<std::string>{"新版本的更新程序无法运行，更新自身被取消！"});
    // The window is back at its full 460-pixel height.
    EXPECT_EQ(window.height(), 460);
    EXPECT_EQ(List()->topLevelItemCount(), 1);
    EXPECT_TRUE(UpdateButton()->isEnabled()) << "the folder update can be started";
    UpdateButton()->click();
    EXPECT_EQ(UpdateButton()->text(), "更新完毕");
    EXPECT_EQ(m_folder.Read("prog/a.txt"), "new a");
    // The folder update leaves the old UpDate file as it was.
    EXPECT_EQ(m_folder.Read("prog/UpDate"), "old updater");
}

TEST_F(UpdaterWindowTest, TheWindowSaysTheClientIsFinishingAndAsksOnlyOnceItHasEnded) {
    // The client of this folder takes a moment to finish after SIGTERM.
    const std::string client = m_context.program_folder + "/VantorelClient";
    fs::copy_file("/bin/sh", client);
    chmod(client.c_str(), 0755);
    const std::string ready = m_folder.path() + "/ready";
    const pid_t pid = fork();
    if (pid == 0) {
        // On SIGTERM the shell waits a second and then exits with 0, standing in for a client
        // finishing its order.
        execl(client.c_str(), client.c_str(), "-c",
              ("trap 'sleep 1; exit 0' TERM; touch '" + ready + "'; while :; do sleep 0.05; done").c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    ASSERT_TRUE(WaitFor([&] { return fs::exists(ready); }));
    m_server->AddFile("a.txt", "new a");
    Open();
    auto* status = Find<QLabel>("标签_状态");
    ASSERT_NE(status, nullptr);
    ASSERT_TRUE(WaitFor([&] { return status->isVisible(); }));
    EXPECT_EQ(status->text(), kClientFinishingText);
    // The server has had no request while the status label shows.
    EXPECT_TRUE(m_server->requests().empty()) << "nothing asked while the client finishes";
    ASSERT_TRUE(WaitFor([&] { return ListArrived(); }));
    EXPECT_FALSE(status->isVisible());
    int exitStatus = 0;
    // The test reaps its own child and checks it ended by its own exit, not by a kill.
    ASSERT_EQ(waitpid(pid, &exitStatus, 0), pid);
    EXPECT_TRUE(WIFEXITED(exitStatus) && WEXITSTATUS(exitStatus) == 0) << "it ended on its own";
    EXPECT_EQ(List()->topLevelItemCount(), 1);
}

TEST_F(UpdaterWindowTest, TheKillQuestionPreselectsNoSoEnterLeavesTheClientFinishingItsOrder) {
    const pid_t client = StartStubbornClient();
    // The client's stop bound passes at once.
    ClientStopOptions fast = DefaultClientStopOptions();
    // A zero bound makes the kill question come as soon as the client has been sent its stop.
    fast.bound = std::chrono::milliseconds(0);
    m_clientStop = fast;
    m_realQuestions = true;
    Open();
    // The boxes run their own event loops: the test acts from a timer inside them.
    int stage = 0;
    bool noPreselected = false;
    int ticksAfterEnter = 0;
    bool aliveAfterEnter = false;
    QTimer watch;
    // A modal box runs its own event loop, so the test can only act from a timer: stage 0 notes
    // the default button and presses Enter, stage 1 waits at least 15 ticks, about 300 ms, for the
    // question to come again.
    QObject::connect(&watch, &QTimer::timeout, [&] {
        QMessageBox* box = BoxShowing(kKillClientQuestion);
        if (stage == 0 && box != nullptr) {
            noPreselected = box->defaultButton() == box->button(QMessageBox::No);
            QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
            QApplication::sendEvent(box, &enter);
            stage = 1;
        } else if (stage == 1 && ++ticksAfterEnter >= 15 && box != nullptr) {
            // Asked again after another bound; the window's end leaves the client alone.
            aliveAfterEnter = waitpid(client, nullptr, WNOHANG) == 0;
            // Terminate is called while the repeated question is open.
            m_window->Terminate();
            stage = 2;
        }
    });
    watch.start(20);
    ASSERT_TRUE(WaitFor([&] { return stage == 2; }));
    watch.stop();
    EXPECT_TRUE(noPreselected) << "No is what Enter presses";
    EXPECT_TRUE(aliveAfterEnter) << "Enter did not kill it";
    EXPECT_TRUE(WaitFor([&] { return !AnyBoxShowing(); }, 2000));
    EXPECT_TRUE(WaitFor([&] { return !m_window->WorkersRunning(); }));
    // The client still runs after the window's end; the test kills and reaps it itself.
    EXPECT_EQ(waitpid(client, nullptr, WNOHANG), 0);
    kill(client, SIGKILL);
    waitpid(client, nullptr, 0);
}

// Each case brings the window to a different wait, and the timer calls Terminate at that moment;
// every box must close and the window hide within 2 s, the workers end within 3 s, and neither the
// client is started nor leave called.
TEST_F(UpdaterWindowTest, TerminateClosesEveryKindOfBoxAndEveryWaitOnItReturns) {
    enum class Kind { kMessage, kQuestion, kConsent, kTimed, kDownload };
    struct Case {
        const char* name;
        Kind kind;
    };
    const Case cases[] = {
        {"a message box", Kind::kMessage},
        {"the question to start the client", Kind::kQuestion},
        {"the self-update's question", Kind::kConsent},
        {"a message that closes by itself", Kind::kTimed},
        {"a download under way", Kind::kDownload},
    };
    // Message boxes are real QMessageBoxes here, shown by the UI thread as in the program.
    platform::SetUiPoster([](std::function<void()> work) {
        // Work is queued on the application object so it runs in the UI thread's event loop, and
        // each message is a real modal box parented to the active window; that box's exec is the
        // wait Terminate must break.
        QMetaObject::invokeMethod(qApp, std::move(work), Qt::QueuedConnection);
    });
    platform::SetMessageBoxShower([](const platform::MessageBoxCall& call) {
        QMessageBox box(QMessageBox::NoIcon, QString::fromStdString(call.title),
                        QString::fromStdString(call.text), QMessageBox::Ok, QApplication::activeWindow());
        box.exec();
        // The answer is Ok whatever happened to the box.
        return platform::MessageAnswer::Ok;
    });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fakes::FakeUpdateServer server;
        server.SetKey(kKey);
        // Each case has its own server, and the list address in the settings is pointed at it.
        platform::MutableSettings().update_list_url = server.list_url();
        m_folder.Write("prog/a.txt", "old a");
        m_folder.Write("prog/UpDate", "old updater");
        if (c.kind == Kind::kDownload) {
            server.AddFile("a.txt", std::string(100000, 'a'), fakes::FakeUpdateServer::DownloadFault::kSlow);
            // The download stalls and the idle time-out is raised to 600 s, so only Terminate can
            // end it; 1155 sets it back to 5000 ms for the next case.
            MutableTuning().download_idle_timeout_ms = 600000;
        } else {
            server.AddFile("a.txt", "new a");
        }
        // A list answer that is not JSON brings the kMessageCode401 box.
        if (c.kind == Kind::kMessage) server.SetRawListAnswer("<html>no list</html>");
        if (c.kind == Kind::kConsent || c.kind == Kind::kTimed)
            server.SetSelfUpdate("UpDate", "newer updater");
        if (c.kind == Kind::kTimed) {
            // Its download fails its check: "文件下载有误，更新自身被取消！" closes by itself in 5 s.
            const std::string list = server.list_url();
            // The list names UpDate itself at the server's /self/UpDate address, cut from list_url
            // at "/api/", with the MD5 of "other", so its download fails its check.
            server.SetRawListAnswer(R"({"state":1,"list":[{"pathName":"UpDate","url":")" +
                                    list.substr(0, list.find("/api/")) + R"(/self/UpDate","md5":")" +
                                    Md5Hex("other") + R"("}]})");
        }
        m_realQuestions = c.kind != Kind::kTimed;  // the timed message follows a yes
        m_asked.clear();
        UpdaterWindow& window = Open(c.kind == Kind::kConsent || c.kind == Kind::kTimed);
        // The substring of the box to wait for; empty means the download case, ready once the
        // button shows progress above 0.
        const std::string showing = c.kind == Kind::kMessage    ? kMessageCode401
                                    : c.kind == Kind::kQuestion ? "更新完成，是否启动主程序？"
                                    : c.kind == Kind::kConsent  ? "更新程序自身有新版本"
                                    : c.kind == Kind::kTimed    ? "文件下载有误"
                                                                : "";
        bool terminated = false;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            const bool ready = showing.empty() ? UpdateButton()->text() == "更新中..." &&
                                                     Find<QProgressBar>("进度_显示副")->value() > 0
                                               : BoxShowing(showing) != nullptr;
            if (!terminated && ready) {
                terminated = true;
                window.Terminate();
            }
        });
        watch.start(20);
        // These two waits only begin once the update is started; the click returns after the
        // timer's Terminate has ended them.
        if (c.kind == Kind::kQuestion || c.kind == Kind::kDownload) {
            ASSERT_TRUE(WaitFor([&] { return UpdateButton()->isEnabled(); }));
            UpdateButton()->click();  // returns once its waits and its question have
        }
        ASSERT_TRUE(WaitFor([&] { return terminated; }));
        EXPECT_TRUE(WaitFor([&] { return !AnyBoxShowing() && !window.isVisible(); }, 2000));
        EXPECT_TRUE(WaitFor([&] { return !window.WorkersRunning(); }, 3000));
        watch.stop();
        EXPECT_FALSE(m_quit) << "the client is not started";
        EXPECT_FALSE(m_left);
        if (c.kind == Kind::kDownload) {
            EXPECT_EQ(m_folder.Read("prog/a.txt"), "old a");
        }
        // Each case destroys its window and clears the recorded boxes before the next starts.
        m_window.reset();
        MutableTuning().download_idle_timeout_ms = 5000;
        platform::ClearRecordedMessageBoxes();
    }
    // The real box shower and UI poster are removed again for the tests that follow.
    platform::SetMessageBoxShower(nullptr);
    platform::SetUiPoster(nullptr);
}

TEST_F(UpdaterWindowTest, ClosingTheWindowDuringAStalledDownloadEndsTheUpdateAtOnce) {
    m_folder.Write("prog/a.txt", "old a");
    m_folder.Write("prog/b.txt", "old b");
    m_server->AddFile("a.txt", "new a");
    // b.txt downloads slowly, so the update stalls on it.
    m_server->AddFile("b.txt", std::string(100000, 'b'), fakes::FakeUpdateServer::DownloadFault::kSlow);
    MutableTuning().download_idle_timeout_ms = 600000;  // only the close can end it
    UpdaterWindow& window = Open();
    ASSERT_TRUE(WaitFor([&] { return ListArrived(); }));
    // The close is queued for 500 ms, while click() below is still running the update.
    QTimer::singleShot(500, &window, [&] { window.close(); });
    QElapsedTimer timer;
    timer.start();
    UpdateButton()->click();
    // Only the close can have ended the stall: the time-out was raised to 600 s.
    EXPECT_LT(timer.elapsed(), 60000) << "the stall was cut, not waited out";
    EXPECT_TRUE(Boxes().empty()) << "no message on the way out";
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(m_folder.Read("prog/a.txt"), "old a");
    // a.txt, already downloaded in full, is not installed either.
    EXPECT_EQ(m_folder.Read("prog/b.txt"), "old b");
    m_window.reset();
    EXPECT_FALSE(fs::exists(m_context.program_folder + "/.vantorel-update"));
}

}  // namespace
}  // namespace updater
