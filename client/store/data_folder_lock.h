// One client per data folder: an exclusive lock on a file beside data.db, held for the life of the
// process.
//
// Two clients on one folder would trade the same tasks and place every order twice; SQLite's own
// locks only keep them from writing at the same instant. The lock is flock(2) on "client.lock": the
// kernel drops it when the process ends however it ends (a kill included), so a crashed client never
// locks the next start out. The file is opened close-on-exec, so a program the client starts (the
// updater, a browser) never inherits the lock and keeps it after the client has ended. The file is
// never removed: a second client must always meet the same file.
#pragma once

#include <string>

namespace vantorel {

inline constexpr const char* kDataFolderLockName = "client.lock";
// Told when a second client starts on a folder that a running client uses.
inline constexpr const char* kDataFolderInUseText = "已有一个客户端在使用此数据文件夹，本次启动将退出！";

class DataFolderLock {
public:
    enum class State {
        kHeld,         // this process holds the lock
        kInUse,        // another process holds it: this start must end
        kUnavailable,  // no lock could be taken (the folder takes no new file, or no such folder)
    };

    // Takes the lock of `folder` without waiting.
    explicit DataFolderLock(const std::string& folder);
    // Gives the lock back.
    ~DataFolderLock();
    DataFolderLock(const DataFolderLock&) = delete;
    DataFolderLock& operator=(const DataFolderLock&) = delete;

    State state() const { return m_state; }
    // Why no lock could be taken (kUnavailable), for stderr.
    const std::string& error() const { return m_error; }

private:
    int m_fd = -1;
    State m_state = State::kUnavailable;
    std::string m_error;
};

}  // namespace vantorel
