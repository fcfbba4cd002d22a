// All or nothing: an install ended at each of its steps (the process killed there) leaves, once
// the next start has looked at the staging folder, every old file or every new one, and no
// temporary in the folder or in the inventory.
#include "updater/install_transaction.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>

#include "tests/updater/recording_view.h"
#include "tests/updater/update_fixture.h"
#include "updater/folder_update.h"
#include "updater/update_protocol.h"
#include "updater/updater_tuning.h"

namespace updater {
namespace {

namespace fs = std::filesystem;
using testing::RecordingView;
using testing::TempFolder;

// The program folder but the updater's temporaries.
std::map<std::string, std::string> Snapshot(const std::string& folder) {
    return testing::Snapshot(folder, kStagingFolderName);
}

class InstallTransactionTest : public testing::UpdateServerFixture {
protected:
    void SetUp() override {
        UpdateServerFixture::SetUp();
        m_program = m_context.program_folder;
        WriteOld();
        m_old = Snapshot(m_program);
        m_server->AddFile("a.txt", "new a");
        m_server->AddFile("lib/new/b.so", "#!/bin/sh\nnew b");
        m_server->AddFile("lib/c.so", "new c");
    }
    void TearDown() override {
        MutableTuning().install_step = {};
        UpdateServerFixture::TearDown();
    }
    void WriteOld() {
        m_folder.Write("prog/a.txt", "old a");
        m_folder.Write("prog/lib/c.so", "old c");
        m_folder.Write("prog/keep.txt", "not listed");
    }

    // The three new files in the download folder of a fresh start, and where they go.
    std::vector<InstallItem> Items() {
        const std::string downloads = OpenStaging(m_program);
        EXPECT_FALSE(downloads.empty());
        const std::vector<std::pair<std::string, std::string>> files = {
            {"a.txt", "new a"}, {"lib/new/b.so", "#!/bin/sh\nnew b"}, {"lib/c.so", "new c"}};
        std::vector<InstallItem> items;
        for (size_t k = 0; k < files.size(); ++k) {
            const std::string source = downloads + "/" + std::to_string(k + 1);
            m_folder.Write(fs::relative(source, m_folder.path()).string(), files[k].second);
            items.push_back({source, m_program + "/" + files[k].first});
        }
        return items;
    }
    std::map<std::string, std::string> New() const {
        std::map<std::string, std::string> expected = m_old;
        expected["a.txt"] = "new a";
        expected["lib/c.so"] = "new c";
        expected["lib/new"] = "/";
        expected["lib/new/b.so"] = "#!/bin/sh\nnew b";
        return expected;
    }

    std::string m_program;
    std::map<std::string, std::string> m_old;
};

TEST_F(InstallTransactionTest, EveryNewFileIsInPlaceWithItsModeAndNoTemporaryIsLeft) {
    chmod((m_program + "/lib/c.so").c_str(), 0750);
    EXPECT_FALSE(InstallAll(m_program, Items()));
    EXPECT_EQ(Snapshot(m_program), New());
    struct stat info {};
    stat((m_program + "/lib/c.so").c_str(), &info);
    EXPECT_EQ(info.st_mode & 07777, 0750u) << "a replaced file keeps its mode";
    stat((m_program + "/lib/new/b.so").c_str(), &info);
    EXPECT_EQ(info.st_mode & 07777, 0755u) << "a new file that starts like a program";
    stat((m_program + "/a.txt").c_str(), &info);
    EXPECT_EQ(info.st_mode & 07777, 0644u);
    std::vector<std::string> staged;
    for (const auto& entry : fs::recursive_directory_iterator(StagingFolder(m_program)))
        staged.push_back(fs::relative(entry.path(), StagingFolder(m_program)).string());
    EXPECT_EQ(staged, std::vector<std::string>{"downloads"});
    CloseStaging(m_program);
    EXPECT_FALSE(fs::exists(StagingFolder(m_program)));
}

TEST_F(InstallTransactionTest, AStartAndAnEndKeepTheOldUpdaterItsRecordAndTheClientsNote) {
    // The old updater a self-update kept, the new one's record and the client's note outlive every
    // run until their owners remove them; a download left behind does not.
    const std::vector<std::string> kept = {kPreviousUpdaterName, kUpdaterFinishedRecordName,
                                           kUpdaterRestoredNoteName};
    for (const std::string& name : kept) m_folder.Write("prog/.vantorel-update/" + name, name);
    m_folder.Write("prog/.vantorel-update/downloads/left", "x");
    ASSERT_FALSE(OpenStaging(m_program).empty());
    EXPECT_FALSE(fs::exists(StagingFolder(m_program) + "/downloads/left"));
    CloseStaging(m_program);
    std::set<std::string> left;
    for (const auto& entry : fs::directory_iterator(StagingFolder(m_program)))
        left.insert(entry.path().filename().string());
    EXPECT_EQ(left, std::set<std::string>(kept.begin(), kept.end()));
    for (const std::string& name : kept) EXPECT_EQ(m_folder.Read("prog/.vantorel-update/" + name), name);
}

TEST_F(InstallTransactionTest, AFailureAtAnyStepPutsEveryOldFileBack) {
    const InstallStep steps[] = {InstallStep::kPrepare, InstallStep::kFolder, InstallStep::kBackup,
                                 InstallStep::kRename};
    for (InstallStep failing : steps) {
        for (size_t position = 0; position < 3; ++position) {
            // The folders made are lib/new only (index 0), and only b.so has no old file to keep.
            const bool applies = failing == InstallStep::kFolder   ? position == 0
                                 : failing == InstallStep::kBackup ? position != 1
                                                                   : true;
            if (!applies) continue;
            MutableTuning().install_step = [&](InstallStep step, size_t index) {
                return !(step == failing && index == position);
            };
            const std::optional<InstallFailure> failure = InstallAll(m_program, Items());
            ASSERT_TRUE(failure);
            EXPECT_EQ(failure->index, failing == InstallStep::kFolder ? 1u : position);
            EXPECT_EQ(Snapshot(m_program), m_old) << static_cast<int>(failing) << " at " << position;
        }
    }
}

TEST_F(InstallTransactionTest, AKillAtAnyStepLeavesAllOldOrAllNewAndTheNextStartACleanFolder) {
    auto restoreOld = [&] {
        CloseStaging(m_program);
        fs::remove_all(m_program);
        WriteOld();
    };
    // The steps of a whole install, in order.
    std::vector<InstallStep> steps;
    MutableTuning().install_step = [&](InstallStep step, size_t) {
        steps.push_back(step);
        return true;
    };
    ASSERT_FALSE(InstallAll(m_program, Items()));
    MutableTuning().install_step = {};
    ASSERT_EQ(steps.back(), InstallStep::kCleanUp);
    restoreOld();

    for (size_t killAt = 1; killAt <= steps.size(); ++killAt) {
        const std::vector<InstallItem> items = Items();
        const pid_t child = fork();
        if (child == 0) {
            size_t step = 0;
            MutableTuning().install_step = [&](InstallStep, size_t) {
                if (++step == killAt) raise(SIGKILL);
                return true;
            };
            InstallAll(m_program, items);
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status));
        // Whatever the kill left in the staging folder is never inventoried.
        for (const LocalFile& file : EnumerateLocalFiles(m_context)) {
            EXPECT_EQ(file.relative.find(kStagingFolderName), std::string::npos) << file.relative;
        }

        // The next start: complete only once the journal said so, else as before.
        m_context.download_folder = OpenStaging(m_program);
        const bool complete = steps[killAt - 1] == InstallStep::kCleanUp;
        EXPECT_EQ(Snapshot(m_program), complete ? New() : m_old) << "killed before step " << killAt;
        EXPECT_EQ(std::distance(fs::directory_iterator(StagingFolder(m_program)), fs::directory_iterator()),
                  1);
        EXPECT_TRUE(fs::is_empty(m_context.download_folder));
        // The next run's update completes, and its end leaves nothing of its own.
        RecordingView view;
        const std::vector<UpdateListRow> rows = RequestUpdateList(m_context, view);
        EXPECT_EQ(rows.size(), complete ? 0u : 3u);
        DownloadTasks downloads;
        if (!rows.empty()) {
            EXPECT_EQ(RunFolderUpdate(m_context, view, rows, downloads), FolderUpdateResult::kInstalled);
        }
        EXPECT_EQ(Snapshot(m_program), New());
        CloseStaging(m_program);
        EXPECT_FALSE(fs::exists(StagingFolder(m_program)));
        restoreOld();
    }
}

// The file-system calls of one install, in order, and questions about their order.
class FsLog {
public:
    FsLog() {
        MutableTuning().fs_observer = [this](const FsEvent& event) { m_events.push_back(event); };
    }
    ~FsLog() { MutableTuning().fs_observer = {}; }
    FsLog(const FsLog&) = delete;
    FsLog& operator=(const FsLog&) = delete;

    static constexpr size_t kNone = static_cast<size_t>(-1);
    // The first / last call from `from` on matching `match`; kNone when there is none.
    size_t First(const std::function<bool(const FsEvent&)>& match, size_t from = 0) const {
        for (size_t i = from; i < m_events.size(); ++i) {
            if (match(m_events[i])) return i;
        }
        return kNone;
    }
    size_t Last(const std::function<bool(const FsEvent&)>& match) const {
        for (size_t i = m_events.size(); i-- > 0;) {
            if (match(m_events[i])) return i;
        }
        return kNone;
    }
    // True when `folder` is synced after call `after` and before call `before`.
    bool SyncedBetween(const std::string& folder, size_t after, size_t before) const {
        const size_t sync =
            First([&](const FsEvent& e) { return e.call == FsCall::kSync && e.path == folder; }, after + 1);
        return after != kNone && sync != kNone && sync < before;
    }
    const std::vector<FsEvent>& events() const { return m_events; }

private:
    std::vector<FsEvent> m_events;
};

std::string Parent(const std::string& path) { return fs::path(path).parent_path().string(); }

TEST_F(InstallTransactionTest, WhatAPowerCutKeepsIsOnlyWhatWasSyncedSoTheOrderOfCallsKeepsAllOrNothing) {
    const std::string staging = StagingFolder(m_program);
    auto inProgram = [&](const std::string& path) {
        return path.starts_with(m_program + "/") && !path.starts_with(staging + "/") && path != staging;
    };
    auto renameToTarget = [&](const FsEvent& e) { return e.call == FsCall::kRename && inProgram(e.to); };
    const std::vector<InstallItem> items = Items();
    FsLog log;
    ASSERT_FALSE(InstallAll(m_program, items));
    EXPECT_EQ(Snapshot(m_program), New());

    // The journal stands on disk before the program folder is touched.
    const size_t journal = log.First(
        [&](const FsEvent& e) { return e.call == FsCall::kRename && e.to == staging + "/journal"; });
    const size_t firstChange = log.First([&](const FsEvent& e) {
        return (e.call == FsCall::kLink || e.call == FsCall::kMakeFolder || e.call == FsCall::kRename) &&
               (inProgram(e.path) || inProgram(e.to));
    });
    ASSERT_NE(journal, FsLog::kNone);
    EXPECT_TRUE(log.SyncedBetween(staging, journal, firstChange));

    // Every replaced file is linked into the staging folder, and the staging folder synced, before
    // the first rename over a target: a rename on the disk without its link is what a power cut
    // must never leave.
    const size_t firstRename = log.First(renameToTarget);
    const size_t lastLink = log.Last([](const FsEvent& e) { return e.call == FsCall::kLink; });
    ASSERT_NE(firstRename, FsLog::kNone);
    std::set<std::string> linked;
    for (const FsEvent& e : log.events()) {
        if (e.call == FsCall::kLink) linked.insert(e.path);
    }
    EXPECT_EQ(linked, (std::set<std::string>{m_program + "/a.txt", m_program + "/lib/c.so"}));
    EXPECT_LT(lastLink, firstRename);
    EXPECT_TRUE(log.SyncedBetween(staging, lastLink, firstRename)) << "the links on disk before a rename";

    // A new folder is on disk in its parent before a file goes into it.
    const size_t made = log.First(
        [&](const FsEvent& e) { return e.call == FsCall::kMakeFolder && e.path == m_program + "/lib/new"; });
    const size_t into = log.First(
        [&](const FsEvent& e) { return renameToTarget(e) && e.to.starts_with(m_program + "/lib/new/"); });
    EXPECT_TRUE(log.SyncedBetween(m_program + "/lib", made, into));

    // Each target folder is synced after its renames and before the journal is marked complete;
    // the journal goes, on disk, before the kept files go.
    const size_t complete = log.First(
        [&](const FsEvent& e) { return e.call == FsCall::kWrite && e.path == staging + "/complete"; });
    ASSERT_NE(complete, FsLog::kNone);
    for (const InstallItem& item : items) {
        const size_t renamed =
            log.Last([&](const FsEvent& e) { return renameToTarget(e) && e.to == item.target; });
        EXPECT_TRUE(log.SyncedBetween(Parent(item.target), renamed, complete)) << item.target;
    }
    EXPECT_TRUE(log.SyncedBetween(staging, complete, log.events().size()));
    const size_t dropped = log.First(
        [&](const FsEvent& e) { return e.call == FsCall::kUnlink && e.path == staging + "/journal"; });
    const size_t firstKeptGone = log.First(
        [&](const FsEvent& e) { return e.call == FsCall::kUnlink && e.path.starts_with(staging + "/old-"); });
    EXPECT_LT(complete, dropped);
    EXPECT_TRUE(log.SyncedBetween(staging, dropped, firstKeptGone));
}

TEST_F(InstallTransactionTest, APutBackIsOnDiskBeforeTheJournalGoes) {
    const std::string staging = StagingFolder(m_program);
    const std::vector<InstallItem> items = Items();
    // The last rename fails: the two before it are undone.
    MutableTuning().install_step = [](InstallStep step, size_t index) {
        return !(step == InstallStep::kRename && index == 2);
    };
    FsLog log;
    const std::optional<InstallFailure> failure = InstallAll(m_program, items);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kind, InstallFailure::Kind::kFile);
    EXPECT_EQ(Snapshot(m_program), m_old);
    const size_t dropped = log.First(
        [&](const FsEvent& e) { return e.call == FsCall::kUnlink && e.path == staging + "/journal"; });
    ASSERT_NE(dropped, FsLog::kNone);
    // a.txt renamed back; b.so removed with its new folder.
    const size_t back =
        log.Last([&](const FsEvent& e) { return e.call == FsCall::kRename && e.to == m_program + "/a.txt"; });
    EXPECT_TRUE(log.SyncedBetween(m_program, back, dropped));
    const size_t removedFolder = log.First([&](const FsEvent& e) {
        return e.call == FsCall::kRemoveFolder && e.path == m_program + "/lib/new";
    });
    EXPECT_TRUE(log.SyncedBetween(m_program + "/lib", removedFolder, dropped));
}

TEST_F(InstallTransactionTest,
       AFileThatCannotBePutBackStaysKeptIsNamedAndBlocksInstallsUntilAStartPutsItBack) {
    const std::string staging = StagingFolder(m_program);
    // c.so cannot be renamed into place, and then a.txt cannot be put back.
    bool putBackFails = true;
    MutableTuning().install_step = [&](InstallStep step, size_t index) {
        return !(step == InstallStep::kRename && index == 2) &&
               !(putBackFails && step == InstallStep::kPutBack && index == 0);
    };
    const std::optional<InstallFailure> failure = InstallAll(m_program, Items());
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kind, InstallFailure::Kind::kNotPutBack);
    EXPECT_EQ(failure->index, 2u);
    ASSERT_EQ(failure->files.size(), 1u);
    EXPECT_EQ(failure->files[0].target, m_program + "/a.txt");
    EXPECT_EQ(TempFolder::ReadFile(failure->files[0].kept), "old a") << "the old content is where it says";
    EXPECT_TRUE(failure->files[0].kept.starts_with(staging + "/"));
    std::map<std::string, std::string> mixed = m_old;
    mixed["a.txt"] = "new a";
    EXPECT_EQ(Snapshot(m_program), mixed) << "b.so and its folder went, c.so was never replaced";

    // The end of the run keeps what could not be put back.
    CloseStaging(m_program);
    EXPECT_EQ(TempFolder::ReadFile(failure->files[0].kept), "old a");
    EXPECT_EQ(PendingPutBacks(m_program).size(), 1u);

    // A start that still cannot put it back keeps it, and no install is made meanwhile.
    const std::optional<InstallFailure> refused = InstallAll(m_program, Items());
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->kind, InstallFailure::Kind::kPendingPutBack);
    ASSERT_EQ(refused->files.size(), 1u);
    EXPECT_EQ(refused->files[0].target, m_program + "/a.txt");
    EXPECT_EQ(Snapshot(m_program), mixed);

    // The next start that can puts it back, and installs work again.
    putBackFails = false;
    MutableTuning().install_step = {};
    const std::vector<InstallItem> items = Items();
    EXPECT_EQ(Snapshot(m_program), m_old);
    EXPECT_TRUE(PendingPutBacks(m_program).empty());
    EXPECT_FALSE(InstallAll(m_program, items));
    EXPECT_EQ(Snapshot(m_program), New());
    CloseStaging(m_program);
    EXPECT_FALSE(fs::exists(staging));
}

TEST(StagingTest, LeftoversOfEarlierVersionsGoAndAreNeverInventoried) {
    TempFolder folder;
    const std::string program = folder.path() + "/prog";
    folder.Write("prog/a.txt", "a");
    folder.Write("prog/.a.txt.update-Ab3xZ9", "a full copy an earlier version left");
    folder.Write("prog/sub/.x.so.update-000000", "another");
    folder.Write("prog/sub/.x.so.update-short", "a user's file: not that pattern");
    folder.Write("prog/.vantorel-update/downloads/1-a.txt", "a download of a killed run");
    folder.Write("prog/.vantorel-update/journal", std::string("garbage\0", 8));

    UpdaterContext context;
    context.program_folder = program;
    context.own_file_name = "UpDate";
    context.data_folder = program;
    std::vector<std::string> listed;
    for (const LocalFile& file : EnumerateLocalFiles(context)) listed.push_back(file.relative);
    EXPECT_EQ(listed, (std::vector<std::string>{"\\a.txt", "\\sub\\.x.so.update-short"}));

    RemoveLegacyTemporaries(program);
    const std::string downloads = OpenStaging(program);
    EXPECT_EQ(downloads, program + "/.vantorel-update/downloads");
    EXPECT_TRUE(fs::is_empty(downloads));
    EXPECT_FALSE(fs::exists(program + "/.a.txt.update-Ab3xZ9"));
    EXPECT_FALSE(fs::exists(program + "/sub/.x.so.update-000000"));
    EXPECT_TRUE(fs::exists(program + "/sub/.x.so.update-short"));
    EXPECT_EQ(TempFolder::ReadFile(program + "/a.txt"), "a") << "an unreadable journal changes nothing";
    struct stat info {};
    stat(StagingFolder(program).c_str(), &info);
    EXPECT_EQ(info.st_mode & 0777, 0700u) << "only the user may enter";
}

TEST(StagingTest, PrivateDownloadFoldersOfEarlierVersionsGoWhenNoOtherUpdaterRuns) {
    TempFolder tmp;
    const char* saved = std::getenv("TMPDIR");
    const std::string savedValue = saved != nullptr ? saved : "";
    setenv("TMPDIR", tmp.path().c_str(), 1);
    tmp.Write("vantorel-update-Ab3xZ9/1-a.txt", "a download a killed run left");
    tmp.Write("vantorel-update-bench-Ab3xZ9/x", "not the updater's");
    tmp.Write("vantorel-update-qwerty", "a file, not a folder");
    // Another updater of the user runs: its folder may be one of them.
    const std::string name = "UpDate-" + std::to_string(getpid());
    fs::copy_file("/bin/sleep", tmp.path() + "/" + name);
    const pid_t other = fork();
    if (other == 0) {
        execl((tmp.path() + "/" + name).c_str(), name.c_str(), "60", static_cast<char*>(nullptr));
        _exit(127);
    }
    for (int i = 0;
         i < 1000 && fs::read_symlink("/proc/" + std::to_string(other) + "/exe").filename() != name; ++i)
        usleep(2000);
    RemoveLegacyDownloadFolders(name);
    EXPECT_TRUE(fs::exists(tmp.path() + "/vantorel-update-Ab3xZ9"));
    kill(other, SIGKILL);
    waitpid(other, nullptr, 0);

    RemoveLegacyDownloadFolders(name);
    EXPECT_FALSE(fs::exists(tmp.path() + "/vantorel-update-Ab3xZ9"));
    EXPECT_TRUE(fs::exists(tmp.path() + "/vantorel-update-bench-Ab3xZ9/x"));
    EXPECT_TRUE(fs::exists(tmp.path() + "/vantorel-update-qwerty"));
    if (saved != nullptr) {
        setenv("TMPDIR", savedValue.c_str(), 1);
    } else {
        unsetenv("TMPDIR");
    }
}

}  // namespace
}  // namespace updater

namespace updater {
namespace {

// A new file from another file system (a tmpfs, say) is copied into the staging folder first.
TEST(InstallFileTest, ASourceOnAnotherFileSystemIsCopiedWithItsMode) {
    testing::TempFolder folder;
    const std::string program = folder.path() + "/prog";
    const std::string shm = "/dev/shm/vantorel-install-" + std::to_string(getpid());
    struct stat a {};
    struct stat b {};
    folder.Write("prog/bin/tool", "old");
    if (stat("/dev/shm", &a) != 0 || stat(folder.path().c_str(), &b) != 0 || a.st_dev == b.st_dev) {
        GTEST_SKIP() << "no second file system at hand";
    }
    std::ofstream(shm, std::ios::binary) << "#!/bin/sh\necho new\n";
    chmod((program + "/bin/tool").c_str(), 0711);
    OpenStaging(program);
    EXPECT_FALSE(InstallAll(program, {{shm, program + "/bin/tool"}}));
    EXPECT_EQ(folder.Read("prog/bin/tool"), "#!/bin/sh\necho new\n");
    struct stat info {};
    stat((program + "/bin/tool").c_str(), &info);
    EXPECT_EQ(info.st_mode & 07777, 0711u);
    EXPECT_TRUE(fs::exists(shm)) << "a copy leaves the source";
    fs::remove(shm);
    CloseStaging(program);
}

}  // namespace
}  // namespace updater
