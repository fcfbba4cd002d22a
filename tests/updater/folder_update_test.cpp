// Downloading, checking and installing the listed files against the fake update server.
#include "updater/folder_update.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "tests/updater/recording_view.h"
#include "tests/updater/update_fixture.h"
#include "updater/file_md5.h"

namespace updater {
namespace {

namespace fs = std::filesystem;
using DownloadFault = fakes::FakeUpdateServer::DownloadFault;
using testing::RecordingView;

class FolderUpdateTest : public testing::UpdateServerFixture {
protected:
    std::vector<UpdateListRow> List(RecordingView& view) { return RequestUpdateList(m_context, view); }
    mode_t Mode(const std::string& relative) {
        struct stat info {};
        stat((m_context.program_folder + "/" + relative).c_str(), &info);
        return info.st_mode & 07777;
    }
    std::mutex m_installLock;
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
    EXPECT_EQ(RunFolderUpdate(m_context, view, rows, downloads, m_installLock),
              FolderUpdateResult::kInstalled);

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
    for (const auto& entry : fs::recursive_directory_iterator(m_context.program_folder)) {
        EXPECT_EQ(entry.path().filename().string().find(".update-"), std::string::npos)
            << "no temporary file left";
    }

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
        EXPECT_EQ(RunFolderUpdate(m_context, view, rows, downloads, m_installLock),
                  FolderUpdateResult::kDownloadFailed);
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
    EXPECT_EQ(RunFolderUpdate(m_context, view, List(view), downloads, m_installLock),
              FolderUpdateResult::kDownloadFailed);
}

TEST_F(FolderUpdateTest, AFileThatCannotBeReplacedIsMarkedAndTheRestInstalled) {
    fs::create_directories(m_context.program_folder + "/busy.txt/inside");  // a folder where a file should go
    m_server->AddFile("busy.txt", "file");
    m_server->AddFile("ok.txt", "ok");
    RecordingView view;
    DownloadTasks downloads;
    EXPECT_EQ(RunFolderUpdate(m_context, view, List(view), downloads, m_installLock),
              FolderUpdateResult::kInstallFailed);
    EXPECT_EQ(view.icons(),
              (std::vector<std::pair<int, RowIcon>>{{0, RowIcon::kNotInstalled}, {1, RowIcon::kInstalled}}));
    EXPECT_EQ(view.messages(), std::vector<std::string>{"文件被占用，更新替换失败，可尝试重启主程序！"});
    EXPECT_EQ(view.captions().back(), "更新失败");
    EXPECT_EQ(m_folder.Read("prog/ok.txt"), "ok");
}

TEST_F(FolderUpdateTest, AnEmptyListEndsAtOnceAndAFailedClientStartIsReported) {
    RecordingView view;
    DownloadTasks downloads;
    EXPECT_EQ(RunFolderUpdate(m_context, view, {}, downloads, m_installLock), FolderUpdateResult::kInstalled);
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

namespace updater {
namespace {

// A download folder on another file system (a tmpfs /tmp, say) is copied beside the target.
TEST(InstallFileTest, ACopyFromAnotherFileSystemKeepsTheModeAndLeavesNoTemporaryFile) {
    testing::TempFolder target;
    const std::string shm = "/dev/shm/vantorel-install-" + std::to_string(getpid());
    struct stat a {};
    struct stat b {};
    if (stat("/dev/shm", &a) != 0 || stat(target.path().c_str(), &b) != 0 || a.st_dev == b.st_dev) {
        GTEST_SKIP() << "no second file system at hand";
    }
    std::ofstream(shm, std::ios::binary) << "#!/bin/sh\necho new\n";
    target.Write("bin/tool", "old");
    chmod((target.path() + "/bin/tool").c_str(), 0711);
    EXPECT_TRUE(InstallFileAtomically(shm, target.path() + "/bin/tool"));
    EXPECT_EQ(target.Read("bin/tool"), "#!/bin/sh\necho new\n");
    struct stat info {};
    stat((target.path() + "/bin/tool").c_str(), &info);
    EXPECT_EQ(info.st_mode & 07777, 0711u);
    EXPECT_TRUE(InstallFileAtomically(shm, target.path() + "/new/script"));
    stat((target.path() + "/new/script").c_str(), &info);
    EXPECT_EQ(info.st_mode & 07777, 0755u) << "a new file that starts like a program";
    EXPECT_TRUE(fs::exists(shm)) << "a copy leaves the download";
    size_t files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(target.path()))
        files += entry.is_regular_file();
    EXPECT_EQ(files, 2u);
    fs::remove(shm);
}

}  // namespace
}  // namespace updater
