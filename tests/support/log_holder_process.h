// Another process holding data.db's write-ahead log open, for tests of what a start does then: the
// sqlite3 command-line program with data.db open (as a client that keeps running does: SQLite's
// lock on data.db-shm), or a shell with a descriptor on data.db-wal. It holds them until End or
// its end of scope.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace vantorel::test_support {

class LogHolderProcess {
public:
    enum class Kind {
        kSqliteConnection,  // `sqlite3 data.db` after one read
        kDescriptorOnLog,   // a shell with data.db-wal open on descriptor 3
    };

    LogHolderProcess(Kind kind, const std::string& data_db) {
        int in[2];
        if (pipe2(in, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        std::vector<std::string> args;
        if (kind == Kind::kSqliteConnection) {
            args = {"sqlite3", "-batch", data_db};
        } else {
            args = {"sh", "-c", "exec 3<\"$0\"; read line", data_db + "-wal"};
        }
        std::vector<char*> argv;
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        if (posix_spawnp(&m_pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(in[0]);
        m_input = in[1];
        // The read opens the log and takes SQLite's lock on its index; the connection stays open
        // until the input ends.
        if (kind == Kind::kSqliteConnection) Say("SELECT count(*) FROM sqlite_master;\n");
    }
    ~LogHolderProcess() { End(); }
    LogHolderProcess(const LogHolderProcess&) = delete;
    LogHolderProcess& operator=(const LogHolderProcess&) = delete;

    int pid() const { return m_pid; }

    // Ends the input and waits for the process to end (the sqlite3 program closes its connection).
    void End() {
        if (m_input >= 0) close(m_input);
        m_input = -1;
        if (m_pid > 0) waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }

    // Waits until `holds()` (the process has got there), for a loaded machine at most a minute.
    template <typename Holds>
    static bool Until(Holds holds) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!holds()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

private:
    void Say(const std::string& text) {
        if (m_input >= 0 && write(m_input, text.data(), text.size()) < 0) close(m_input), m_input = -1;
    }

    pid_t m_pid = -1;
    int m_input = -1;
};

}  // namespace vantorel::test_support
