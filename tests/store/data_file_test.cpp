// data.db that cannot be used at start: one message saying what is wrong, a damaged file never
// written to, task changes refused for the run, and a locked file waited for once; a file another
// program reads is told busy and loaded once it lets go; a folder that takes no new file and a full
// disk show the rows data.db-wal holds.
#include "client/store/data_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>

#include "client/store/data_folder_lock.h"
#include "client/store/task_store.h"
#include "tests/store/store_fixture.h"
#include "tests/support/file_permissions.h"
#include "tests/support/fillable_disk.h"
#include "tests/support/power_cut_vfs.h"

namespace {

using vantorel::Database;
using vantorel::DataFileProblem;
using vantorel::DataFolderLock;
using vantorel::ProgramState;

std::string FileBytes(const std::string& path) {
    if (std::filesystem::is_directory(path)) return "<folder>";
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

vantorel::TaskRecord Task(int32_t rwid) {
    vantorel::TaskRecord t;
    t.bz = {"btc", "usdt"};
    t.rwlx = vantorel::kRangeTradingType;
    t.rwxx.rwid = rwid;
    return t;
}

// A healthy data.db at `path` holding one task and a linked account row.
void HealthyFileAt(const std::string& path) {
    Database db;
    ASSERT_TRUE(vantorel::OpenAndPrepare(db, path));
    ASSERT_TRUE(vantorel::InsertTaskRow(db, Task(100001)));
    for (int i = 0; i < 50; ++i)
        ASSERT_TRUE(db.Execute("INSERT INTO Results (currency) VALUES (?)", {std::string(900, 'r')}));
}
void HealthyFile(const TempFolder& f) { HealthyFileAt(f.file("data.db")); }

struct ProblemCase {
    const char* name;
    std::function<void(const TempFolder&)> build;
    DataFileProblem problem;
    size_t tasks;
    bool file_untouched;
};

TEST(DataFile, AFileThatCannotBeUsedIsToldOnceAndRefusesTaskChanges) {
    const ProblemCase cases[] = {
        {"healthy", HealthyFile, DataFileProblem::kNone, 1, false},
        {"a folder", [](const TempFolder& f) { std::filesystem::create_directory(f.file("data.db")); },
         DataFileProblem::kFolder, 0, false},
        {"not a database",
         [](const TempFolder& f) { std::ofstream(f.file("data.db")) << std::string(4096, 'x'); },
         DataFileProblem::kNotADatabase, 0, true},
        {"damaged pages",
         [](const TempFolder& f) {
             HealthyFile(f);
             // Garbage over the pages after the first: the header still says SQLite.
             std::fstream file(f.file("data.db"), std::ios::in | std::ios::out | std::ios::binary);
             file.seekp(4096);
             file << std::string(8192, '\x5a');
         },
         DataFileProblem::kDamaged, 0, true},
        // Written by an older client: Task without most of today's columns; brought up to date.
        {"older schema",
         [](const TempFolder& f) {
             Database db;
             ASSERT_TRUE(db.Open(f.file("data.db")));
             ASSERT_TRUE(db.Execute("CREATE TABLE Task( id INTEGER PRIMARY KEY, bz_tj TEXT , rwid TEXT )"));
             ASSERT_TRUE(db.Execute("INSERT INTO Task (bz_tj, rwid) VALUES ('btc_usdt', '100007')"));
         },
         DataFileProblem::kNone, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder f;
        c.build(f);
        const std::string before = FileBytes(f.file("data.db"));
        platform::ClearRecordedMessageBoxes();
        {
            ProgramState s(f.path());
            int monitors = 0;
            s.SetStartMonitorsHook([&] { ++monitors; });
            vantorel::OpenTaskDatabase(s);
            std::vector<std::string> texts;
            for (const auto& call : platform::RecordedMessageBoxes()) texts.push_back(call.text);
            if (c.problem == DataFileProblem::kNone) {
                EXPECT_TRUE(texts.empty());
            } else {
                EXPECT_EQ(texts, std::vector<std::string>{vantorel::DataFileProblemText(c.problem)});
            }
            EXPECT_EQ(s.TaskCount(), c.tasks);
            EXPECT_EQ(s.TaskChangesRefused.load(), c.problem != DataFileProblem::kNone);
            // A writer that ran anyway, and the watch running meanwhile, change nothing in the file.
            vantorel::InsertTaskRow(s.TaskDatabase(), Task(100002));
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (c.file_untouched) {
            EXPECT_EQ(FileBytes(f.file("data.db")), before) << "never written to";
        }
    }
}

TEST(DataFile, AnOlderTaskTableGetsTodaysColumnsAndKeepsItsRows) {
    TempFolder f;
    {
        Database db;
        ASSERT_TRUE(db.Open(f.file("data.db")));
        ASSERT_TRUE(db.Execute("CREATE TABLE Task( id INTEGER PRIMARY KEY, bz_tj TEXT , rwid TEXT )"));
        ASSERT_TRUE(db.Execute("INSERT INTO Task (bz_tj, rwid) VALUES ('btc_usdt', '100007')"));
    }
    Database db;
    ASSERT_EQ(vantorel::OpenDataFile(db, f.file("data.db")), DataFileProblem::kNone);
    EXPECT_TRUE(vantorel::InsertTaskRow(db, Task(100008)));
    auto rs = vantorel::QueryTable(db, "select rwid from Task order by id");
    ASSERT_TRUE(rs);
    EXPECT_EQ(rs->RowCount(), 2);
}

TEST(DataFile, ALockedFileIsWaitedForOnceThenStatementsNoLongerWait) {
    TempFolder f;
    HealthyFile(f);
    Database other;  // a second client in the middle of a write
    ASSERT_TRUE(other.Open(f.file("data.db")));
    ASSERT_TRUE(other.Execute("BEGIN EXCLUSIVE"));
    platform::ClearRecordedMessageBoxes();
    // The waits are counted where SQLite sleeps, so a loaded machine changes nothing.
    vantorel::test_support::InstallPowerCutVfs(false);
    using vantorel::test_support::SleepsSoFar;
    const auto before_start = SleepsSoFar();
    ProgramState s(f.path());
    vantorel::OpenTaskDatabase(s);
    // Once, not once per statement (ten statements of two seconds froze the window for 20 s).
    EXPECT_GT(SleepsSoFar().calls, before_start.calls) << "the start waits for the lock";
    EXPECT_LE(SleepsSoFar().microseconds - before_start.microseconds,
              int64_t{vantorel::kStartLockWaitMs} * 1000 + 100'000);
    ASSERT_EQ(platform::RecordedMessageBoxes().size(), 1u);
    EXPECT_EQ(platform::RecordedMessageBoxes()[0].text,
              vantorel::DataFileProblemText(DataFileProblem::kLocked));
    EXPECT_EQ(s.TaskCount(), 0u);
    EXPECT_TRUE(s.TaskChangesRefused.load());
    const auto before_write = SleepsSoFar();
    EXPECT_FALSE(vantorel::StoreReminderSettings(s.TaskDatabase(), "1", 1));
    EXPECT_EQ(SleepsSoFar().calls, before_write.calls) << "a statement no longer waits";
    other.Execute("ROLLBACK");
}

// True when this thread can still write the file or make a file in the folder.
bool FolderOrFileWritable(const std::string& folder, const std::string& file) {
    const bool folder_writable = access(folder.c_str(), F_OK) == 0 && [&] {
        const int fd = open(folder.c_str(), O_TMPFILE | O_WRONLY, 0600);
        if (fd >= 0) close(fd);
        return fd >= 0;
    }();
    const int fd = file.empty() ? -1 : open(file.c_str(), O_WRONLY);
    if (fd >= 0) close(fd);
    const bool file_writable = fd >= 0;
    struct stat st {};
    const bool folder_read_only = stat(folder.c_str(), &st) == 0 && (st.st_mode & 0222) == 0;
    return folder_read_only ? folder_writable : file_writable;
}

// Nothing can be written: a read-only file, or a folder that takes no new file (SQLite journals
// every write in a new file beside data.db). The tasks there are loaded; changes are refused.
TEST(DataFile, AReadOnlyFileOrFolderLoadsItsTasksButRefusesChanges) {
    struct Case {
        const char* name;
        bool file_exists;
        mode_t file_mode;
        mode_t folder_mode;
        DataFileProblem problem;
        size_t tasks;
    };
    const Case cases[] = {
        {"read-only file", true, 0444, 0755, DataFileProblem::kReadOnly, 1},
        {"folder that takes no new file", true, 0644, 0555, DataFileProblem::kReadOnlyFolder, 1},
        {"folder that takes no new file, no data.db yet", false, 0, 0555, DataFileProblem::kReadOnlyFolder, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder root;
        const std::string folder = root.file("data");
        const std::string file = folder + "/data.db";
        ASSERT_TRUE(std::filesystem::create_directory(folder));
        if (c.file_exists) {
            HealthyFileAt(file);
            ASSERT_EQ(chmod(file.c_str(), c.file_mode), 0);
        }
        ASSERT_EQ(chmod(folder.c_str(), c.folder_mode), 0);
        const std::string before = c.file_exists ? FileBytes(file) : "";
        {
            vantorel::test_support::BoundByFilePermissions bound;
            if (FolderOrFileWritable(folder, c.file_exists ? file : ""))
                GTEST_SKIP() << "file permissions do not bind this process";
            platform::ClearRecordedMessageBoxes();
            ProgramState s(folder);
            vantorel::OpenTaskDatabase(s);
            EXPECT_EQ(vantorel::test_support::MessageBoxTexts(),
                      std::vector<std::string>{vantorel::DataFileProblemText(c.problem)});
            EXPECT_EQ(s.TaskCount(), c.tasks);
            EXPECT_TRUE(s.TaskChangesRefused.load());
            if (c.file_exists) {
                EXPECT_FALSE(vantorel::StoreReminderSettings(s.TaskDatabase(), "1", 1));
                EXPECT_FALSE(vantorel::InsertTaskRow(s.TaskDatabase(), Task(100002)));
            }
        }
        ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
        if (c.file_exists) {
            EXPECT_EQ(FileBytes(file), before);
        }
    }
}

// An older client's data.db (rollback journal, a Task table of two columns) that another program,
// a database browser or a backup tool, is reading as the client starts: the upgrade cannot commit
// while it reads. The start says the file is busy, not that it cannot be upgraded; tries while the
// other program still reads change nothing and do not wait; once it lets go the tasks load.
TEST(DataFile, AFileAnotherProgramReadsIsToldBusyAndLoadedOnceItLetsGo) {
    TempFolder f;
    const std::string path = f.file("data.db");
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other,
                           "PRAGMA journal_mode=DELETE;"
                           "CREATE TABLE Task( id INTEGER PRIMARY KEY, bz_tj TEXT , rwid TEXT );"
                           "INSERT INTO Task (bz_tj, rwid) VALUES ('btc_usdt', '100007');"
                           "BEGIN; SELECT count(*) FROM Task;",  // the read stays open
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    platform::ClearRecordedMessageBoxes();
    vantorel::test_support::InstallPowerCutVfs(false);
    ProgramState s(f.path());
    vantorel::OpenTaskDatabase(s);
    const std::vector<std::string> busy{vantorel::DataFileProblemText(DataFileProblem::kLocked)};
    EXPECT_EQ(vantorel::test_support::MessageBoxTexts(), busy);
    EXPECT_NE(busy[0].find("正被另一个程序占用"), std::string::npos);
    EXPECT_EQ(s.TaskCount(), 0u);
    EXPECT_TRUE(s.LoadPending.load());
    EXPECT_TRUE(s.TaskChangesRefused.load());

    for (int i = 0; i < 2; ++i) {
        const auto before = vantorel::test_support::SleepsSoFar();
        EXPECT_FALSE(vantorel::RetryTaskDatabaseLoad(s));
        EXPECT_EQ(vantorel::test_support::SleepsSoFar().calls, before.calls) << "no wait";
        EXPECT_EQ(s.TaskCount(), 0u);
    }

    ASSERT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);
    EXPECT_TRUE(vantorel::RetryTaskDatabaseLoad(s));
    EXPECT_FALSE(s.LoadPending.load());
    EXPECT_FALSE(s.TaskChangesRefused.load());
    ASSERT_EQ(s.TaskCount(), 1u);
    EXPECT_EQ(s.TaskAt(0)->rwxx.rwid, 100007);
    EXPECT_EQ(vantorel::test_support::MessageBoxTexts(), busy) << "nothing more is said";
    EXPECT_TRUE(vantorel::InsertTaskRow(s.TaskDatabase(), Task(100008))) << "upgraded";
    EXPECT_TRUE(vantorel::RetryTaskDatabaseLoad(s)) << "nothing pending: nothing done";
    EXPECT_EQ(s.TaskCount(), 1u);
}

// A data.db whose last rows are still in data.db-wal, as a kill or a power cut leaves it: one task
// in the file, a second only in the log.
void FileWithARowInItsLog(const std::string& path) {
    HealthyFileAt(path);
    sqlite3* killed = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &killed), SQLITE_OK);
    ASSERT_EQ(sqlite3_db_config(killed, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(killed,
                           "PRAGMA wal_autocheckpoint=0;"
                           "INSERT INTO Task (bz_tj, rwid, rwlx) VALUES ('eth_usdt', '100009', '区间交易')",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(killed);
    ASSERT_GT(std::filesystem::file_size(path + "-wal"), 0u);
}

std::vector<int32_t> LoadedIds(const ProgramState& s) {
    std::vector<int32_t> ids;
    for (const auto& task : s.TaskList()) ids.push_back(task.rwxx.rwid);
    return ids;
}

// A folder that takes no new file, its files read-only, cannot use the log in place: the rows it
// holds are read all the same, from a private copy, and nothing is written in the folder.
TEST(DataFile, AReadOnlyFolderShowsTheRowsItsLogHolds) {
    TempFolder root;
    const std::string folder = root.file("data");
    const std::string file = folder + "/data.db";
    ASSERT_TRUE(std::filesystem::create_directory(folder));
    FileWithARowInItsLog(file);
    // As on a read-only mount: neither the folder nor any file in it can be written.
    for (const char* suffix : {"", "-wal", "-shm"}) {
        if (std::filesystem::exists(file + suffix)) {
            ASSERT_EQ(chmod((file + suffix).c_str(), 0444), 0);
        }
    }
    ASSERT_EQ(chmod(folder.c_str(), 0555), 0);
    const std::string before = FileBytes(file);
    const std::string log_before = FileBytes(file + "-wal");
    {
        vantorel::test_support::BoundByFilePermissions bound;
        if (FolderOrFileWritable(folder, file)) GTEST_SKIP() << "file permissions do not bind this process";
        platform::ClearRecordedMessageBoxes();
        ProgramState s(folder);
        vantorel::OpenTaskDatabase(s);
        EXPECT_EQ(vantorel::test_support::MessageBoxTexts(),
                  std::vector<std::string>{vantorel::DataFileProblemText(DataFileProblem::kReadOnlyFolder)});
        EXPECT_EQ(LoadedIds(s), (std::vector<int32_t>{100001, 100009}));
        EXPECT_TRUE(s.TaskChangesRefused.load());
        EXPECT_FALSE(vantorel::InsertTaskRow(s.TaskDatabase(), Task(100002))) << "the copy is read only";
    }
    ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
    EXPECT_EQ(FileBytes(file), before);
    EXPECT_EQ(FileBytes(file + "-wal"), log_before);
}

// A full disk at start: a data.db closed cleanly in the log's mode cannot be opened to write (its
// log's index cannot be made), nor one a kill left with rows in its log. The tasks are shown, read
// only, and the box names the full disk.
TEST(DataFile, AFullDiskAtStartShowsTheTasksReadOnlyAndSaysSo) {
    struct Case {
        const char* name;
        bool rows_in_log;
        std::vector<int32_t> ids;
    } cases[] = {
        {"closed cleanly", false, {100001}},
        {"rows left in the log", true, {100001, 100009}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vantorel::test_support::FillableDisk disk(vantorel::test_support::DiskKind::kTmpfs);
        if (!disk.Available()) GTEST_SKIP() << "no tmpfs can be mounted here";
        const std::string file = disk.file("data.db");
        if (c.rows_in_log) {
            FileWithARowInItsLog(file);
        } else {
            HealthyFileAt(file);
            ASSERT_FALSE(std::filesystem::exists(file + "-wal"));
        }
        std::filesystem::remove(file + "-shm");
        disk.Fill();
        platform::ClearRecordedMessageBoxes();
        ProgramState s(disk.path());
        vantorel::OpenTaskDatabase(s);
        const std::vector<std::string> told = vantorel::test_support::MessageBoxTexts();
        EXPECT_EQ(told, std::vector<std::string>{vantorel::DataFileProblemText(DataFileProblem::kDiskFull)});
        EXPECT_NE(told.at(0).find("磁盘已满"), std::string::npos);
        EXPECT_EQ(LoadedIds(s), c.ids);
        EXPECT_TRUE(s.TaskChangesRefused.load());
        EXPECT_FALSE(vantorel::InsertTaskRow(s.TaskDatabase(), Task(100002)));
        s.Shutdown();
    }
}

// A data.db in the rollback journal's mode as a crash in the middle of a commit leaves it: every
// task's id rewritten by a transaction too large for the cache, so part of it reached data.db
// before the crash, and data.db-journal holds what those pages were. Its tasks are 100001 ... 100600.
void FileWithAHotJournal(const std::string& path) {
    const std::string building = path + ".building";
    {
        Database tables;  // today's tables, then the journal's mode
        ASSERT_TRUE(vantorel::OpenAndPrepare(tables, building));
    }
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(building.c_str(), &db), SQLITE_OK);
    std::string sql = "PRAGMA journal_mode=DELETE; BEGIN;";
    for (int i = 1; i <= 600; ++i)
        sql += "INSERT INTO Task (bz_tj, rwid, rwlx, beizhu) VALUES ('btc_usdt', '" +
               std::to_string(100000 + i) + "', '区间交易', '" + std::string(300, 'p') + "');";
    ASSERT_EQ(sqlite3_exec(db, (sql + "COMMIT;").c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    // A cache of a few pages spills the changed pages into the file before the commit.
    ASSERT_EQ(sqlite3_exec(db, "PRAGMA cache_size=2; BEGIN; UPDATE Task SET rwid = rwid + 900000;", nullptr,
                           nullptr, nullptr),
              SQLITE_OK);
    // The crash: the files as the disk holds them now.
    std::filesystem::copy_file(building, path);
    std::filesystem::copy_file(building + "-journal", path + "-journal");
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    ASSERT_NE(FileBytes(path), FileBytes(building)) << "part of the commit is in the file";
    std::filesystem::remove(building);
}

// A folder that takes no change (as on a read-only mount): the commit a crash cut short cannot be
// rolled back in place, and is shown as it was before the commit, never half written, from a
// private copy; nothing in the folder changes. (Where data.db can be written, SQLite's first read
// rolls the journal back in place.)
TEST(DataFile, AHotJournalIsRolledBackInTheReadOnlyView) {
    TempFolder root;
    const std::string folder = root.file("data");
    ASSERT_TRUE(std::filesystem::create_directory(folder));
    const std::string file = folder + "/data.db";
    FileWithAHotJournal(file);
    for (const char* suffix : {"", "-journal"}) ASSERT_EQ(chmod((file + suffix).c_str(), 0444), 0);
    ASSERT_EQ(chmod(folder.c_str(), 0555), 0);
    const std::string file_before = FileBytes(file);
    const std::string journal_before = FileBytes(file + "-journal");
    std::vector<int32_t> before;
    for (int i = 1; i <= 600; ++i) before.push_back(100000 + i);
    {
        vantorel::test_support::BoundByFilePermissions bound;
        if (FolderOrFileWritable(folder, file)) GTEST_SKIP() << "file permissions do not bind this process";
        platform::ClearRecordedMessageBoxes();
        ProgramState s(folder);
        vantorel::OpenTaskDatabase(s);
        EXPECT_EQ(vantorel::test_support::MessageBoxTexts(),
                  std::vector<std::string>{vantorel::DataFileProblemText(DataFileProblem::kReadOnlyFolder)});
        EXPECT_EQ(LoadedIds(s), before);
        s.Shutdown();
    }
    ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
    EXPECT_TRUE(FileBytes(file) == file_before) << "data.db unchanged";
    EXPECT_TRUE(FileBytes(file + "-journal") == journal_before) << "data.db-journal unchanged";
}

// --- The log and the file it belongs to ----------------------------------------------------------

namespace fs = std::filesystem;

// The task ids of the file at `path` read alone, without any log beside it: what the file itself
// holds.
std::vector<int32_t> IdsInTheFileAlone(const std::string& path) {
    TempFolder alone;
    fs::copy_file(path, alone.file("data.db"));
    ProgramState s(alone.path());
    vantorel::OpenTaskDatabase(s);
    std::vector<int32_t> ids = LoadedIds(s);
    s.Shutdown();
    return ids;
}

std::vector<std::string> LogsSetAside(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().starts_with("data.db-wal.orphan-"))
            names.push_back(entry.path());
    return names;
}

// A client trading when data.db loses its place: its rows go into the file it holds, through its
// own descriptors, at the halt and again at the close (SQLite's close skips the checkpoint of a file
// that moved), and the box says where they are. The next start begins with what data.db is then,
// no log of the old file replayed onto it.
TEST(DataFile, TheRowsOfARunStayWithTheFileItHoldsWhenDataDbIsRenamedOrReplaced) {
    struct Case {
        const char* name;
        std::function<void(const std::string& folder, const std::string& backup)> happen;
        const char* kept_in;              // the file that holds the run's rows, "" for a copy made
        std::vector<int32_t> next_start;  // the tasks the next start shows
    } cases[] = {
        {"data.db renamed",
         [](const std::string& folder, const std::string&) {
             fs::rename(folder + "/data.db", folder + "/data.db.bak");
         },
         "data.db.bak",
         {}},
        {"data.db removed",
         [](const std::string& folder, const std::string&) { fs::remove(folder + "/data.db"); },
         "",
         {}},
        {"a backup renamed over data.db",
         [](const std::string& folder, const std::string& backup) {
             fs::rename(backup, folder + "/data.db");
         },
         "",
         {100001}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder root;
        const std::string folder = root.file("data");
        ASSERT_TRUE(fs::create_directory(folder));
        HealthyFileAt(root.file("backup.db"));
        const std::string backup_bytes = FileBytes(root.file("backup.db"));
        std::string copy;
        std::string where;
        {
            DataFolderLock lock(folder);
            ASSERT_EQ(lock.state(), DataFolderLock::State::kHeld);
            ProgramState s(folder);
            ASSERT_TRUE(vantorel::OpenTaskDatabase(s));
            for (int32_t id : {200001, 200002, 200003})
                ASSERT_TRUE(vantorel::InsertTaskRow(s.TaskDatabase(), Task(id)));
            ASSERT_GT(fs::file_size(folder + "/data.db-wal"), 0u) << "the rows are in the log";

            c.happen(folder, root.file("backup.db"));
            ASSERT_FALSE(lock.StillHeld());
            where = vantorel::KeepRowsWithHeldFile(lock, s.TaskDatabase(), copy);
            // An order's outcome written after the halt, then the close.
            ASSERT_TRUE(vantorel::InsertTaskRow(s.TaskDatabase(), Task(200004)));
            EXPECT_EQ(vantorel::KeepRowsWithHeldFile(lock, s.TaskDatabase(), copy), where) << "the same file";
            s.Shutdown();
        }
        const std::string kept = *c.kept_in ? folder + "/" + c.kept_in : copy;
        if (*c.kept_in) {
            EXPECT_EQ(where, vantorel::kRowsInRenamedFileText + kept);
        } else {
            EXPECT_EQ(where, vantorel::kRowsCopiedText + kept);
            EXPECT_TRUE(kept.starts_with(folder + "/data.db.replaced-")) << kept;
        }
        EXPECT_EQ(IdsInTheFileAlone(kept), (std::vector<int32_t>{200001, 200002, 200003, 200004}));

        // The next start, as the box asks.
        DataFolderLock lock(folder);
        platform::ClearRecordedMessageBoxes();
        ProgramState s(folder);
        vantorel::OpenTaskDatabase(s);
        EXPECT_EQ(LoadedIds(s), c.next_start);
        EXPECT_TRUE(vantorel::test_support::MessageBoxTexts().empty());
        EXPECT_TRUE(LogsSetAside(folder).empty()) << "the log was emptied into the held file";
        s.Shutdown();
        if (!c.next_start.empty()) {
            EXPECT_EQ(FileBytes(folder + "/data.db"), backup_bytes)
                << "nothing of the run reached the backup";
        }
    }
}

// Files another client took in place of the held ones: the client writes nothing, neither its log
// into the held file (the log's name is the other client's now) nor anything into theirs.
TEST(DataFile, NothingIsWrittenWhenAnotherClientHoldsTheFilesPutInPlace) {
    TempFolder root;
    const std::string folder = root.file("data");
    ASSERT_TRUE(fs::create_directory(folder));
    DataFolderLock lock(folder);
    ASSERT_EQ(lock.state(), DataFolderLock::State::kHeld);
    ProgramState s(folder);
    ASSERT_TRUE(vantorel::OpenTaskDatabase(s));
    ASSERT_TRUE(vantorel::InsertTaskRow(s.TaskDatabase(), Task(200001)));
    fs::rename(folder + "/data.db", folder + "/data.db.bak");
    fs::remove(folder + "/" + vantorel::kDataFolderLockName);
    const DataFolderLock other(folder);  // locks as a second client does
    ASSERT_EQ(other.state(), DataFolderLock::State::kHeld);
    const std::string held_before = FileBytes(folder + "/data.db.bak");
    const std::string log_before = FileBytes(folder + "/data.db-wal");

    std::string copy;
    EXPECT_EQ(vantorel::KeepRowsWithHeldFile(lock, s.TaskDatabase(), copy),
              vantorel::kAnotherClientHoldsFolderText);
    EXPECT_EQ(FileBytes(folder + "/data.db.bak"), held_before);
    EXPECT_EQ(FileBytes(folder + "/data.db-wal"), log_before);
    EXPECT_EQ(fs::file_size(folder + "/data.db"), 0u);
    EXPECT_TRUE(copy.empty());
    s.Shutdown();
}

// The files of `path` as a kill leaves them after `write` on the client's own connection: copied while
// the connection is open, so the log holds the rows SQLite has not yet put into the file.
void KilledAfter(const std::string& path, const std::string& image,
                 const std::function<void(Database&)>& write) {
    Database db;
    ASSERT_TRUE(db.Open(path));
    write(db);
    fs::copy_file(path, image, fs::copy_options::overwrite_existing);
    fs::copy_file(path + "-wal", image + "-wal", fs::copy_options::overwrite_existing);
    db.Shutdown();
}

// A start that finds a log: replayed where it is data.db's own, set aside where it belongs to
// another file (a backup put back over data.db, a data.db made new and empty), so the start shows
// exactly what data.db holds.
TEST(DataFile, ALogOfAnotherFileIsSetAsideAtStartAndDataDbShownAsItIs) {
    struct Case {
        const char* name;
        // Makes data.db (and its log) at the path in its folder from `older` (a clean file holding
        // task 100001, taken before 100002 was written) and `killed` (data.db killed with 100003 in
        // its log).
        std::function<void(const std::string& path, const std::string& older, const std::string& killed)>
            make;
        vantorel::LogOwner owner;
        std::vector<int32_t> ids;
    } cases[] = {
        {"a kill left data.db's own log",
         [](const std::string& path, const std::string&, const std::string& killed) {
             fs::copy_file(killed, path);
             fs::copy_file(killed + "-wal", path + "-wal");
         },
         vantorel::LogOwner::kThisFile,
         {100001, 100002, 100003}},
        {"an older backup renamed over data.db",
         [](const std::string& path, const std::string& older, const std::string& killed) {
             fs::copy_file(older, path);
             fs::copy_file(killed + "-wal", path + "-wal");
         },
         vantorel::LogOwner::kAnotherFile,
         {100001}},
        {"data.db made new and empty beside the log",
         [](const std::string& path, const std::string&, const std::string& killed) {
             std::ofstream{path};
             fs::copy_file(killed + "-wal", path + "-wal");
         },
         vantorel::LogOwner::kAnotherFile,
         {}},
    };
    TempFolder sources;
    const std::string older = sources.file("older.db");
    const std::string live = sources.file("live.db");
    const std::string killed = sources.file("killed.db");
    HealthyFileAt(live);
    fs::copy_file(live, older);
    {
        Database db;  // written and closed cleanly: the file moves on from the backup
        ASSERT_TRUE(db.Open(live));
        ASSERT_TRUE(vantorel::InsertTaskRow(db, Task(100002)));
        db.Shutdown();
    }
    KilledAfter(live, killed, [](Database& db) { ASSERT_TRUE(vantorel::InsertTaskRow(db, Task(100003))); });

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const std::string path = folder.file("data.db");
        c.make(path, older, killed);
        const std::string log = FileBytes(path + "-wal");
        EXPECT_EQ(vantorel::OwnerOfLog(path), c.owner);

        platform::ClearRecordedMessageBoxes();
        ProgramState s(folder.path());
        vantorel::OpenTaskDatabase(s);
        EXPECT_EQ(LoadedIds(s), c.ids);
        const std::vector<std::string> aside = LogsSetAside(folder.path());
        if (c.owner == vantorel::LogOwner::kAnotherFile) {
            ASSERT_EQ(aside.size(), 1u);
            EXPECT_EQ(FileBytes(aside[0]), log) << "set aside whole";
            EXPECT_EQ(vantorel::test_support::MessageBoxTexts(),
                      std::vector<std::string>{vantorel::LogSetAsideText(aside[0])});
            EXPECT_NE(vantorel::LogSetAsideText(aside[0]).find("data.db-wal.orphan-"), std::string::npos);
        } else {
            EXPECT_TRUE(aside.empty());
            EXPECT_TRUE(vantorel::test_support::MessageBoxTexts().empty());
        }
        s.Shutdown();
    }
}

}  // namespace
