// The updater replacing itself, with stand-in updater files (shell scripts that answer the
// version argument the way UpDate does), and the release notes.
#include "updater/self_update.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>

#include "client/shell/update_launcher.h"
#include "platform/managed_thread.h"
#include "tests/updater/recording_view.h"
#include "tests/updater/update_fixture.h"
#include "updater/file_md5.h"
#include "updater/install_transaction.h"
#include "updater/process_control.h"
#include "updater/updater_tuning.h"

namespace updater {
namespace {

namespace fs = std::filesystem;
using testing::RecordingView;

constexpr const char* kOld = "#!/bin/sh\n[ \"$1\" = --version ] && echo 'UpDate 1.0' && exit 0\necho old\n";

class SelfUpdateTest : public testing::UpdateServerFixture {
protected:
    void SetUp() override {
        UpdateServerFixture::SetUp();
        m_folder.Write("prog/UpDate", kOld);
        chmod((m_context.program_folder + "/UpDate").c_str(), 0755);
        m_context.download_folder = OpenStaging(m_context.program_folder);
        // What would be started, as it is at that moment; whether it says its window came up.
        m_hooks.handOver = [this](const std::string& program, const std::vector<std::string>& args) {
            m_restarts.push_back({program, args});
            struct stat info {};
            stat(program.c_str(), &info);
            m_executed = {testing::TempFolder::ReadFile(program), info.st_mode & 07777};
            m_previousAtStart = fs::exists(PreviousUpdaterPath(m_context.program_folder));
            return m_comesUp;
        };
        m_hooks.leave = [this] { ++m_left; };
        m_hooks.windowTitle = "UpDate-Vantorel-Rangefold-Omniflex";
    }
    void Run(RecordingView& view) {
        DownloadTasks downloads;
        RunSelfUpdate(m_context, view, downloads, m_gate, m_hooks);
    }
    // A newer updater that notes each start (its arguments) in the test's folder.
    std::string Newer() const {
        return "#!/bin/sh\necho \"$@\" >> '" + m_folder.path() + "/new-runs'\necho 'UpDate 9.9'\n";
    }
    std::string Own() const { return m_folder.Read("prog/UpDate"); }

    InstallGate m_gate;
    SelfUpdateHooks m_hooks;
    bool m_comesUp = true;
    bool m_previousAtStart = false;
    int m_left = 0;
    std::vector<std::pair<std::string, std::vector<std::string>>> m_restarts;
    std::pair<std::string, mode_t> m_executed;
};

TEST_F(SelfUpdateTest, ANewerUpdaterIsStartedOnceThenReplacesTheOwnFileAndRestartsWithTheKey) {
    m_server->SetSelfUpdate("UpDate", Newer());
    RecordingView view;
    Run(view);
    EXPECT_EQ(m_folder.Read("new-runs"), "--version\n") << "started once, from the download folder";
    ASSERT_EQ(m_restarts.size(), 1u);
    EXPECT_EQ(m_restarts[0].first, m_context.program_folder + "/UpDate");
    EXPECT_EQ(m_restarts[0].second, std::vector<std::string>{kKey});
    EXPECT_EQ(m_executed, std::make_pair(Newer(), mode_t{0755})) << "the new file in place when started";
    EXPECT_TRUE(m_previousAtStart) << "the old one kept until the new one has come up";
    EXPECT_EQ(m_left, 1) << "and this one ends once it has";
    EXPECT_EQ(view.events().at(0), "shrunk");
    EXPECT_EQ(view.questions(), (std::vector<std::string>{"更新程序自身有新版本，点击确定后开始更新！",
                                                          "更新完毕，点击确定后替换更新程序文件并重启！"}));

    // The query carried the own file alone, with the empty key.
    const fakes::RecordedRequest query = m_server->requests().at(0);
    EXPECT_EQ(query.body, R"(key=&list=[{"pathName": "%5CUpDate","md5": ")" + Md5Hex(kOld) + R"("}])");
}

TEST_F(SelfUpdateTest, OnlyANewerFileUnderTheUpdatersOwnNameCounts) {
    const std::string listed =
        R"(","url":"https://127.0.0.1:1/u","md5":"0123456789abcdef0123456789abcdef"}]})";
    const std::string answers[] = {
        R"({"state":0,"msg":"无须更新"})",
        R"({"state":1,"list":[{"pathName":"UpDate","url":"https://x/u","md5":")" + Md5Hex(kOld) + R"("}]})",
        R"({"state":1,"list":[{"pathName":"VantorelClient)" + listed,
        R"({"state":1,"list":[{"pathName":"../UpDate)" + listed,
        R"({"state":1,"list":[{"pathName":"sub/UpDate)" + listed,
        R"({"state":1,"list":[{"pathName":"update)" + listed,
        R"({"state":1,"list":[]})",
    };
    for (const std::string& answer : answers) {
        m_server->SetRawListAnswer(answer);
        RecordingView view;
        Run(view);
        EXPECT_TRUE(m_restarts.empty()) << answer;
        EXPECT_TRUE(view.questions().empty()) << answer;
        EXPECT_TRUE(view.messages().empty()) << answer;
        EXPECT_TRUE(view.events().empty()) << answer;
    }
    // The own name where user data would be is refused too.
    m_context.own_file_name = "DATA.DB";
    m_folder.Write("prog/DATA.DB", kOld);
    m_server->SetRawListAnswer(R"({"state":1,"list":[{"pathName":"DATA.DB)" + listed);
    RecordingView view;
    Run(view);
    EXPECT_TRUE(view.questions().empty());
}

TEST_F(SelfUpdateTest, AWrongOrNonRunningNewFileOrANoLeavesTheOldUpdaterWorkingAndTheWindowWhole) {
    struct Case {
        std::string served;
        std::string listedMd5;  // "" = the served file's
        bool consent;
        std::vector<std::string> messages;
    };
    const Case cases[] = {
        {Newer(), Md5Hex("something else"), true, {"文件下载有误，更新自身被取消！"}},
        {"MZ\x90 not a program at all", "", true, {"新版本的更新程序无法运行，更新自身被取消！"}},
        {"#!/bin/sh\nexit 3\n", "", true, {"新版本的更新程序无法运行，更新自身被取消！"}},
        {"#!/bin/sh\necho 'something else'\n", "", true, {"新版本的更新程序无法运行，更新自身被取消！"}},
        {Newer(), "", false, {}},
    };
    for (const Case& c : cases) {
        fakes::FakeUpdateServer server;
        platform::MutableSettings().update_list_url = server.list_url();
        server.SetSelfUpdate("UpDate", c.served);
        if (!c.listedMd5.empty()) {
            const std::string list = server.list_url();
            server.SetRawListAnswer(R"({"state":1,"list":[{"pathName":"UpDate","url":")" +
                                    list.substr(0, list.find("/api/")) + R"(/self/UpDate","md5":")" +
                                    c.listedMd5 + R"("}]})");
        }
        RecordingView view;
        view.Answer(true, c.consent);
        Run(view);
        EXPECT_EQ(view.messages(), c.messages) << c.served;
        EXPECT_EQ(view.events(), (std::vector<std::string>{"shrunk", "restored"})) << c.served;
        EXPECT_TRUE(m_restarts.empty());
        EXPECT_EQ(Own(), kOld) << c.served;
        EXPECT_TRUE(UpdaterStarts(m_context.program_folder + "/UpDate")) << "the old updater still runs";
    }
}

TEST_F(SelfUpdateTest, WhenTheNewUpdaterDoesNotComeUpTheOldOneGoesBack) {
    m_server->SetSelfUpdate("UpDate", Newer());
    m_comesUp = false;
    RecordingView view;
    Run(view);
    ASSERT_EQ(m_restarts.size(), 1u);
    EXPECT_EQ(m_left, 0);
    EXPECT_EQ(Own(), kOld);
    EXPECT_FALSE(fs::exists(PreviousUpdaterPath(m_context.program_folder)));
    EXPECT_TRUE(fs::is_directory(m_context.download_folder)) << "the folder update can still download";
    EXPECT_EQ(view.messages(),
              std::vector<std::string>{"替换自身失败，原因：新的更新程序无法启动，已恢复原来的更新程序！"});
    EXPECT_EQ(view.events(), (std::vector<std::string>{"shrunk", "restored"}));
}

TEST_F(SelfUpdateTest, ANewUpdaterThatPassesTheVersionCheckButFailsItsRealRunIsUndone) {
    // It answers --version, so it is installed; its real run ends at once with an error.
    const std::string failing = "#!/bin/sh\n[ \"$1\" = --version ] && echo 'UpDate 9.9' && exit 0\nexit 1\n";
    m_server->SetSelfUpdate("UpDate", failing);
    m_hooks.handOver = {};  // the real start of the new updater
    RecordingView view;
    Run(view);
    EXPECT_EQ(m_left, 0) << "this updater stays";
    EXPECT_EQ(Own(), kOld) << "the old updater is back in its place";
    EXPECT_FALSE(fs::exists(PreviousUpdaterPath(m_context.program_folder)));
    EXPECT_EQ(view.messages(), std::vector<std::string>{kOldUpdaterBackMessage});
}

TEST_F(SelfUpdateTest, TheNewUpdaterMustSayItsWindowIsUpBeforeItCounts) {
    MutableTuning().handover_limit_ms = 1500;
    const std::string folder = m_folder.path();
    // Each stand-in notes its arguments, the marker and whether it holds the lock descriptor, and
    // its process id.
    const std::string note = "echo \"$#|$1|$" + std::string(kRestartedMarker) + "|$( [ -e /proc/self/fd/$" +
                             kHandedLockVariable + " ] && echo lock )\" > '" + folder +
                             "/seen'\necho $$ > '" + folder + "/pid'\n";
    const std::string channel = std::string("$") + kStartedChannelVariable;
    struct Case {
        std::string script;
        bool started;
    };
    const Case cases[] = {
        // Says so, then waits for the old updater to go (the channel's end).
        {note + "printf R >&" + channel + "\nread x <&" + channel + "\ntouch '" + folder + "/old-gone'\n",
         true},
        {note + "exit 1\n", false},                                     // ends with an error
        {note + "exit 0\n", false},                                     // ends without a word
        {note + "exec sleep 60\n", false},                              // never comes up: ended at the limit
        {note + "printf X >&" + channel + "\nexec sleep 60\n", false},  // a wrong word
    };
    const int lock = AcquireSingleInstance(m_context.program_folder);
    ASSERT_GE(lock, 0);
    for (const Case& c : cases) {
        fs::remove(folder + "/seen");
        fs::remove(folder + "/old-gone");
        // bash: the descriptors may have two digits.
        const std::string program = m_folder.Write("new-updater", "#!/bin/bash\n" + c.script);
        chmod(program.c_str(), 0755);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(StartNewUpdater(program, {kKey}, lock, GetTuning().handover_limit_ms), c.started)
            << c.script;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
        EXPECT_EQ(m_folder.Read("seen"), "1|" + std::string(kKey) + "|1|lock\n");
        const pid_t pid = std::stoi(m_folder.Read("pid"));
        if (c.started) {
            // Once this side has closed the channel the new one sees the old one gone.
            for (int i = 0; i < 2000 && !fs::exists(folder + "/old-gone"); ++i) usleep(5000);
            EXPECT_TRUE(fs::exists(folder + "/old-gone"));
            waitpid(pid, nullptr, 0);
        } else {
            EXPECT_NE(kill(pid, 0), 0) << "a new updater that did not come up is not left running";
        }
    }
    ReleaseSingleInstance(lock);
}

TEST_F(SelfUpdateTest, NothingIsReplacedWhileFilesAnEarlierInstallCouldNotPutBackAreNotBack) {
    m_server->SetSelfUpdate("UpDate", Newer());
    m_folder.Write("prog/a.txt", "old a");
    m_folder.Write("src/a", "new a");
    MutableTuning().install_step = [](InstallStep step, size_t) {
        return step != InstallStep::kComplete && step != InstallStep::kPutBack;
    };
    ASSERT_TRUE(InstallAll(m_context.program_folder,
                           {{m_folder.path() + "/src/a", m_context.program_folder + "/a.txt"}}));
    MutableTuning().install_step = {};
    ASSERT_FALSE(PendingPutBacks(m_context.program_folder).empty());
    RecordingView view;
    Run(view);
    EXPECT_TRUE(m_restarts.empty());
    EXPECT_EQ(Own(), kOld);
    EXPECT_EQ(m_server->download_count(), 0u);
    EXPECT_TRUE(view.questions().empty()) << "not even asked";
}

TEST_F(SelfUpdateTest, ItWaitsForAFolderUpdateAndItsQuestionAndThenKeepsOneOut) {
    m_server->SetSelfUpdate("UpDate", Newer());
    // The folder update asks whether to start the client: the self-update waits for the answer.
    class GateWatchingView : public RecordingView {
    public:
        explicit GateWatchingView(InstallGate& gate) : m_gate(gate) {}
        bool AskConsent(const std::string& text) override {
            m_folderCouldStart = m_gate.TryBeginFolderUpdate() || m_folderCouldStart;
            return RecordingView::AskConsent(text);
        }
        InstallGate& m_gate;
        std::atomic<bool> m_folderCouldStart{false};
    } view(m_gate);
    ASSERT_TRUE(m_gate.TryBeginFolderUpdate());
    platform::ManagedThread self;
    self.Start("self-update", [&] { Run(view); });
    for (int i = 0; i < 1000 && m_server->requests().empty(); ++i) usleep(5000);
    usleep(300000);
    EXPECT_TRUE(view.events().empty()) << "nothing while the folder update runs";
    EXPECT_TRUE(view.questions().empty());
    m_gate.EndFolderUpdate();
    for (int i = 0; i < 2000 && self.Running(); ++i) usleep(5000);
    EXPECT_EQ(m_restarts.size(), 1u);
    EXPECT_FALSE(view.m_folderCouldStart) << "a folder update does not start during a self-update";
    EXPECT_TRUE(m_gate.TryBeginFolderUpdate()) << "and may once it has ended";
}

TEST_F(SelfUpdateTest, TheOldUpdaterStaysUntilARunHasEndedNormallyAfterItsWindow) {
    const std::string previous = PreviousUpdaterPath(m_context.program_folder);
    struct Case {
        const char* name;
        bool channel;  // started by an old updater through a self-update
        bool windowUp;
        bool oldGone;      // the old updater has ended (the channel's end)
        bool keptThisRun;  // this run's own self-update kept another old updater there
        bool normally;     // not ended by a signal
        bool dropped;
        bool recorded;  // the record that the new one finished a run stays beside the old one
    };
    const Case cases[] = {
        {"handed over to, ends normally", true, true, true, false, true, true, false},
        {"a plain start, ends normally", false, true, true, false, true, true, false},
        {"ended by a signal", true, true, true, false, false, false, false},
        {"ends before its window", true, false, true, false, true, false, false},
        {"the old updater has not left", true, true, false, false, true, false, true},
        {"its own self-update kept another", false, true, true, true, true, false, false},
    };
    const std::string record = PreviousUpdaterRecordPath(m_context.program_folder);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(record);
        m_folder.Write("prog/.vantorel-update/updater-previous", "old updater");
        int ends[2] = {-1, -1};
        if (c.channel) {
            ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
        }
        {
            PreviousUpdaterKeeper keeper(m_context.program_folder, ends[1], 300);
            if (c.windowUp) {
                keeper.WindowUp();
                if (c.channel) {
                    char word = 0;
                    EXPECT_EQ(read(ends[0], &word, 1), 1);
                    EXPECT_EQ(word, 'R') << "the old updater hears it";
                }
            }
            if (c.channel && c.oldGone) close(ends[0]);
            if (c.keptThisRun) {
                // As the self-update keeps it: a link to the updater's own file.
                fs::remove(previous);
                fs::create_hard_link(m_context.program_folder + "/UpDate", previous);
            }
            keeper.RunEnded(c.normally);
        }
        EXPECT_EQ(fs::exists(previous), !c.dropped);
        EXPECT_EQ(fs::exists(record), c.recorded);
        if (c.recorded) {
            struct stat kept {};
            ASSERT_EQ(stat(previous.c_str(), &kept), 0);
            EXPECT_EQ(m_folder.ReadFile(record),
                      std::to_string(kept.st_dev) + " " + std::to_string(kept.st_ino) + " " +
                          std::to_string(kept.st_ctim.tv_sec * 1'000'000'000LL + kept.st_ctim.tv_nsec) + "\n")
                << "it names the old updater it vouches for";
        }
        if (c.channel && !c.oldGone) close(ends[0]);
    }
}

TEST(PreviousUpdaterTest, TheClientLooksForTheOldUpdaterWhereTheSelfUpdateKeepsIt) {
    // The client puts it back when the updater it started does not run (update_launcher.h).
    EXPECT_STREQ(vantorel::kUpdaterStagingFolder, kStagingFolderName);
    EXPECT_STREQ(vantorel::kPreviousUpdaterName, kPreviousUpdaterName);
    EXPECT_STREQ(vantorel::kUpdaterFinishedRecordName, kUpdaterFinishedRecordName);
    EXPECT_STREQ(vantorel::kUpdaterRestoredNoteName, kUpdaterRestoredNoteName);
    // The updater never ends the client's watch for the client.
    EXPECT_STREQ(vantorel::kUpdaterWatchName, kUpdaterWatchName);
    EXPECT_EQ(PreviousUpdaterPath("/p"),
              std::string("/p/") + vantorel::kUpdaterStagingFolder + "/" + vantorel::kPreviousUpdaterName);
}

TEST_F(SelfUpdateTest, ReleaseNotesAreTheServersMessageOrAFixedText) {
    ShortLimits();
    struct Case {
        std::string answer;
        fakes::FakeUpdateServer::QueryFault fault;
        std::string shown;
    };
    using F = fakes::FakeUpdateServer::QueryFault;
    const Case cases[] = {
        {R"({"state":1,"msg":"修复了\r\n两个问题"})", F::kNone, "修复了\r\n两个问题"},
        {R"({"state":0,"msg":"whatever"})", F::kNone, "无新版本更新内容"},
        {R"({"state":1})", F::kNone, ""},
        {"<html>not json</html>", F::kNone, ""},
        {"", F::kNone, "获取新版本内容超时"},
        {R"({"state":1,"msg":"x"})", F::kSlow, "获取新版本内容超时"},
        {R"({"state":1,"msg":"x"})", F::kNoAnswer, "获取新版本内容超时"},
        {R"({"state":1,"msg":"x"})", F::kHtml500, std::string(kNotesHttpError) + "500"},
        {R"({"state":1,"msg":")" + std::string(5 * 1024 * 1024, 'x') + R"("})", F::kNone, kNotesTooLong},
    };
    for (const Case& c : cases) {
        fakes::FakeUpdateServer server;
        platform::MutableSettings().update_notes_url = server.notes_url();
        server.SetNotesAnswer(c.answer);
        server.SetQueryFault(fakes::FakeUpdateServer::kNotesPath, c.fault);
        EXPECT_EQ(FetchReleaseNotes(m_context), c.shown) << c.answer.substr(0, 40);
        server.Release();
        if (c.fault == F::kNone) {
            EXPECT_EQ(server.requests().at(0).query, "key=" + std::string(kKey));
            EXPECT_EQ(server.requests().at(0).method, "GET");
        }
    }
}

}  // namespace
}  // namespace updater
