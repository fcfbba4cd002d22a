// The client program as a process, at its start.
//
// Two clients on one data folder: the second says so and ends before it opens data.db (so before it
// loads a task or an account, starts a thread or sends a request); the folder is free again once the
// first has ended, however it ended. A lock file that cannot be used ends every start the same way.
// Without a screen (the offscreen platform these run on) such a refusal is said on stderr and the
// start ends at once, with no box that nobody could close.
// SIGTERM while a box of the start is open ends the client through its own close, never by the
// signal's default action.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "client/store/data_file.h"
#include "client/store/data_folder_lock.h"
#include "client/store/pending_order_store.h"
#include "client/store/task_store.h"
#include "tests/support/log_holder_process.h"
#include "tests/support/socket_file.h"
#include "tests/support/temp_data_folder.h"

namespace {

namespace fs = std::filesystem;
using vantorel::test_support::TempFolder;

class ClientProcessTest : public ::testing::Test {
protected:
    void TearDown() override {
        for (pid_t pid : m_children) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    // Starts the client on the test's data folder, stderr to `err`. No session bus: the secret
    // store answers at once that it is not there.
    pid_t Start(const std::string& err) {
        std::vector<std::string> env = {
            "QT_QPA_PLATFORM=offscreen",   "HOME=" + m_root.path(), "XDG_RUNTIME_DIR=" + m_root.path(),
            "VANTOREL_DATA_DIR=" + m_data, "LC_ALL=C.UTF-8",
        };
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string program = VANTOREL_CLIENT_BINARY;
        char* argv[] = {program.data(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        pid_t pid = 0;
        EXPECT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
        m_children.push_back(pid);
        return pid;
    }
    // True when `pid` has data.db of the folder open.
    bool HasDataDbOpen(pid_t pid) const {
        std::error_code ec;
        const fs::path data_db = fs::path(m_data) / "data.db";
        for (fs::directory_iterator it("/proc/" + std::to_string(pid) + "/fd", ec), end; !ec && it != end;
             it.increment(ec)) {
            std::error_code link_ec;
            if (fs::read_symlink(it->path(), link_ec) == data_db) return true;
        }
        return false;
    }
    // True when `pid` has data.db's log open: SQLite has opened data.db (after the signal handlers).
    bool HasLogOpen(pid_t pid) const {
        std::error_code ec;
        const fs::path log = fs::path(m_data) / "data.db-wal";
        for (fs::directory_iterator it("/proc/" + std::to_string(pid) + "/fd", ec), end; !ec && it != end;
             it.increment(ec)) {
            std::error_code link_ec;
            if (fs::read_symlink(it->path(), link_ec) == log) return true;
        }
        return false;
    }
    static std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    static bool Eventually(const std::function<bool()>& done, int ms = 30000) {
        for (int waited = 0; waited < ms; waited += 20) {
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return done();
    }
    static bool Running(pid_t pid) { return waitpid(pid, nullptr, WNOHANG) == 0; }
    // Waits until `err` holds `said`.
    bool Says(const std::string& err, const std::string& said) {
        return Eventually([&] { return Read(err).find(said) != std::string::npos; });
    }
    // Waits for `pid` to end on its own and returns how it ended (its wait status), -1 when it did not.
    int EndedWith(pid_t pid) {
        int status = -1;
        const bool ended = Eventually([&] { return waitpid(pid, &status, WNOHANG) == pid; });
        if (ended) std::erase(m_children, pid);
        return ended ? status : -1;
    }
    // Sends SIGTERM and returns how the process ended (its wait status), -1 when it did not end.
    int Terminate(pid_t pid) {
        kill(pid, SIGTERM);
        return EndedWith(pid);
    }
    static bool ExitedWith(int status, int code) { return WIFEXITED(status) && WEXITSTATUS(status) == code; }

    TempFolder m_root{"vantorel-second-client"};
    std::string m_data = m_root.file("data");
    std::vector<pid_t> m_children;
};

TEST_F(ClientProcessTest, TheSecondClientOnAFolderEndsBeforeItOpensDataDb) {
    ASSERT_TRUE(fs::create_directory(m_data));
    const std::string said = std::string(vantorel::kDataFolderInUseText);

    const pid_t first = Start(m_root.file("first.err"));
    ASSERT_TRUE(Eventually([&] { return HasDataDbOpen(first); })) << Read(m_root.file("first.err"));

    const pid_t second = Start(m_root.file("second.err"));
    const int refused = EndedWith(second);
    EXPECT_TRUE(ExitedWith(refused, 1)) << refused << "\n" << Read(m_root.file("second.err"));
    EXPECT_NE(Read(m_root.file("second.err")).find(said), std::string::npos) << Read(m_root.file("second.err"));
    EXPECT_TRUE(Running(first)) << "the first runs on";
    EXPECT_TRUE(HasDataDbOpen(first));
    EXPECT_EQ(Read(m_root.file("first.err")).find(said), std::string::npos);

    // A client killed outright leaves the folder free for the next start.
    kill(first, SIGKILL);
    waitpid(first, nullptr, 0);
    const pid_t third = Start(m_root.file("third.err"));
    ASSERT_TRUE(Eventually([&] { return HasDataDbOpen(third); })) << Read(m_root.file("third.err"));
    EXPECT_EQ(Read(m_root.file("third.err")).find(said), std::string::npos);
}

// A clean-up removes client.lock while the first client runs: the second client still meets the
// first one's lock on data.db and ends before it uses data.db, and the first, seeing its lock file
// gone, orders nothing more in this run. (A process cannot be clicked here, so the first client does
// not trade; the halt of a trading client is shown in the GUI tests of the engine's wiring.)
TEST_F(ClientProcessTest, ASecondClientIsRefusedAfterClientLockIsRemoved) {
    ASSERT_TRUE(fs::create_directory(m_data));
    const std::string in_use = vantorel::kDataFolderInUseText;
    const std::string lost = "the data folder's lock files were removed or replaced: trading stops";

    const pid_t first = Start(m_root.file("first.err"));
    ASSERT_TRUE(Eventually([&] { return HasDataDbOpen(first); })) << Read(m_root.file("first.err"));
    ASSERT_TRUE(fs::remove(m_data + "/" + vantorel::kDataFolderLockName));

    const pid_t second = Start(m_root.file("second.err"));
    const int refused = EndedWith(second);
    EXPECT_TRUE(ExitedWith(refused, 1)) << refused << "\n" << Read(m_root.file("second.err"));
    EXPECT_TRUE(Says(m_root.file("second.err"), in_use)) << Read(m_root.file("second.err"));
    EXPECT_EQ(Read(m_root.file("second.err")).find("Task"), std::string::npos) << "it never used data.db";
    EXPECT_TRUE(Says(m_root.file("first.err"), lost)) << Read(m_root.file("first.err"));
    EXPECT_TRUE(Running(first)) << "the first runs on";

    // Once the first has ended, a client starts again (and makes a new lock file).
    EXPECT_TRUE(ExitedWith(Terminate(first), 0));
    const pid_t third = Start(m_root.file("third.err"));
    ASSERT_TRUE(Eventually([&] { return HasDataDbOpen(third); })) << Read(m_root.file("third.err"));
    EXPECT_EQ(Read(m_root.file("third.err")).find(in_use), std::string::npos);
    EXPECT_TRUE(fs::exists(m_data + "/" + vantorel::kDataFolderLockName));
}

// client.lock made so that no client can lock it, root included (the tests run as root): a folder, a
// socket (open(2) refuses it to every user: the file nobody can open) and a link into a missing
// folder. Every client says which file and why, and ends before it opens data.db: none trades.
TEST_F(ClientProcessTest, ALockFileNobodyCanUseEndsEveryStart) {
    struct Case {
        const char* name;
        std::function<bool(const std::string& path)> make;
        const char* why;
    } cases[] = {
        {"a folder", [](const std::string& path) { return fs::create_directory(path); }, "Is a directory"},
        {"a socket",
         [](const std::string& path) { return vantorel::test_support::MakeSocketFile(path); },
         "No such device or address"},
        {"a link into a missing folder",
         [](const std::string& path) { return symlink("missing/client.lock", path.c_str()) == 0; },
         "No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(m_data);
        ASSERT_TRUE(fs::create_directory(m_data));
        const std::string lock = m_data + "/" + vantorel::kDataFolderLockName;
        ASSERT_TRUE(c.make(lock));
        const std::string said = std::string(vantorel::kDataFolderLockFailedText) + lock + ": " + c.why;

        for (const char* err : {"first.err", "second.err"}) {
            const int status = EndedWith(Start(m_root.file(err)));
            EXPECT_TRUE(ExitedWith(status, 1)) << status;
            EXPECT_NE(Read(m_root.file(err)).find(said), std::string::npos) << Read(m_root.file(err));
        }
        EXPECT_FALSE(fs::exists(m_data + "/data.db")) << "no client created it";
    }
}

// SIGTERM while a box of the start is open: the box closes, the start ends and the client closes
// as a user's close does, with exit code 0.
TEST_F(ClientProcessTest, SigtermDuringABoxOfTheStartClosesTheClientCleanly) {
    struct Case {
        const char* name;
        std::function<void(const std::string& data_db)> make;
        const char* said;  // on stderr just before the box
        bool untouched;    // data.db keeps its bytes
    } cases[] = {
        {"data.db is no database",
         [](const std::string& data_db) { std::ofstream(data_db) << "not a database, only text"; },
         "data.db不是数据库文件", true},
        {"the last run's order in flight cannot be settled",
         [](const std::string& data_db) {
             vantorel::Database db;
             ASSERT_TRUE(vantorel::OpenAndPrepare(db, data_db));
             vantorel::PendingOrder order;
             order.rwid = 100001;
             order.interruptedContent = "中断";
             ASSERT_TRUE(vantorel::RecordOrderSent(
                 db, {"火币网", "btc_usdt", "区间交易", "市价买入", "已发出", "未知"}, order, nullptr));
             ASSERT_TRUE(
                 db.Execute("CREATE TRIGGER held BEFORE UPDATE ON Single_record "
                            "BEGIN SELECT RAISE(ABORT, 'held'); END"));
         },
         "could not be settled", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(m_data);
        ASSERT_TRUE(fs::create_directory(m_data));
        c.make(m_data + "/data.db");
        const std::string before = Read(m_data + "/data.db");

        const pid_t client = Start(m_root.file("client.err"));
        ASSERT_TRUE(Says(m_root.file("client.err"), c.said)) << Read(m_root.file("client.err"));
        const int status = Terminate(client);
        EXPECT_TRUE(ExitedWith(status, 0)) << status << "\n" << Read(m_root.file("client.err"));
        if (c.untouched) {
            EXPECT_EQ(Read(m_data + "/data.db"), before) << "a file that is no database is never written";
        }
    }
}

// data.db renamed while the client runs, after the client wrote rows (at its start it settles the
// order the last run left on its way: the order's journal row and its record, in the log). The
// client writes them into the renamed file before its box, which names that file, and again at
// its close; the next start makes a new data.db and replays nothing of the old log onto it.
TEST_F(ClientProcessTest, TheRowsOfARunAreInDataDbRenamedWhileItRuns) {
    ASSERT_TRUE(fs::create_directory(m_data));
    const std::string data_db = m_data + "/data.db";
    {
        vantorel::Database db;
        ASSERT_TRUE(vantorel::OpenAndPrepare(db, data_db));
        vantorel::PendingOrder order;
        order.rwid = 100001;
        order.interruptedContent = "第1次买入（已发出，结果未知）";
        ASSERT_TRUE(vantorel::RecordOrderSent(
            db, {"火币网", "btc_usdt", "区间交易", "市价买入", "已发出", "未知"}, order, nullptr));
        db.Shutdown();
    }
    ASSERT_FALSE(fs::exists(data_db + "-wal")) << "closed cleanly";

    const pid_t client = Start(m_root.file("client.err"));
    // Settled by the start (seen through a reader of our own, gone again before the rename).
    ASSERT_TRUE(Eventually([&] {
        vantorel::Database reader;
        const bool settled =
            HasDataDbOpen(client) && reader.Open(data_db) && vantorel::PendingOrders(reader).empty();
        reader.Shutdown();
        return settled;
    })) << Read(m_root.file("client.err"));
    ASSERT_GT(fs::file_size(data_db + "-wal"), 0u) << "the rows are in the log";
    fs::rename(data_db, m_data + "/data.db.bak");
    const std::string told = std::string(vantorel::kRowsInRenamedFileText) + m_data + "/data.db.bak";
    EXPECT_TRUE(Says(m_root.file("client.err"), told)) << Read(m_root.file("client.err"));
    EXPECT_TRUE(ExitedWith(Terminate(client), 0)) << Read(m_root.file("client.err"));

    // The renamed file alone holds the run's rows: the order settled, its record gone.
    TempFolder alone;
    fs::copy_file(m_data + "/data.db.bak", alone.file("data.db"));
    {
        vantorel::Database db;
        ASSERT_TRUE(db.Open(alone.file("data.db")));
        EXPECT_TRUE(vantorel::PendingOrders(db).empty());
        vantorel::Recordset rs = db.Query("SELECT content, Transaction_status FROM Single_record");
        ASSERT_TRUE(rs.RewindAndCount());
        ASSERT_EQ(rs.RowCount(), 1);
        rs.NextRow();
        EXPECT_EQ(rs.FieldText("content"), "第1次买入（已发出，结果未知）");
        db.Shutdown();
    }

    // The next start, as the box asks: a new, empty data.db; nothing of the old log replayed.
    const pid_t next = Start(m_root.file("next.err"));
    // Its tables made: the start has opened data.db (and handles SIGTERM by then).
    ASSERT_TRUE(Eventually([&] {
        vantorel::Database reader;
        const bool made = reader.Open(data_db) &&
                          reader.Query("SELECT count(*) FROM Single_record").RewindAndCount();
        reader.Shutdown();
        return made;
    })) << Read(m_root.file("next.err"));
    EXPECT_TRUE(ExitedWith(Terminate(next), 0)) << Read(m_root.file("next.err"));
    EXPECT_EQ(Read(m_root.file("next.err")).find("data.db-wal"), std::string::npos)
        << Read(m_root.file("next.err"));
    vantorel::Database fresh;
    ASSERT_TRUE(fresh.Open(data_db));
    EXPECT_TRUE(vantorel::PendingOrders(fresh).empty());
    vantorel::Recordset rows = fresh.Query("SELECT count(*) AS n FROM Single_record");
    ASSERT_TRUE(rows.RewindAndCount());
    rows.NextRow();
    EXPECT_EQ(rows.FieldText("n"), "0");
    fresh.Shutdown();
}

// Another process holds data.db's log open (here the sqlite3 program, as a client that kept
// running would): the start says which process and how to end it, and ends before SQLite opens
// data.db; neither data.db nor its log changes. Once that process has ended, a client starts.
TEST_F(ClientProcessTest, AStartEndsWhileAnotherProcessHoldsTheLog) {
    using vantorel::test_support::LogHolderProcess;
    ASSERT_TRUE(fs::create_directory(m_data));
    const std::string data_db = m_data + "/data.db";
    {
        vantorel::Database db;
        ASSERT_TRUE(vantorel::OpenAndPrepare(db, data_db));
        db.Shutdown();
    }
    LogHolderProcess holder(LogHolderProcess::Kind::kSqliteConnection, data_db);
    const std::vector<vantorel::LogHolder> holders{{holder.pid(), "sqlite3"}};
    ASSERT_TRUE(LogHolderProcess::Until([&] { return vantorel::ProcessesHoldingLog(data_db) == holders; }));
    const std::string file_before = Read(data_db);
    const std::string log_before = Read(data_db + "-wal");

    const pid_t refused = Start(m_root.file("refused.err"));
    const int status = EndedWith(refused);
    const std::string said = Read(m_root.file("refused.err"));
    EXPECT_TRUE(ExitedWith(status, 1)) << status << "\n" << said;
    EXPECT_NE(said.find(vantorel::LogInUseText(holders) + vantorel::kLogInUseStartEndsText),
              std::string::npos)
        << said;
    EXPECT_NE(said.find("kill " + std::to_string(holder.pid())), std::string::npos) << said;
    EXPECT_TRUE(Read(data_db) == file_before);
    EXPECT_TRUE(Read(data_db + "-wal") == log_before);

    holder.End();
    const pid_t next = Start(m_root.file("next.err"));
    ASSERT_TRUE(Eventually([&] { return HasLogOpen(next); })) << Read(m_root.file("next.err"));
    EXPECT_TRUE(ExitedWith(Terminate(next), 0)) << Read(m_root.file("next.err"));
}

// The whole data folder restored from another folder's files (client.lock, data.db and its log)
// while a client runs with rows of its own in the log. The client halts and moves to a copy of its
// file that the box names; a second client started before the first is closed runs on the restored
// files and finds them whole with their own rows only; the copy holds the first client's rows.
TEST_F(ClientProcessTest, AClientStartedBesideAHaltedOneFindsTheRestoredFilesWhole) {
    ASSERT_TRUE(fs::create_directory(m_data));
    const std::string data_db = m_data + "/data.db";
    {
        vantorel::Database db;
        ASSERT_TRUE(vantorel::OpenAndPrepare(db, data_db));
        vantorel::PendingOrder order;
        order.rwid = 100001;
        order.interruptedContent = "第1次买入（已发出，结果未知）";
        ASSERT_TRUE(vantorel::RecordOrderSent(
            db, {"火币网", "btc_usdt", "区间交易", "市价买入", "已发出", "未知"}, order, nullptr));
        db.Shutdown();
    }
    // The other folder: its data.db holds task 300001 in the file and 300002 only in its log.
    const std::string other = m_root.file("other");
    ASSERT_TRUE(fs::create_directory(other));
    {
        vantorel::Database db;
        ASSERT_TRUE(vantorel::OpenAndPrepare(db, other + "/data.db"));
        vantorel::TaskRecord task;
        task.bz = {"eth", "usdt"};
        task.rwxx.rwid = 300001;
        ASSERT_TRUE(vantorel::InsertTaskRow(db, task));
        ASSERT_TRUE(db.CheckpointLog());
        task.rwxx.rwid = 300002;
        ASSERT_TRUE(vantorel::InsertTaskRow(db, task));
        fs::copy_file(other + "/data.db", other + "/restored.db");
        fs::copy_file(other + "/data.db-wal", other + "/restored.db-wal");
        db.Shutdown();
    }
    std::ofstream(other + "/client.lock");

    const pid_t first = Start(m_root.file("first.err"));
    ASSERT_TRUE(Eventually([&] {
        vantorel::Database reader;
        const bool settled =
            HasDataDbOpen(first) && reader.Open(data_db) && vantorel::PendingOrders(reader).empty();
        reader.Shutdown();
        return settled;
    })) << Read(m_root.file("first.err"));
    ASSERT_GT(fs::file_size(data_db + "-wal"), 0u) << "the first client's rows are in the log";
    fs::rename(other + "/client.lock", m_data + "/client.lock");
    fs::rename(other + "/restored.db", data_db);
    fs::rename(other + "/restored.db-wal", data_db + "-wal");
    ASSERT_TRUE(Says(m_root.file("first.err"), vantorel::kRowsCopiedText)) << Read(m_root.file("first.err"));
    const std::string said = Read(m_root.file("first.err"));
    const size_t named = said.find(vantorel::kRowsCopiedText) + std::string(vantorel::kRowsCopiedText).size();
    const std::string copy = said.substr(named, said.find('\n', named) - named);
    ASSERT_TRUE(copy.starts_with(m_data + "/data.db.replaced-")) << said;

    const pid_t second = Start(m_root.file("second.err"));
    ASSERT_TRUE(Eventually([&] { return HasLogOpen(second); })) << Read(m_root.file("second.err"));
    EXPECT_TRUE(Running(first)) << "the first still runs";
    EXPECT_TRUE(ExitedWith(Terminate(second), 0)) << Read(m_root.file("second.err"));
    EXPECT_TRUE(ExitedWith(Terminate(first), 0)) << Read(m_root.file("first.err"));
    EXPECT_EQ(Read(m_root.file("second.err")).find("data.db-wal"), std::string::npos) << "no log set aside";

    auto read_alone = [&](const std::string& path, const std::string& sql) {
        TempFolder alone;
        fs::copy_file(path, alone.file("data.db"));
        vantorel::Database db;
        std::vector<std::string> rows;
        EXPECT_TRUE(db.Open(alone.file("data.db")));
        vantorel::Recordset rs = db.Query(sql);
        EXPECT_TRUE(rs.RewindAndCount()) << sql;
        for (rs.NextRow(); !rs.End(); rs.NextRow()) rows.push_back(rs.FieldAt(0));
        db.Shutdown();
        return rows;
    };
    // The restored file: whole, its own two tasks, no journal row of the first client.
    EXPECT_EQ(read_alone(data_db, "PRAGMA integrity_check"), std::vector<std::string>{"ok"});
    EXPECT_EQ(read_alone(data_db, "SELECT rwid FROM Task ORDER BY id"),
              (std::vector<std::string>{"300001", "300002"}));
    EXPECT_TRUE(read_alone(data_db, "SELECT content FROM Single_record").empty());
    // The copy: the first client's settled order, its record gone.
    EXPECT_EQ(read_alone(copy, "PRAGMA integrity_check"), std::vector<std::string>{"ok"});
    EXPECT_EQ(read_alone(copy, "SELECT content FROM Single_record"),
              std::vector<std::string>{"第1次买入（已发出，结果未知）"});
    EXPECT_TRUE(read_alone(copy, "SELECT id FROM Pending_order").empty());
}

}  // namespace
