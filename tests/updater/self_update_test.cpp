// The updater replacing itself, with a stand-in updater file, and the release notes.
#include "updater/self_update.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "tests/updater/recording_view.h"
#include "tests/updater/update_fixture.h"
#include "updater/file_md5.h"

namespace updater {
namespace {

namespace fs = std::filesystem;
using testing::RecordingView;

class SelfUpdateTest : public testing::UpdateServerFixture {
protected:
    void SetUp() override {
        UpdateServerFixture::SetUp();
        m_folder.Write("prog/UpDate", "#!/bin/sh\necho old\n");
        chmod((m_context.program_folder + "/UpDate").c_str(), 0755);
        m_hooks.restart = [this](const std::string& program, const std::vector<std::string>& args) {
            m_restarts.push_back({program, args});
        };
        m_hooks.releaseSingleInstance = [this] { ++m_released; };
        m_hooks.windowTitle = "UpDate-Vantorel-Rangefold-Omniflex";
    }
    void Run(RecordingView& view) {
        DownloadTasks downloads;
        RunSelfUpdate(m_context, view, downloads, m_installLock, m_hooks);
    }

    std::mutex m_installLock;
    SelfUpdateHooks m_hooks;
    std::vector<std::pair<std::string, std::vector<std::string>>> m_restarts;
    int m_released = 0;
};

TEST_F(SelfUpdateTest, ANewerUpdaterReplacesTheOwnFileAndRestartsOnceWithTheKey) {
    const std::string newer = "#!/bin/sh\necho new\n";
    m_server->SetSelfUpdate("UpDate", newer);
    RecordingView view;
    Run(view);
    EXPECT_EQ(m_folder.Read("prog/UpDate"), newer);
    struct stat info {};
    stat((m_context.program_folder + "/UpDate").c_str(), &info);
    EXPECT_EQ(info.st_mode & 07777, 0755u);
    ASSERT_EQ(m_restarts.size(), 1u);
    EXPECT_EQ(m_restarts[0].first, m_context.program_folder + "/UpDate");
    EXPECT_EQ(m_restarts[0].second, std::vector<std::string>{kKey});
    EXPECT_EQ(m_released, 1);
    EXPECT_TRUE(view.shrunk());
    EXPECT_EQ(view.questions(), (std::vector<std::string>{"更新程序自身有新版本，点击确定后开始更新！",
                                                          "更新完毕，点击确定后替换更新程序文件并重启！"}));
    EXPECT_EQ(view.enabled(), false);

    // The query carried the own file alone, with the empty key.
    const fakes::RecordedRequest query = m_server->requests().at(0);
    EXPECT_EQ(query.body,
              R"(key=&list=[{"pathName": "%5CUpDate","md5": ")" + Md5Hex("#!/bin/sh\necho old\n") + R"("}])");
}

TEST_F(SelfUpdateTest, NothingHappensWhenTheServerHasTheSameUpdaterOrNone) {
    for (const std::string& content : {std::string("#!/bin/sh\necho old\n"), std::string()}) {
        fakes::FakeUpdateServer server;
        platform::MutableSettings().update_list_url = server.list_url();
        if (!content.empty()) server.SetSelfUpdate("UpDate", content);
        RecordingView view;
        Run(view);
        EXPECT_TRUE(m_restarts.empty());
        EXPECT_TRUE(view.questions().empty());
        EXPECT_TRUE(view.messages().empty()) << "state 0 is silent";
        EXPECT_FALSE(view.shrunk());
    }
    // The server naming the running updater's own digest counts as nothing newer, too.
    m_server->SetRawListAnswer(R"({"state":1,"list":[{"pathName":"UpDate","url":"https://x/u","md5":")" +
                               Md5Hex("#!/bin/sh\necho old\n") + R"("}]})");
    RecordingView view;
    Run(view);
    EXPECT_TRUE(m_restarts.empty());
    EXPECT_TRUE(view.questions().empty());
}

TEST_F(SelfUpdateTest, AWrongDownloadOrADeclinedQuestionLeavesTheUpdaterAsItWas) {
    // A download address that answers nothing: the missing file fails its check.
    m_server->SetRawListAnswer(
        R"({"state":1,"list":[{"pathName":"UpDate","url":"https://127.0.0.1:1/x","md5":"0123456789abcdef0123456789abcdef"}]})");
    RecordingView wrong;
    Run(wrong);
    EXPECT_EQ(wrong.messages(), std::vector<std::string>{"文件下载有误，更新自身被取消！"});
    EXPECT_TRUE(m_restarts.empty());

    fakes::FakeUpdateServer server;
    platform::MutableSettings().update_list_url = server.list_url();
    server.SetSelfUpdate("UpDate", "#!/bin/sh\necho new\n");
    RecordingView declined;
    declined.Answer(true, false);
    Run(declined);
    EXPECT_EQ(declined.questions().size(), 1u);
    EXPECT_TRUE(m_restarts.empty());
    EXPECT_EQ(m_folder.Read("prog/UpDate"), "#!/bin/sh\necho old\n");
}

TEST_F(SelfUpdateTest, TheRestartExecutesTheNewFileWithTheKeyAndTheMarker) {
    const std::string script =
        m_folder.Write("prog/UpDate", "#!/bin/sh\nprintf '%s|%s|%s' \"$#\" \"$1\" \"$" +
                                          std::string(kRestartedMarker) + "\" > \"$(dirname \"$0\")/ran\"\n");
    chmod(script.c_str(), 0755);
    const pid_t child = fork();
    if (child == 0) {
        ExecuteSelf(script, {kKey});
        _exit(99);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(m_folder.Read("prog/ran"), "1|" + std::string(kKey) + "|1");
}

TEST_F(SelfUpdateTest, ReleaseNotesAreTheServersMessageOrAFixedText) {
    ShortLimits();
    struct Case {
        const char* answer;
        fakes::FakeUpdateServer::QueryFault fault;
        const char* shown;
    };
    using F = fakes::FakeUpdateServer::QueryFault;
    const Case cases[] = {
        {R"({"state":1,"msg":"修复了\r\n两个问题"})", F::kNone, "修复了\r\n两个问题"},
        {R"({"state":0,"msg":"whatever"})", F::kNone, "无新版本更新内容"},
        {R"({"state":1})", F::kNone, ""},
        {"<html>not json</html>", F::kNone, ""},
        {"", F::kNone, "获取新版本内容超时"},
        {R"({"state":1,"msg":"x"})", F::kSlow, "获取新版本内容超时"},
        {R"({"state":1,"msg":"x"})", F::kHtml500, "获取新版本内容超时"},
    };
    for (const Case& c : cases) {
        fakes::FakeUpdateServer server;
        platform::MutableSettings().update_notes_url = server.notes_url();
        server.SetNotesAnswer(c.answer);
        server.SetQueryFault(fakes::FakeUpdateServer::kNotesPath, c.fault);
        EXPECT_EQ(FetchReleaseNotes(m_context), c.shown) << c.answer;
        server.Release();
        if (c.fault == F::kNone) {
            EXPECT_EQ(server.requests().at(0).query, "key=" + std::string(kKey));
            EXPECT_EQ(server.requests().at(0).method, "GET");
        }
    }
}

}  // namespace
}  // namespace updater
