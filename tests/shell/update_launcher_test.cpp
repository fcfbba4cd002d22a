// The hand-over to the updater with a stand-in UpDate script that records its arguments, and the
// old updater a self-update kept put back when the started one does not run.
#include "client/shell/update_launcher.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <regex>
#include <thread>
#include <vector>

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
        // The launch hears the watch's last word through the application's events, as in the client.
        static int argc = 1;
        static char name[] = "update_launcher_test";
        static char* argv[] = {name, nullptr};
        static QCoreApplication app(argc, argv);
        platform::ClearRecordedMessageBoxes();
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
    // Processes the application's events for `ms`, or until `done`.
    static void ProcessEventsFor(
        int ms, const std::function<bool()>& done = [] { return false; }) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    static std::vector<std::string> BoxTexts() {
        std::vector<std::string> texts;
        for (const auto& box : platform::RecordedMessageBoxes()) texts.push_back(box.text);
        return texts;
    }

    // The new updater's record that it finished a run, naming the old updater at `previous`.
    void Vouch(const std::string& previous) const {
        struct stat kept {};
        ASSERT_EQ(stat(previous.c_str(), &kept), 0);
        std::ofstream(m_dir + "/program/.vantorel-update/updater-previous.finished")
            << kept.st_dev << " " << kept.st_ino << " "
            << kept.st_ctim.tv_sec * 1'000'000'000LL + kept.st_ctim.tv_nsec << "\n";
    }
    // Launches the updater from a process of its own that ends at once, as the client does when
    // the updater ends it: nobody hears the watch's word.
    void LaunchFromAClientThatEnds(const UpdaterLaunch& launch) {
        const pid_t client = fork();
        if (client == 0) _exit(LaunchUpdater(launch) ? 0 : 1);
        int status = 0;
        ASSERT_EQ(waitpid(client, &status, 0), client);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    static bool Eventually(const std::function<bool()>& done, int ms = 30000) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!done()) {
            if (std::chrono::steady_clock::now() >= deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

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

TEST_F(UpdateLauncherTest, AnUpdaterThatEndsWithAnErrorAtOnceMakesWayForTheOneBeforeItAndTheUserIsTold) {
    const std::string old = "#!/bin/sh\necho the old updater\n";
    struct Case {
        const char* name;
        std::string updater;  // the stand-in UpDate ("" for one that is no program)
        bool previous;        // a self-update kept an old updater
        bool putBack;
    };
    const std::string waits = "d=\"$(dirname \"$0\")\"; while [ ! -f \"$d/go\" ]; do sleep 0.02; done; ";
    const Case cases[] = {
        {"ends with an error", "#!/bin/sh\nexit 1\n", true, true},
        {"killed by a signal", "#!/bin/sh\nkill -SEGV $$\n", true, true},
        {"no program at all", "", true, true},
        {"runs, then ends well", "#!/bin/sh\n" + waits + "exit 0\n", true, false},
        {"nothing to put back", "#!/bin/sh\nexit 1\n", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::ClearRecordedMessageBoxes();
        fs::remove_all(m_dir + "/program");
        fs::create_directories(m_dir + "/program/.vantorel-update");
        const std::string updater = m_dir + "/program/UpDate";
        std::ofstream(updater) << (c.updater.empty() ? std::string("MZ not a program") : c.updater);
        chmod(updater.c_str(), 0755);
        const std::string previous = m_dir + "/program/.vantorel-update/updater-previous";
        if (c.previous) {
            std::ofstream(previous) << old;
            chmod(previous.c_str(), 0755);
            // The updater in place once finished a run: the launch starts it, the watch watches.
            Vouch(previous);
        }
        const bool started = LaunchUpdater(Launch("k"));
        EXPECT_EQ(started, !c.updater.empty());
        if (c.putBack) {
            ProcessEventsFor(20000, [] { return !platform::RecordedMessageBoxes().empty(); });
            EXPECT_EQ(BoxTexts(), std::vector<std::string>{kUpdaterRestoredMessage});
            EXPECT_EQ(ReadFile(updater), old);
            EXPECT_FALSE(fs::exists(previous));
        } else {
            std::ofstream(m_dir + "/program/go") << "";
            ProcessEventsFor(1500);
            EXPECT_TRUE(BoxTexts().empty());
            EXPECT_EQ(ReadFile(updater), c.updater);
            EXPECT_EQ(fs::exists(previous), c.previous);
        }
    }
}

TEST_F(UpdateLauncherTest, AnUpdaterHandedOverToThatFailsAfterItsWindowMakesWayForTheOldOne) {
    // The started updater plays a self-update: it keeps itself as "updater-previous", puts the new
    // one in its place, starts it, waits until its window is up and leaves with 0. The new one then
    // runs on as the watch's child, and ends as the case says once the old one is gone.
    const std::string old =
        "#!/bin/sh\nd=\"$(dirname \"$0\")\"\n"
        "cp \"$0\" \"$d/.vantorel-update/updater-previous\"\n"
        "mv \"$d/new\" \"$d/UpDate\"\n"
        "\"$d/UpDate\" &\n"
        "while [ ! -f \"$d/window\" ]; do sleep 0.02; done\n"
        "exit 0\n";
    const std::string up =
        "#!/bin/sh\nd=\"$(dirname \"$0\")\"\ntouch \"$d/window\"\n"
        "while kill -0 $PPID 2>/dev/null && [ $PPID != 1 ]; do sleep 0.02; done\n";
    struct Case {
        const char* name;
        std::string ending;  // of the new updater, once the old one has left
        bool putBack;
    };
    const Case cases[] = {
        {"crashes", "kill -SEGV $$\n", true},
        {"ends with an error", "exit 3\n", true},
        {"killed", "kill -KILL $$\n", true},
        {"runs, then ends well", "exit 0\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::ClearRecordedMessageBoxes();
        fs::remove_all(m_dir + "/program");
        fs::create_directories(m_dir + "/program/.vantorel-update");
        const std::string updater = m_dir + "/program/UpDate";
        const std::string newer = up + c.ending;
        std::ofstream(updater) << old;
        std::ofstream(m_dir + "/program/new") << newer;
        chmod(updater.c_str(), 0755);
        chmod((m_dir + "/program/new").c_str(), 0755);
        ASSERT_TRUE(LaunchUpdater(Launch("k")));
        WaitForFile("window");
        const std::string previous = m_dir + "/program/.vantorel-update/updater-previous";
        if (c.putBack) {
            ProcessEventsFor(20000, [] { return !platform::RecordedMessageBoxes().empty(); });
            EXPECT_EQ(BoxTexts(), std::vector<std::string>{kUpdaterRestoredMessage});
            EXPECT_EQ(ReadFile(updater), old) << "the old updater is back";
            EXPECT_FALSE(fs::exists(previous));
        } else {
            ProcessEventsFor(1500);
            EXPECT_TRUE(BoxTexts().empty());
            EXPECT_EQ(ReadFile(updater), newer);
        }
    }
}

// The old updater plays a self-update (after the seconds in "delay", when there is one): it keeps
// itself as "updater-previous", puts the new one ("new") in its place, starts it, waits until its
// window is up and leaves with 0. Run again after the new one is gone, it notes that it ran and
// leaves.
constexpr const char* kSelfUpdatingOld =
    "#!/bin/sh\nd=\"$(dirname \"$0\")\"\n"
    "touch \"$d/old-ran\"\n"
    "[ -f \"$d/new\" ] || exit 0\n"
    "[ -f \"$d/delay\" ] && sleep \"$(cat \"$d/delay\")\"\n"
    "cp \"$0\" \"$d/.vantorel-update/updater-previous\"\n"
    "mv \"$d/new\" \"$d/UpDate\"\n"
    "\"$d/UpDate\" &\n"
    "while [ ! -f \"$d/window\" ]; do sleep 0.02; done\n"
    "exit 0\n";

// The new updater: its window comes up, it takes over once the old one has left, and crashes
// `seconds` after that (without a core dump, which would only add time), saying when.
std::string CrashingNew(const char* seconds) {
    return std::string(
               "#!/bin/sh\nd=\"$(dirname \"$0\")\"\nulimit -c 0\necho $$ > \"$d/new-pid\"\n"
               "touch \"$d/window\"\n"
               "while kill -0 $PPID 2>/dev/null && [ $PPID != 1 ]; do sleep 0.02; done\n"
               "sleep ") +
           seconds + "\ntouch \"$d/crashing\"\nkill -SEGV $$\n";
}

TEST_F(UpdateLauncherTest,
       ANewUpdaterThatCrashesSecondsAfterTakingOverIsReplacedAtOnceAndTheNextStartSaysSo) {
    fs::create_directories(m_dir + "/program/.vantorel-update");
    const std::string updater = m_dir + "/program/UpDate";
    std::ofstream(updater) << kSelfUpdatingOld;
    std::ofstream(m_dir + "/program/new") << CrashingNew("3");
    chmod(updater.c_str(), 0755);
    chmod((m_dir + "/program/new").c_str(), 0755);
    LaunchFromAClientThatEnds(Launch("k"));
    ASSERT_TRUE(Eventually([&] { return fs::exists(m_dir + "/program/crashing"); }));
    const auto crashed = std::chrono::steady_clock::now();
    ASSERT_TRUE(Eventually([&] { return ReadFile(updater) == kSelfUpdatingOld; }));
    // Only time shows it: the watch looks every 20 ms, so 2 s leaves room for a loaded machine.
    EXPECT_LT(std::chrono::steady_clock::now() - crashed, std::chrono::seconds(2));
    EXPECT_FALSE(fs::exists(m_dir + "/program/.vantorel-update/updater-previous"));

    // No client heard it: the watch leaves a note, which the next start says, once.
    ASSERT_TRUE(Eventually([&] { return fs::exists(m_dir + "/program/.vantorel-update/updater-restored"); }));
    TellUpdaterStateAtStart(m_dir + "/program");
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{kUpdaterRestoredMessage});
    platform::ClearRecordedMessageBoxes();
    TellUpdaterStateAtStart(m_dir + "/program");
    EXPECT_TRUE(BoxTexts().empty());
}

TEST_F(UpdateLauncherTest, AnUpdaterHandedOverToIsWatchedFromTheHandOver) {
    // A 2 s watch time: the hand-over comes after the first updater's own time has passed. Each
    // case leaves over a second between the crash and the end of the time that decides it.
    struct Case {
        const char* name;
        const char* delay;  // of the hand-over, from the start
        const char* crash;  // after the hand-over
        bool putBack;
    };
    const Case cases[] = {
        {"handed over late, crashes within its own time", "2.3", "0.2", true},
        {"handed over at once, crashes past its own time", "0", "3.5", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(m_dir + "/program");
        fs::create_directories(m_dir + "/program/.vantorel-update");
        const std::string updater = m_dir + "/program/UpDate";
        std::ofstream(updater) << kSelfUpdatingOld;
        std::ofstream(m_dir + "/program/new") << CrashingNew(c.crash);
        std::ofstream(m_dir + "/program/delay") << c.delay;
        chmod(updater.c_str(), 0755);
        chmod((m_dir + "/program/new").c_str(), 0755);
        UpdaterLaunch launch = Launch("k");
        launch.watch_ms = 2000;
        LaunchFromAClientThatEnds(launch);
        ASSERT_TRUE(Eventually([&] { return fs::exists(m_dir + "/program/crashing"); }));
        const std::string pid = WaitForFile("new-pid");
        ASSERT_TRUE(Eventually([&] { return kill(std::stoi(pid), 0) != 0; }));
        if (c.putBack) {
            EXPECT_TRUE(Eventually([&] { return ReadFile(updater) == kSelfUpdatingOld; }));
            EXPECT_TRUE(Eventually([&] {
                return fs::exists(m_dir + "/program/.vantorel-update/updater-restored");
            })) << "a note for the next start";
        } else {
            EXPECT_EQ(ReadFile(updater), CrashingNew(c.crash));
            EXPECT_TRUE(fs::exists(m_dir + "/program/.vantorel-update/updater-previous"));
            EXPECT_FALSE(fs::exists(m_dir + "/program/.vantorel-update/updater-restored"));
        }
    }
}

TEST_F(UpdateLauncherTest, ANewUpdaterThatCrashesAfterItsWatchTimeMakesTheNextLaunchStartTheOldOne) {
    fs::create_directories(m_dir + "/program/.vantorel-update");
    const std::string updater = m_dir + "/program/UpDate";
    std::ofstream(updater) << kSelfUpdatingOld;
    std::ofstream(m_dir + "/program/new") << CrashingNew("3");
    chmod(updater.c_str(), 0755);
    chmod((m_dir + "/program/new").c_str(), 0755);
    // A 1 s watch and a crash 3 s after the hand-over stand for the 10 s watch and a crash at 20 s.
    UpdaterLaunch launch = Launch("k");
    launch.watch_ms = 1000;
    LaunchFromAClientThatEnds(launch);
    ASSERT_TRUE(Eventually([&] { return fs::exists(m_dir + "/program/crashing"); }));
    const std::string pid = WaitForFile("new-pid");
    ASSERT_TRUE(Eventually([&] { return kill(std::stoi(pid), 0) != 0; })) << "the crashed one is gone";
    const std::string newer = CrashingNew("3");
    EXPECT_EQ(ReadFile(updater), newer) << "past its watch time nobody put it back";
    fs::remove(m_dir + "/program/old-ran");

    // "在线更新": the old one is back first, the user is told, and it is the one that runs.
    ASSERT_TRUE(LaunchUpdater(Launch("k")));
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{kUpdaterRestoredAtLaunchMessage});
    EXPECT_EQ(ReadFile(updater), kSelfUpdatingOld);
    EXPECT_FALSE(fs::exists(m_dir + "/program/.vantorel-update/updater-previous"));
    EXPECT_TRUE(Eventually([&] { return fs::exists(m_dir + "/program/old-ran"); }));
    ProcessEventsFor(500);
}

TEST_F(UpdateLauncherTest, ALaunchOrAStartPutsTheOldUpdaterBackOnlyWithoutARecordAndWhileNoUpdaterRuns) {
    struct Case {
        const char* name;
        const char* record;  // "vouches", "stale" or none
        bool updaterRuns;    // an updater holds the program folder's lock
        bool putBack;
    };
    const Case cases[] = {
        {"no record", nullptr, false, true},
        {"a record for this old updater", "vouches", false, false},
        {"a record of another old updater", "stale", false, true},
        {"an updater runs", nullptr, true, false},
    };
    const std::string old = "#!/bin/sh\ntouch \"$(dirname \"$0\")/old-ran\"\n";
    const std::string newer = "#!/bin/sh\ntouch \"$(dirname \"$0\")/new-ran\"\n";
    for (const bool atStart : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (atStart ? ", at the start" : ", at a launch"));
            platform::ClearRecordedMessageBoxes();
            fs::remove_all(m_dir + "/program");
            fs::create_directories(m_dir + "/program/.vantorel-update");
            const std::string updater = m_dir + "/program/UpDate";
            const std::string previous = m_dir + "/program/.vantorel-update/updater-previous";
            std::ofstream(updater) << newer;
            std::ofstream(previous) << old;
            chmod(updater.c_str(), 0755);
            chmod(previous.c_str(), 0755);
            if (c.record != nullptr) Vouch(std::string(c.record) == "vouches" ? previous : updater);
            const int lock = ::open((m_dir + "/program").c_str(), O_RDONLY | O_DIRECTORY);
            ASSERT_GE(lock, 0);
            if (c.updaterRuns) ASSERT_EQ(flock(lock, LOCK_EX | LOCK_NB), 0);
            if (atStart) {
                TellUpdaterStateAtStart(m_dir + "/program");
            } else {
                ASSERT_TRUE(LaunchUpdater(Launch("k")));
                const char* ran = c.putBack ? "old-ran" : "new-ran";
                EXPECT_TRUE(Eventually([&] { return fs::exists(m_dir + "/program/" + ran); })) << ran;
                ProcessEventsFor(200);
            }
            ::close(lock);
            EXPECT_EQ(ReadFile(updater), c.putBack ? old : newer);
            EXPECT_EQ(fs::exists(previous), !c.putBack);
            EXPECT_EQ(BoxTexts(), c.putBack ? std::vector<std::string>{kUpdaterRestoredAtLaunchMessage}
                                            : std::vector<std::string>{});
        }
    }
}

TEST_F(UpdateLauncherTest, AStartTellsTheWatchsNoteAndWhatItPutBackInOneBox) {
    // One box: a signal that closes it ends the client, and no second one may open after it.
    fs::create_directories(m_dir + "/program/.vantorel-update");
    std::ofstream(m_dir + "/program/.vantorel-update/updater-restored") << "R";
    std::ofstream(m_dir + "/program/.vantorel-update/updater-previous") << "old";
    std::ofstream(m_dir + "/program/UpDate") << "new";
    TellUpdaterStateAtStart(m_dir + "/program");
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{std::string(kUpdaterRestoredMessage) + "\n" +
                                                   kUpdaterRestoredAtLaunchMessage});
    EXPECT_EQ(ReadFile(m_dir + "/program/UpDate"), "old");
    EXPECT_FALSE(fs::exists(m_dir + "/program/.vantorel-update/updater-restored"));
}

TEST_F(UpdateLauncherTest, TheWatchHoldsNothingOfTheClientAndIsNeverTakenForIt) {
    // A descriptor of the client's (its lock, say) must not outlive the client in the watch, nor
    // reach the updater; and the updater, which ends the client's processes, must know the watch.
    const std::string held = m_dir + "/data/client.lock";
    const int fd = ::open(held.c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    const std::string path = m_dir + "/program/UpDate";
    std::ofstream(path) << "#!/bin/sh\nd=\"$(dirname \"$0\")\"\n"
                           "ls -l /proc/$$/fd /proc/$PPID/fd > \"$d/fds.tmp\"\n"
                           "echo $PPID > \"$d/watch.tmp\" && mv \"$d/fds.tmp\" \"$d/fds\" && "
                           "mv \"$d/watch.tmp\" \"$d/watch\"\n"
                           "while [ ! -f \"$d/go\" ]; do sleep 0.02; done\n";
    chmod(path.c_str(), 0755);
    ASSERT_TRUE(LaunchUpdater(Launch("k")));
    const std::string watch = WaitForFile("watch");
    ASSERT_FALSE(watch.empty());
    EXPECT_EQ(ReadFile("/proc/" + watch.substr(0, watch.size() - 1) + "/comm"),
              std::string(kUpdaterWatchName) + "\n");
    EXPECT_EQ(ReadFile(m_dir + "/program/fds").find(held), std::string::npos)
        << ReadFile(m_dir + "/program/fds");
    std::ofstream(m_dir + "/program/go") << "";
    ::close(fd);
    ProcessEventsFor(1000);
}

TEST_F(UpdateLauncherTest, AnOldUpdaterThatCannotBePutBackIsNamedWithWhereItLies) {
    std::ofstream(m_dir + "/program/UpDate") << "#!/bin/sh\nexit 1\n";
    chmod((m_dir + "/program/UpDate").c_str(), 0755);
    // Where it should lie is a folder: the rename cannot put a file there.
    const std::string previous = m_dir + "/program/.vantorel-update/updater-previous";
    fs::create_directories(previous + "/inside");
    ASSERT_TRUE(LaunchUpdater(Launch("k")));
    ProcessEventsFor(20000, [] { return !platform::RecordedMessageBoxes().empty(); });
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{kUpdaterNotRestoredMessage + previous});
}

TEST_F(UpdateLauncherTest, ThisRunsLaunchUsesTheDataFolderTheProgramFolderAndTheSettingsKey) {
    const UpdaterLaunch launch = DefaultUpdaterLaunch();
    EXPECT_EQ(launch.config_folder, platform::DataDirectory());
    EXPECT_EQ(launch.program_folder, platform::ProgramDirectory());
    EXPECT_EQ(launch.update_key, platform::GetSettings().update_key);
    if (!std::getenv("VANTOREL_UPDATE_KEY")) {
        EXPECT_TRUE(std::regex_match(launch.update_key, std::regex("[0-9a-f]{32}"))) << launch.update_key;
    }
}

}  // namespace
}  // namespace vantorel
