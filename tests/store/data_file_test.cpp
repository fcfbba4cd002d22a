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
#include "tests/support/log_holder_process.h"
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

// The names a client must leave alone once its folder was taken from under it: data.db, its log and
// the log's index, each as bytes ("<none>" when missing).
std::vector<std::string> FolderNames(const std::string& folder) {
    std::vector<std::string> bytes;
    for (const char* name : {"/data.db", "/data.db-wal", "/data.db-shm"})
        bytes.push_back(fs::exists(folder + name) ? FileBytes(folder + name) : "<none>");
    return bytes;
}

// SQLite's own verdict on the file at `path` read alone, without a log: "ok" when it is whole.
std::string IntegrityAlone(const std::string& path) {
    TempFolder alone;
    fs::copy_file(path, alone.file("data.db"));
    sqlite3* db = nullptr;
    std::string verdict = "<not opened>";
    if (sqlite3_open_v2(alone.file("data.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* check = nullptr;
        if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &check, nullptr) == SQLITE_OK &&
            sqlite3_step(check) == SQLITE_ROW)
            verdict = reinterpret_cast<const char*>(sqlite3_column_text(check, 0));
        sqlite3_finalize(check);
    }
    sqlite3_close_v2(db);
    return verdict;
}

// Another folder's files, as a restore would bring them: client.lock, and a data.db holding task
// 100001 in the file and 100009 only in its log (the other client was killed).
void AnotherFolderAt(const std::string& folder) {
    ASSERT_TRUE(fs::create_directories(folder));
    std::ofstream(folder + "/" + vantorel::kDataFolderLockName);
    FileWithARowInItsLog(folder + "/data.db");
    fs::remove(folder + "/data.db-shm");
}

// A client trading when its data folder is taken from under it. At the halt its rows go into the
// file it holds (through its own descriptors), and its connection moves to the file the box names:
// the renamed file, data.db renamed out of the folder's name, or a copy where the file has no name.
// Rows it writes after the halt (the outcome of an order it still follows) go there alone: nothing
// reaches data.db, data.db-wal or data.db-shm in the folder again, also while a second client runs
// there. That second client finds the folder's files as they were put there, whole, with none of
// the first client's rows; and the named file holds every row of the run.
TEST(DataFile, AHaltedClientWritesOnlyIntoTheFileTheBoxNames) {
    struct Case {
        const char* name;
        // Takes the folder from the client; `other` holds another folder's files.
        std::function<void(const std::string& folder, const std::string& other)> happen;
        const char* said;                // the box's sentence before the file's name
        const char* kept_in;             // the file named, in the folder; "" for a copy made
        std::vector<int32_t> other_ids;  // what the folder's data.db holds for the next client
        bool next_runs_beside;           // a second client can start while this one runs
    } cases[] = {
        {"data.db renamed",
         [](const std::string& folder, const std::string&) {
             fs::rename(folder + "/data.db", folder + "/data.db.bak");
         },
         vantorel::kRowsInRenamedFileText,
         "data.db.bak",
         {},
         false},
        {"data.db removed",
         [](const std::string& folder, const std::string&) { fs::remove(folder + "/data.db"); },
         vantorel::kRowsCopiedText,
         "",
         {},
         false},
        {"another folder's data.db and its log put in its place",
         [](const std::string& folder, const std::string& other) {
             fs::rename(other + "/data.db", folder + "/data.db");
             fs::rename(other + "/data.db-wal", folder + "/data.db-wal");
         },
         vantorel::kRowsCopiedText,
         "",
         {100001, 100009},
         false},
        {"client.lock removed",
         [](const std::string& folder, const std::string&) {
             fs::remove(folder + "/" + vantorel::kDataFolderLockName);
         },
         vantorel::kRowsMovedText,
         "data.db.moved",
         {},
         true},
        {"the whole folder restored from another folder's files",
         [](const std::string& folder, const std::string& other) {
             for (const char* name : {"/client.lock", "/data.db", "/data.db-wal"})
                 fs::rename(other + name, folder + name);
             fs::remove(folder + "/data.db-shm");
         },
         vantorel::kRowsCopiedText,
         "",
         {100001, 100009},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder root;
        const std::string folder = root.file("data");
        ASSERT_TRUE(fs::create_directory(folder));
        AnotherFolderAt(root.file("other"));
        std::string where;
        std::string kept;
        std::vector<std::string> folder_after_halt;
        // The next client on the folder: it finds the folder's files as they were put there, and
        // where it makes a new data.db it names the file the client named (a file the user renamed
        // is the user's to know).
        auto next_start = [&] {
            platform::ClearRecordedMessageBoxes();
            ProgramState next(folder);
            vantorel::OpenTaskDatabase(next);
            EXPECT_EQ(LoadedIds(next), c.other_ids);
            EXPECT_TRUE(LogsSetAside(folder).empty()) << "no log of this run lay in the folder";
            const std::vector<std::string> told = vantorel::test_support::MessageBoxTexts();
            if (c.other_ids.empty() && std::string(c.kept_in) != "data.db.bak") {
                EXPECT_EQ(told, std::vector<std::string>{
                                    vantorel::EarlierDataFilesText({fs::path(kept).filename().string()})});
            } else {
                EXPECT_TRUE(told.empty()) << told[0];
            }
            next.Shutdown();
        };
        {
            DataFolderLock lock(folder);
            ASSERT_EQ(lock.state(), DataFolderLock::State::kHeld);
            ProgramState s(folder);
            ASSERT_TRUE(vantorel::OpenTaskDatabase(s));
            for (int32_t id : {200001, 200002, 200003})
                ASSERT_TRUE(vantorel::InsertTaskRow(s.TaskDatabase(), Task(id)));
            ASSERT_GT(fs::file_size(folder + "/data.db-wal"), 0u) << "the rows are in the log";

            c.happen(folder, root.file("other"));
            ASSERT_FALSE(lock.StillHeld());
            vantorel::HeldFile held;
            where = vantorel::KeepRowsWithHeldFile(lock, s.TaskDatabase(), held);
            kept = held.path;
            ASSERT_FALSE(kept.empty()) << where;
            if (*c.kept_in) {
                EXPECT_EQ(kept, folder + "/" + c.kept_in);
            } else {
                EXPECT_TRUE(kept.starts_with(folder + "/data.db.replaced-")) << kept;
            }
            EXPECT_EQ(where, c.said + kept + vantorel::kRowsGoOnThereText);
            EXPECT_EQ(s.TaskDatabase().Path(), kept) << "the connection moved";
            folder_after_halt = FolderNames(folder);

            // The outcome of an order followed after the halt.
            ASSERT_TRUE(vantorel::InsertTaskRow(s.TaskDatabase(), Task(200004)));
            EXPECT_EQ(FolderNames(folder), folder_after_halt) << "nothing reached the folder's names";

            // A second client starts on the folder while this one still runs: where client.lock is
            // still this one's it is refused, elsewhere it runs beside it.
            {
                DataFolderLock next_lock(folder);
                if (c.next_runs_beside) {
                    ASSERT_EQ(next_lock.state(), DataFolderLock::State::kHeld);
                    next_start();
                } else {
                    EXPECT_EQ(next_lock.state(), DataFolderLock::State::kInUse);
                }
            }
            ASSERT_TRUE(vantorel::InsertTaskRow(s.TaskDatabase(), Task(200005)));
            EXPECT_EQ(vantorel::KeepRowsWithHeldFile(lock, s.TaskDatabase(), held), where) << "the same file";
            s.Shutdown();
        }
        if (!c.next_runs_beside) {
            const DataFolderLock next_lock(folder);
            ASSERT_EQ(next_lock.state(), DataFolderLock::State::kHeld);
            next_start();
        }
        EXPECT_EQ(IdsInTheFileAlone(kept), (std::vector<int32_t>{200001, 200002, 200003, 200004, 200005}));
        EXPECT_EQ(IntegrityAlone(kept), "ok");
        if (!c.other_ids.empty()) {
            EXPECT_EQ(IntegrityAlone(folder + "/data.db"), "ok");
            EXPECT_EQ(IdsInTheFileAlone(folder + "/data.db"), c.other_ids) << "its own rows only";
        }
    }
}

// Files another client took in place of the held ones: the client writes nothing, neither its log
// into the held file (the log's name is the other client's now) nor anything into theirs, and its
// close removes nothing at those names.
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
    const std::vector<std::string> names_before = FolderNames(folder);

    vantorel::HeldFile held;
    EXPECT_EQ(vantorel::KeepRowsWithHeldFile(lock, s.TaskDatabase(), held),
              vantorel::kAnotherClientHoldsFolderText);
    EXPECT_TRUE(held.path.empty());
    EXPECT_EQ(FileBytes(folder + "/data.db.bak"), held_before);
    EXPECT_EQ(fs::file_size(folder + "/data.db"), 0u);
    s.Shutdown();
    EXPECT_EQ(FolderNames(folder), names_before) << "the close left the folder's names alone";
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

// Runs `sql` on the file at `path` through a connection of another program: no log identity, and
// closed as SQLite closes (the log written into the file), or left as a kill leaves it.
void OtherProgram(const std::string& path, const std::string& sql, bool killed = false) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    if (killed) sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
}

// Page 1's change counter in the file at `path` (big-endian at offset 24).
uint32_t CounterOf(const std::string& path) {
    const std::string header = FileBytes(path).substr(0, 28);
    uint32_t counter = 0;
    for (size_t i = 24; i < 28; ++i) counter = counter << 8 | static_cast<unsigned char>(header[i]);
    return counter;
}

// The first page-1 frame's change counter in the log at `path` + "-wal" (4 KB pages).
uint32_t FirstLogCounterOf(const std::string& path) {
    const std::string log = FileBytes(path + "-wal");
    for (size_t at = 32; at + 24 + 4096 <= log.size(); at += 24 + 4096) {
        const auto* frame = reinterpret_cast<const unsigned char*>(log.data() + at);
        if ((frame[0] | frame[1] | frame[2]) == 0 && frame[3] == 1)
            return uint32_t{frame[24 + 24]} << 24 | uint32_t{frame[24 + 25]} << 16 |
                   uint32_t{frame[24 + 26]} << 8 | frame[24 + 27];
    }
    return 0;
}

// A log is tied to its file by the identity each of the client's logs carries from its first commit,
// not by the change counter alone: a log beside a file whose counter happens to fit (a backup of the
// same database changed once in another program, a young data.db of another folder) is set aside;
// the file's own log is replayed after a kill at any step of its life, also where a checkpoint has
// already copied part of it into the file; a log of a program that gives none is judged by the
// counter.
TEST(DataFile, ALogIsTiedToItsFileByTheIdentityItCarries) {
    TempFolder sources;
    // The client's own file: 100001 written and checkpointed (V1), then 100002 and 100003 in a log
    // begun on V1 that a kill left; `backup` is V1 changed once by another program.
    const std::string live = sources.file("live.db");
    HealthyFileAt(live);
    const std::string backup = sources.file("backup.db");
    fs::copy_file(live, backup);
    OtherProgram(backup, "INSERT INTO Task (rwid, beizhu) VALUES ('100077', hex(randomblob(3000)))");
    const std::string killed = sources.file("killed.db");
    KilledAfter(live, killed, [](Database& db) {
        ASSERT_TRUE(vantorel::InsertTaskRow(db, Task(100002)));
        ASSERT_TRUE(vantorel::InsertTaskRow(db, Task(100003)));
    });
    // The same log after a checkpoint copied it into the file without emptying it (a kill in the
    // middle of SQLite's checkpoint at 1,000 frames).
    const std::string part = sources.file("part.db");
    fs::copy_file(killed, part);
    fs::copy_file(killed + "-wal", part + "-wal");
    const std::string part_log = FileBytes(part + "-wal");
    OtherProgram(part, "PRAGMA wal_checkpoint(PASSIVE)", true);
    ASSERT_EQ(FileBytes(part + "-wal"), part_log);
    ASSERT_NE(FileBytes(part), FileBytes(killed)) << "part of the log is in the file";
    // The log's first commit after a checkpoint emptied it: the identity and the write.
    const std::string restarted = sources.file("restarted.db");
    KilledAfter(live, restarted, [](Database& db) {
        ASSERT_TRUE(vantorel::InsertTaskRow(db, Task(100004)));
        ASSERT_TRUE(db.CheckpointLog());
        ASSERT_TRUE(vantorel::InsertTaskRow(db, Task(100005)));
    });
    // A young data.db of another folder, made and killed as this one was: its counters are alike.
    const std::string young = sources.file("young.db");
    HealthyFileAt(young);
    KilledAfter(young, sources.file("young-killed.db"),
                [](Database& db) { ASSERT_TRUE(vantorel::InsertTaskRow(db, Task(300001))); });
    // An older client's file and the log a kill left it, with page 1 in it (a table made): no
    // identity, so the change counter judges it.
    const std::string older = sources.file("older.db");
    OtherProgram(
        older,
        "PRAGMA journal_mode=WAL; CREATE TABLE Task( id INTEGER PRIMARY KEY, bz_tj TEXT , rwid TEXT );"
        "INSERT INTO Task (bz_tj, rwid) VALUES ('btc_usdt', '400001')");
    OtherProgram(
        older, "CREATE TABLE Results(x); INSERT INTO Task (bz_tj, rwid) VALUES ('btc_usdt', '400002')", true);

    // An older client's file at this client's first open, killed before its identity reached the
    // file: the log carries the first identity, the file none.
    const std::string first_open = sources.file("first-open.db");
    OtherProgram(first_open,
                 "PRAGMA journal_mode=WAL; CREATE TABLE Task( id INTEGER PRIMARY KEY, bz_tj TEXT , "
                 "rwid TEXT );INSERT INTO Task (bz_tj, rwid) VALUES ('btc_usdt', '600001')");
    KilledAfter(first_open, sources.file("first-open-killed.db"), [](Database& db) {
        ASSERT_TRUE(db.Execute("INSERT INTO Task (bz_tj, rwid) VALUES ('btc_usdt', '600002')"));
    });

    ASSERT_EQ(FirstLogCounterOf(killed), CounterOf(backup))
        << "the backup's counter is one the log holds: the counter alone takes it";
    ASSERT_EQ(FirstLogCounterOf(sources.file("young-killed.db")), CounterOf(killed) + 1)
        << "the young file's log fits this file's counter";

    struct Case {
        const char* name;
        std::string file;  // data.db
        std::string log;   // beside it as data.db-wal
        vantorel::LogOwner owner;
        std::vector<int32_t> ids;
    } cases[] = {
        {"its own log, as a kill left it",
         killed,
         killed,
         vantorel::LogOwner::kThisFile,
         {100001, 100002, 100003}},
        {"its own log, partly in the file already",
         part,
         part,
         vantorel::LogOwner::kThisFile,
         {100001, 100002, 100003}},
        {"its own log begun anew after a checkpoint",
         restarted,
         restarted,
         vantorel::LogOwner::kThisFile,
         {100001, 100002, 100003, 100004, 100005}},
        {"a backup of the same database changed once in another program",
         backup,
         killed,
         vantorel::LogOwner::kAnotherFile,
         {100001, 100077}},
        {"this folder's file beside another folder's young log",
         killed,
         sources.file("young-killed.db"),
         vantorel::LogOwner::kAnotherFile,
         {100001}},
        {"an older client's own log", older, older, vantorel::LogOwner::kThisFile, {400001, 400002}},
        {"an older file's first identity, only in its log",
         sources.file("first-open-killed.db"),
         sources.file("first-open-killed.db"),
         vantorel::LogOwner::kThisFile,
         {600001, 600002}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const std::string path = folder.file("data.db");
        fs::copy_file(c.file, path);
        fs::copy_file(c.log + "-wal", path + "-wal");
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
        } else {
            EXPECT_TRUE(aside.empty());
            EXPECT_TRUE(vantorel::test_support::MessageBoxTexts().empty());
        }
        s.Shutdown();
        EXPECT_EQ(IntegrityAlone(path), "ok");
    }
}

// The identity a file carries: an older client's file gets one at its first open, written into the
// file itself at once; each later log begins with a fresh one, tied to the one before.
TEST(DataFile, AnOlderFileGetsItsIdentityAtItsFirstOpen) {
    TempFolder folder;
    const std::string path = folder.file("data.db");
    OtherProgram(
        path,
        "PRAGMA journal_mode=WAL; CREATE TABLE Task( id INTEGER PRIMARY KEY, bz_tj TEXT , rwid TEXT );");
    auto ids = [&](const std::string& file) {
        const std::string header = FileBytes(file).substr(0, 72);
        auto at = [&](size_t offset) {
            uint32_t value = 0;
            for (size_t i = offset; i < offset + 4; ++i)
                value = value << 8 | static_cast<unsigned char>(header[i]);
            return value;
        };
        return std::pair{at(60), at(68)};
    };
    ASSERT_EQ(ids(path), (std::pair<uint32_t, uint32_t>{0, 0}));
    const uint32_t counter_before = CounterOf(path);
    Database db;
    ASSERT_EQ(vantorel::OpenDataFile(db, path), DataFileProblem::kNone);
    const auto first = ids(path);
    EXPECT_EQ(first.first, vantorel::LogBaseOf(0, counter_before));
    EXPECT_NE(first.second, 0u) << "in the file, not only in its log";
    ASSERT_TRUE(db.CheckpointLog());
    const uint32_t counter = CounterOf(path);
    ASSERT_TRUE(vantorel::InsertTaskRow(db, Task(100001)));
    ASSERT_TRUE(db.CheckpointLog());
    const auto second = ids(path);
    EXPECT_EQ(second.first, vantorel::LogBaseOf(first.second, counter)) << "the next log began on the first";
    EXPECT_NE(second.second, first.second);
    db.Shutdown();
}

// A start that finds data.db damaged, or finds that its log would leave it damaged, changes
// nothing: data.db and its log keep every byte (the check reads them on a connection that cannot
// write and never checkpoints at its close), the box says so and names the log, and every later
// start finds the same.
TEST(DataFile, AnOpenThatFindsDamageChangesNothing) {
    struct Case {
        const char* name;
        std::function<void(const std::string& path, const std::string& sources)> make;
        bool file_whole_alone;  // data.db read without its log is whole
    } cases[] = {
        {"damaged pages, with the log a kill left",
         [](const std::string& path, const std::string&) {
             FileWithARowInItsLog(path);
             std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
             file.seekp(4096);
             file << std::string(8192, '\x5a');
         },
         false},
        // An older client's file (no identity) beside another older file's log whose change counter
        // fits it: judged by the counter, its replay would leave the file malformed.
        {"an intact file that another file's log would damage",
         [](const std::string& path, const std::string& sources) {
             const std::string make =
                 "PRAGMA journal_mode=WAL; CREATE TABLE Task( id INTEGER PRIMARY KEY, bz_tj TEXT ,"
                 " rwid TEXT, beizhu TEXT );";
             OtherProgram(path,
                          make +
                              "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 40) "
                              "INSERT INTO Task (rwid, beizhu) SELECT i, hex(randomblob(2000)) FROM n");
             const std::string other = sources + "/other.db";
             OtherProgram(other, make + "INSERT INTO Task (rwid, beizhu) VALUES ('7', 'x')");
             OtherProgram(
                 other,
                 "CREATE TABLE Extra(x); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                 "WHERE i < 8) INSERT INTO Extra SELECT randomblob(3000) FROM n",
                 true);
             fs::copy_file(other + "-wal", path + "-wal");
             ASSERT_EQ(vantorel::OwnerOfLog(path), vantorel::LogOwner::kThisFile) << "the counter takes it";
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        TempFolder sources;
        const std::string path = folder.file("data.db");
        c.make(path, sources.path());
        fs::remove(path + "-shm");
        const std::string file_before = FileBytes(path);
        const std::string log_before = FileBytes(path + "-wal");
        ASSERT_FALSE(log_before.empty());
        EXPECT_EQ(IntegrityAlone(path) == "ok", c.file_whole_alone);
        const std::string told =
            vantorel::DataFileProblemText(DataFileProblem::kDamaged) + vantorel::kLogKeptText;
        for (int start = 0; start < 2; ++start) {
            platform::ClearRecordedMessageBoxes();
            {
                DataFolderLock lock(folder.path());
                ProgramState s(folder.path());
                vantorel::OpenTaskDatabase(s);
                EXPECT_EQ(vantorel::test_support::MessageBoxTexts(), std::vector<std::string>{told});
                EXPECT_EQ(s.TaskCount(), 0u);
                EXPECT_TRUE(s.TaskChangesRefused.load());
                EXPECT_FALSE(vantorel::InsertTaskRow(s.TaskDatabase(), Task(100002)));
            }
            EXPECT_TRUE(FileBytes(path) == file_before) << "data.db keeps its bytes";
            EXPECT_TRUE(FileBytes(path + "-wal") == log_before) << "its log keeps its bytes";
            EXPECT_FALSE(fs::exists(path + "-shm")) << "nothing made beside them stays";
        }
        EXPECT_EQ(IntegrityAlone(path) == "ok", c.file_whole_alone);
    }
}

// A log another process holds open (a client that kept running, a database program) is neither
// judged nor replayed: the start opens nothing, data.db and its log keep every byte, the box names
// the process and how to end it, and the tasks are loaded once it has let go.
TEST(DataFile, AStartNeverOpensALogAnotherProcessHolds) {
    using vantorel::test_support::LogHolderProcess;
    struct Case {
        const char* name;
        LogHolderProcess::Kind kind;
        const char* program;
    } cases[] = {
        {"SQLite's lock on the log's index", LogHolderProcess::Kind::kSqliteConnection, "sqlite3"},
        {"a descriptor on the log", LogHolderProcess::Kind::kDescriptorOnLog, "sh"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const std::string path = folder.file("data.db");
        FileWithARowInItsLog(path);
        LogHolderProcess holder(c.kind, path);
        ASSERT_GT(holder.pid(), 0);
        const std::vector<vantorel::LogHolder> holders{{holder.pid(), c.program}};
        ASSERT_TRUE(LogHolderProcess::Until([&] { return vantorel::ProcessesHoldingLog(path) == holders; }));
        const std::string file_before = FileBytes(path);
        const std::string log_before = FileBytes(path + "-wal");

        DataFolderLock lock(folder.path());
        platform::ClearRecordedMessageBoxes();
        ProgramState s(folder.path());
        EXPECT_FALSE(vantorel::OpenTaskDatabase(s));
        const std::string told = vantorel::LogInUseText(holders) + vantorel::kLogInUseLoadPendingText;
        EXPECT_EQ(vantorel::test_support::MessageBoxTexts(), std::vector<std::string>{told});
        EXPECT_NE(told.find("kill " + std::to_string(holder.pid())), std::string::npos) << told;
        EXPECT_TRUE(s.LoadPending.load());
        EXPECT_TRUE(s.TaskChangesRefused.load());
        EXPECT_EQ(s.TaskCount(), 0u);
        EXPECT_FALSE(vantorel::RetryTaskDatabaseLoad(s)) << "still held";
        EXPECT_FALSE(s.TaskDatabase().IsOpen());
        EXPECT_TRUE(FileBytes(path) == file_before);
        EXPECT_TRUE(FileBytes(path + "-wal") == log_before);
        EXPECT_TRUE(LogsSetAside(folder.path()).empty());

        holder.End();
        EXPECT_TRUE(vantorel::RetryTaskDatabaseLoad(s));
        EXPECT_FALSE(s.LoadPending.load());
        EXPECT_FALSE(s.TaskChangesRefused.load());
        EXPECT_EQ(LoadedIds(s), (std::vector<int32_t>{100001, 100009}));
        EXPECT_EQ(vantorel::test_support::MessageBoxTexts(), std::vector<std::string>{told}) << "said once";
        s.Shutdown();
    }
}

// A log of another file put beside data.db while the start waits for another program to let
// data.db go: the next try of the load checks it as the start does, sets it aside and says so, and
// the load shows data.db as it is.
TEST(DataFile, ALogPutBesideABusyDataDbIsCheckedWhenTheLoadRuns) {
    TempFolder folder;
    const std::string path = folder.file("data.db");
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
    ProgramState s(folder.path());
    vantorel::OpenTaskDatabase(s);
    ASSERT_TRUE(s.LoadPending.load());

    // Another folder's log is put beside it meanwhile.
    TempFolder sources;
    HealthyFileAt(sources.file("young.db"));
    KilledAfter(sources.file("young.db"), sources.file("young-killed.db"),
                [](Database& db) { ASSERT_TRUE(vantorel::InsertTaskRow(db, Task(300001))); });
    fs::copy_file(sources.file("young-killed.db-wal"), path + "-wal");
    const std::string log = FileBytes(path + "-wal");
    platform::ClearRecordedMessageBoxes();
    EXPECT_FALSE(vantorel::RetryTaskDatabaseLoad(s)) << "still busy";
    const std::vector<std::string> aside = LogsSetAside(folder.path());
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(FileBytes(aside[0]), log);
    const std::vector<std::string> told{vantorel::LogSetAsideText(aside[0])};
    EXPECT_EQ(vantorel::test_support::MessageBoxTexts(), told);

    ASSERT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);
    EXPECT_TRUE(vantorel::RetryTaskDatabaseLoad(s));
    EXPECT_EQ(LoadedIds(s), std::vector<int32_t>{100007});
    EXPECT_EQ(vantorel::test_support::MessageBoxTexts(), told) << "said once";
    s.Shutdown();
    EXPECT_EQ(IntegrityAlone(path), "ok");
}

}  // namespace
