// The hand-over to the updater with a stand-in UpDate script that records its arguments.
#include "client/shell/update_launcher.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <thread>

#include "platform/ini_file.h"
#include "platform/message_box.h"
#include "platform/process.h"
#include "platform/settings.h"
#include "tests/support/temp_data_folder.h"

namespace vantorel {
namespace {

namespace fs = std::filesystem;

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class UpdateLauncherTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(m_temp.path().empty());
        m_dir = m_temp.path();
        fs::create_directories(m_dir + "/data");
        fs::create_directories(m_dir + "/program");
    }

    // UpDate that writes its argument count and arguments, one a line (renamed into place so
    // the test never reads it half written), then stays until the test creates "go" (at most a
    // minute) and leaves "done".
    void InstallStandIn() {
        const std::string path = m_dir + "/program/UpDate";
        std::ofstream(path)
            << "#!/bin/sh\nd=\"$(dirname \"$0\")\"\n"
               "printf '%s\\n' \"$#\" \"$@\" > \"$d/args.tmp\" && mv \"$d/args.tmp\" \"$d/args\"\n"
               "i=0; while [ ! -f \"$d/go\" ] && [ $i -lt 1200 ]; do sleep 0.05; i=$((i+1)); done\n"
               "touch \"$d/done\"\n";
        ASSERT_EQ(chmod(path.c_str(), 0755), 0);
    }
    std::string WaitForFile(const char* name) {
        const std::string path = m_dir + "/program/" + name;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!fs::exists(path) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return ReadFile(path);
    }
    UpdaterLaunch Launch(const std::string& key) const { return {m_dir + "/data", m_dir + "/program", key}; }

    test_support::TempFolder m_temp{"vantorel-update"};
    std::string m_dir;
};

TEST_F(UpdateLauncherTest, WritesTheProgramNameThenStartsUpDateWithExactlyTheKey) {
    InstallStandIn();
    std::ofstream(m_dir + "/data/Config.ini", std::ios::binary)
        << "; 设置\r\n[Server]\r\nUrl=x\r\n[SoftName]\r\nName=Old\r\n";
    const std::string key = "0123456789abcdef0123456789abcdef";
    ASSERT_TRUE(LaunchUpdater(Launch(key)));
    EXPECT_FALSE(fs::exists(m_dir + "/program/done")) << "the client does not wait for the updater";
    EXPECT_EQ(WaitForFile("args"), "1\n" + key + "\n");
    std::ofstream(m_dir + "/program/go") << "";
    WaitForFile("done");
    EXPECT_EQ(ReadFile(m_dir + "/data/Config.ini"),
              "; 设置\r\n[Server]\r\nUrl=x\r\n[SoftName]\r\nName=VantorelClient\r\n");
}

TEST_F(UpdateLauncherTest, AMissingUpdaterStillLeavesTheName) {
    EXPECT_FALSE(LaunchUpdater(Launch("k")));
    EXPECT_EQ(platform::ReadIniValue(m_dir + "/data/Config.ini", "SoftName", "Name"), "VantorelClient");
}

TEST_F(UpdateLauncherTest, AnUpdaterThatCannotStartIsReportedToTheUser) {
    // Beside this test program there is no UpDate: the click says so instead of doing nothing.
    const std::string saved = platform::GetSettings().data_dir;
    platform::MutableSettings().data_dir = m_dir + "/data";
    platform::ClearRecordedMessageBoxes();
    EXPECT_FALSE(LaunchUpdater());
    const auto boxes = platform::RecordedMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "更新程序无法启动：" + platform::ProgramDirectory() + "/UpDate");
    platform::ClearRecordedMessageBoxes();
    platform::MutableSettings().data_dir = saved;

    // A file that is no program (what a broken self-update left) is no updater either.
    std::ofstream(m_dir + "/program/UpDate") << "MZ not a program";
    chmod((m_dir + "/program/UpDate").c_str(), 0755);
    EXPECT_FALSE(LaunchUpdater(Launch("k")));
}

TEST_F(UpdateLauncherTest, ThisRunsLaunchUsesTheDataFolderTheProgramFolderAndTheSettingsKey) {
    const UpdaterLaunch launch = DefaultUpdaterLaunch();
    EXPECT_EQ(launch.config_folder, platform::DataDirectory());
    EXPECT_EQ(launch.program_folder, platform::ProgramDirectory());
    EXPECT_EQ(launch.update_key, platform::GetSettings().update_key);
    if (!std::getenv("VANTOREL_UPDATE_KEY"))
        EXPECT_TRUE(std::regex_match(launch.update_key, std::regex("[0-9a-f]{32}"))) << launch.update_key;
}

}  // namespace
}  // namespace vantorel
