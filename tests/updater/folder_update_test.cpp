// Downloading, checking and installing the listed files against the fake update server.
#include "updater/folder_update.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "tests/updater/recording_view.h"
#include "tests/updater/update_fixture.h"
#include "updater/file_md5.h"
#include "updater/updater_tuning.h"

namespace updater {
namespace {

namespace fs = std::filesystem;
using DownloadFault = fakes::FakeUpdateServer::DownloadFault;
using testing::RecordingView;

// The program folder but the updater's temporaries.
std::map<std::string, std::string> Snapshot(const std::string& folder) {
    return testing::Snapshot(folder, kStagingFolderName);
}

class FolderUpdateTest : public testing::UpdateServerFixture {
protected:
    void SetUp() override {
        UpdateServerFixture::SetUp();
        m_context.download_folder = OpenStaging(m_context.program_folder);
    }
    void TearDown() override {
        MutableTuning().install_step = {};
        UpdateServerFixture::TearDown();
    }
    std::vector<UpdateListRow> List(RecordingView& view) { return RequestUpdateList(m_context, view); }
    mode_t Mode(const std::string& relative) {
        struct stat info {};
        stat((m_context.program_folder + "/" + relative).c_str(), &info);
        return info.st_mode & 07777;
    }
};

TEST_F(FolderUpdateTest, ListedFilesAreDownloadedCheckedAndInstalledByRename) {
    const std::string client(300000, 'c');
    m_folder.Write("prog/VantorelClient", "old client");
    chmod((m_context.program_folder + "/VantorelClient").c_str(), 0750);
    m_folder.Write("prog/data.db", "the user's tasks");
    m_server->AddFile("VantorelClient", client);
    m_server->AddFile("plugins/新/x.so",
                      "\x7F"
                      "ELF plug-in");

    RecordingView view;
    const std::vector<UpdateListRow> rows = List(view);
    ASSERT_EQ(rows.size(), 2u);
    DownloadTasks downloads;
    EXPECT_EQ(RunFolderUpdate(m_context, view, rows, downloads), FolderUpdateResult::kInstalled);

    EXPECT_EQ(view.captions(), (std::vector<std::string>{"更新中...", "更新完毕"}));
    EXPECT_EQ(view.icons(),
              (std::vector<std::pair<int, RowIcon>>{{0, RowIcon::kInstalled}, {1, RowIcon::kInstalled}}));
    EXPECT_TRUE(view.messages().empty());
    ASSERT_FALSE(view.progress().empty());
    EXPECT_EQ(view.progress().back(), 100);
    EXPECT_EQ(m_folder.Read("prog/VantorelClient"), client);
    EXPECT_EQ(Mode("VantorelClient"), 0750u) << "a replaced file keeps its mode";
    EXPECT_EQ(m_folder.Read("prog/plugins/新/x.so"),
              "\x7F"
              "ELF plug-in");
    EXPECT_EQ(Mode("plugins/新/x.so"), 0755u);
    EXPECT_EQ(m_folder.Read("prog/data.db"), "the user's tasks");
    EXPECT_EQ(downloads.Count(), 2);
    EXPECT_EQ(Snapshot(m_context.program_folder).size(), 5u) << "no temporary beside the files";
    EXPECT_TRUE(fs::is_empty(m_context.download_folder)) << "every download went into place";
    // One connection carried both downloads.
    std::set<int> ports;
    for (const fakes::RecordedRequest& r : m_server->requests()) {
        if (r.path.starts_with("/files/")) ports.insert(r.client_port);
    }
    EXPECT_EQ(ports.size(), 1u);

    // The Yes of the closing question starts the client from the program folder.
    m_folder.Write("prog/VantorelClient", "#!/bin/sh\necho started > \"$(dirname \"$0\")/started\"\n");
    chmod((m_context.program_folder + "/VantorelClient").c_str(), 0755);
    EXPECT_TRUE(OfferClientStart(m_context, view));
    EXPECT_EQ(view.questions(), std::vector<std::string>{"更新完成，是否启动主程序？"});
    // The shell creates the file before it writes to it: wait for the line, not the file.
    for (int i = 0; i < 1500 && m_folder.Read("prog/started") != "started\n"; ++i) usleep(10000);
    EXPECT_EQ(m_folder.Read("prog/started"), "started\n");
}

TEST_F(FolderUpdateTest, AnyBadDownloadInstallsNothingAndSaysSo) {
    ShortLimits();
    struct Case {
        DownloadFault fault;
        bool wrong_md5;
    };
    const Case cases[] = {
        {DownloadFault::kNone, true},       {DownloadFault::kWrongContent, false},
        {DownloadFault::kTruncated, false}, {DownloadFault::kNoLength, false},
        {DownloadFault::kChunked, false},   {DownloadFault::kHtml500, false},
        {DownloadFault::kNoAnswer, false},  {DownloadFault::kSlow, false},
        {DownloadFault::kRedirect, false},
    };
    for (const Case& c : cases) {
        fakes::FakeUpdateServer server;
        platform::MutableSettings().update_list_url = server.list_url();
        m_folder.Write("prog/a.txt", "old a");
        m_folder.Write("prog/b.txt", "old b");
        server.AddFile("a.txt", "new a");
        server.AddFile("b.txt", "new b", c.fault);
        if (c.wrong_md5) server.SetListedMd5("b.txt", Md5Hex("something else"));
        RecordingView view;
        const std::vector<UpdateListRow> rows = List(view);
        ASSERT_EQ(rows.size(), 2u);
        DownloadTasks downloads;
        EXPECT_EQ(RunFolderUpdate(m_context, view, rows, downloads), FolderUpdateResult::kDownloadFailed);
        EXPECT_EQ(view.messages(),
                  std::vector<std::string>{"下载的文件有误，可能未下载完整，可尝试重新更新！"});
        EXPECT_EQ(view.captions().back(), "更新失败");
        EXPECT_TRUE(view.icons().empty());
        EXPECT_EQ(m_folder.Read("prog/a.txt"), "old a")
            << "nothing is installed before every file has passed";
        EXPECT_EQ(m_folder.Read("prog/b.txt"), "old b");
        server.Release();
    }
}

TEST_F(FolderUpdateTest, AnUpperCaseMd5NeverMatches) {
    m_server->AddFile("a.txt", "new a");
    std::string upper = Md5Hex("new a", true);
    m_server->SetListedMd5("a.txt", upper);
    RecordingView view;
    DownloadTasks downloads;
    EXPECT_EQ(RunFolderUpdate(m_context, view, List(view), downloads), FolderUpdateResult::kDownloadFailed);
}

TEST_F(FolderUpdateTest, ADownloadTricklingBelowTheFloorForAMinuteFails) {
    // Each look at the clock is 5 s on: a minute passes within a dozen bytes.
    auto now = std::make_shared<std::atomic<int64_t>>(0);
    MutableTuning().clock = [now] {
        return std::chrono::steady_clock::time_point(std::chrono::seconds(now->fetch_add(5)));
    };
    m_folder.Write("prog/a.txt", "old a");
    m_server->AddFile("a.txt", std::string(4000, 'a'), DownloadFault::kTrickle);
    RecordingView view;
    DownloadTasks downloads;
    EXPECT_EQ(RunFolderUpdate(m_context, view, List(view), downloads), FolderUpdateResult::kDownloadFailed);
    MutableTuning().clock = [] { return std::chrono::steady_clock::now(); };
    EXPECT_EQ(view.messages(), std::vector<std::string>{"下载的文件有误，可能未下载完整，可尝试重新更新！"});
    EXPECT_EQ(m_folder.Read("prog/a.txt"), "old a");
    EXPECT_LT(m_server->side_bytes_streamed(), 1000u) << "given up long before the end";
}

TEST_F(FolderUpdateTest, WhenAnyTargetCannotBeReplacedNothingChangesAndTheMessageNamesIt) {
    enum class Kind { kFolderAtTarget, kFileOnTheWay, kRenameFails };
    const std::vector<std::string> paths = {"x/a.txt", "y/b.txt", "z/c.txt"};
    for (Kind kind : {Kind::kFolderAtTarget, Kind::kFileOnTheWay, Kind::kRenameFails}) {
        for (size_t position = 0; position < paths.size(); ++position) {
            fakes::FakeUpdateServer server;
            platform::MutableSettings().update_list_url = server.list_url();
            fs::remove_all(m_context.program_folder);
            fs::create_directories(m_context.program_folder);
            m_context.download_folder = OpenStaging(m_context.program_folder);
            for (size_t k = 0; k < paths.size(); ++k) {
                m_folder.Write("prog/" + paths[k], "old " + std::to_string(k));
                server.AddFile(paths[k], "new " + std::to_string(k));
            }
            const std::string where = m_context.program_folder + "/" + paths[position];
            if (kind == Kind::kFolderAtTarget) {
                fs::remove(where);
                m_folder.Write("prog/" + paths[position] + "/inside", "a folder where a file must go");
            } else if (kind == Kind::kFileOnTheWay) {
                fs::remove_all(fs::path(where).parent_path());
                m_folder.Write(fs::relative(fs::path(where).parent_path(), m_folder.path()),
                               "a file, not a folder");
            }
            MutableTuning().install_step = [&](InstallStep step, size_t index) {
                return !(kind == Kind::kRenameFails && step == InstallStep::kRename && index == position);
            };
            RecordingView view;
            const std::vector<UpdateListRow> rows = List(view);
            ASSERT_EQ(rows.size(), 3u);
            const std::map<std::string, std::string> before = Snapshot(m_context.program_folder);
            DownloadTasks downloads;
            EXPECT_EQ(RunFolderUpdate(m_context, view, rows, downloads), FolderUpdateResult::kInstallFailed);
            EXPECT_EQ(Snapshot(m_context.program_folder), before)
                << static_cast<int>(kind) << " at " << position;
            EXPECT_EQ(view.messages(), std::vector<std::string>{kInstallFailedMessage + paths[position]});
            EXPECT_EQ(
                view.icons(),
                (std::vector<std::pair<int, RowIcon>>{{static_cast<int>(position), RowIcon::kNotInstalled}}));
            EXPECT_EQ(view.captions().back(), "更新失败");
            MutableTuning().install_step = {};
        }
    }
}

TEST_F(FolderUpdateTest, AnInstallRecordThatCannotBeWrittenIsSaidSoAndNoFileIsBlamed) {
    // The journal before the renames, and its complete mark after them.
    for (InstallStep failing : {InstallStep::kJournal, InstallStep::kComplete}) {
        fakes::FakeUpdateServer server;
        platform::MutableSettings().update_list_url = server.list_url();
        fs::remove_all(m_context.program_folder);
        fs::create_directories(m_context.program_folder);
        m_context.download_folder = OpenStaging(m_context.program_folder);
        m_folder.Write("prog/a.txt", "old a");
        server.AddFile("a.txt", "new a");
        server.AddFile("b.txt", "new b");
        MutableTuning().install_step = [&](InstallStep step, size_t) { return step != failing; };
        RecordingView view;
        const std::vector<UpdateListRow> rows = List(view);
        const std::map<std::string, std::string> before = Snapshot(m_context.program_folder);
        DownloadTasks downloads;
        EXPECT_EQ(RunFolderUpdate(m_context, view, rows, downloads), FolderUpdateResult::kInstallFailed);
        EXPECT_EQ(Snapshot(m_context.program_folder), before);
        EXPECT_EQ(view.messages(), std::vector<std::string>{kInstallRecordFailedMessage +
                                                            StagingFolder(m_context.program_folder)})
            << static_cast<int>(failing);
        EXPECT_TRUE(view.icons().empty()) << "no row failed";
        EXPECT_EQ(view.captions().back(), "更新失败");
        MutableTuning().install_step = {};
    }
}

TEST_F(FolderUpdateTest, AnOldFileThatCannotBePutBackIsNamedWithWhereItLiesAndTheNextUpdateWaitsForIt) {
    m_folder.Write("prog/a.txt", "old a");
    m_folder.Write("prog/b.txt", "old b");
    m_server->AddFile("a.txt", "new a");
    m_server->AddFile("b.txt", "new b");
    MutableTuning().install_step = [](InstallStep step, size_t index) {
        return !(step == InstallStep::kRename && index == 1) &&
               !(step == InstallStep::kPutBack && index == 0);
    };
    RecordingView view;
    const std::vector<UpdateListRow> rows = List(view);
    DownloadTasks downloads;
    EXPECT_EQ(RunFolderUpdate(m_context, view, rows, downloads), FolderUpdateResult::kInstallFailed);
    const std::string kept = StagingFolder(m_context.program_folder) + "/old-0";
    EXPECT_EQ(m_folder.Read("prog/a.txt"), "new a");
    EXPECT_EQ(testing::TempFolder::ReadFile(kept), "old a");
    ASSERT_EQ(view.messages().size(), 1u);
    EXPECT_EQ(view.messages()[0], std::string(kNotPutBackMessage) + "\n" + m_context.program_folder +
                                      "/a.txt" + kOldFileKeptText + kept);
    EXPECT_EQ(view.messages()[0].find("所有文件保持原样"), std::string::npos) << "that would not be true";

    // Until a start has put it back, nothing is installed, nor downloaded first.
    MutableTuning().install_step = {};
    RecordingView again;
    DownloadTasks more;
    const size_t downloaded = m_server->download_count();
    EXPECT_EQ(RunFolderUpdate(m_context, again, rows, more), FolderUpdateResult::kRefused);
    EXPECT_EQ(again.messages(),
              std::vector<std::string>{std::string(kPendingPutBackMessage) + "\n" + m_context.program_folder +
                                       "/a.txt" + kOldFileKeptText + kept});
    EXPECT_EQ(again.captions().back(), "更新失败");
    EXPECT_EQ(m_server->download_count(), downloaded);
    EXPECT_EQ(m_folder.Read("prog/b.txt"), "old b");
    m_context.download_folder = OpenStaging(m_context.program_folder);
    EXPECT_EQ(m_folder.Read("prog/a.txt"), "old a") << "the start put it back";
}

TEST_F(FolderUpdateTest, AnEmptyListEndsAtOnceAndAFailedClientStartIsReported) {
    RecordingView view;
    DownloadTasks downloads;
    EXPECT_EQ(RunFolderUpdate(m_context, view, {}, downloads), FolderUpdateResult::kInstalled);
    EXPECT_EQ(view.captions(), (std::vector<std::string>{"更新中...", "更新完毕"}));
    m_context.main_program_name = "missing-client";
    EXPECT_TRUE(OfferClientStart(m_context, view));
    EXPECT_EQ(view.messages(),
              std::vector<std::string>{"主程序启动失败：" + m_context.program_folder + "/missing-client"});
    RecordingView no;
    no.Answer(false, true);
    EXPECT_FALSE(OfferClientStart(m_context, no));
    EXPECT_TRUE(no.messages().empty());
}

TEST(DownloadHeadersTest, DefaultsAreAddedOnlyWhenMissing) {
    EXPECT_EQ(AddDefaultDownloadHeaders("Referer=/"),
              "Referer=/\r\nAccept:*/*\r\nContent-Type:application/x-www-form-urlencoded\r\n"
              "User-Agent:Mozilla/5.0 (Windows NT 6.1; WOW64; rv:23.0) Gecko/20100101 Firefox/23.0\r\n");
    EXPECT_EQ(AddDefaultDownloadHeaders("Accept:a\r\nContent-Type:b\r\nUser-Agent:c\r\n"),
              "Accept:a\r\nContent-Type:b\r\nUser-Agent:c\r\n");
}

}  // namespace
}  // namespace updater
