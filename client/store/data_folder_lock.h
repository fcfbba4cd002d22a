// One client per data folder: exclusive locks beside and on data.db, held for the life of the
// process.
//
// Two clients on one folder would trade the same tasks and place every order twice; SQLite's own
// locks only keep them from writing at the same instant. The lock is flock(2) on "client.lock" and,
// once that is held, on a descriptor of data.db itself: the kernel drops both when the process ends
// however it ends (a kill included), so a crashed client never locks the next start out. The files
// are opened close-on-exec, so a program the client starts (the updater, a browser) never inherits
// the lock and keeps it after the client has ended. "client.lock" is never removed by the client.
//
// A clean-up tool or a user tidying the folder may remove "client.lock" while a client runs: the
// client keeps its lock on the removed file and a second client would lock a new one. The lock on
// data.db stops that second client, as data.db holds the tasks both would trade. flock belongs to
// the open file description, and SQLite's locks on data.db are POSIX record locks, which Linux keeps
// apart from it: neither disturbs the other. The descriptor is never closed while the process runs,
// since closing any descriptor of data.db would drop SQLite's POSIX locks on it. A data.db that is
// missing is created empty (an empty file is an empty database) so that it can be locked. Should
// either file be removed or replaced all the same, StillHeld says so and the shell stops trading,
// after writing the log into the data.db it holds and moving its connection to a file that is not
// the folder's data.db (HeldDataPath, MoveHeldDataAside, CopyHeldData, WhileNoOtherClient;
// KeepRowsWithHeldFile in data_file.h). That file is locked as data.db is.
//
// The lock is held or the client does not trade. When "client.lock" cannot be used (it is a folder,
// a link to nowhere, a file nobody can open, a file system without locks) in a folder where data.db
// can be written, the start must end: any other client would meet the same broken file and trade
// beside this one. Only a folder that takes no new file lets a start go on without the lock: data.db
// cannot be written there either (its write-ahead log or journal is a file beside it), so nothing trades.
// A data.db that cannot be opened here (a file nobody may read) is not locked: SQLite cannot open it
// either, and the start says so.
#pragma once

#include <functional>
#include <string>

namespace vantorel {

inline constexpr const char* kDataFolderLockName = "client.lock";
// Told when a second client starts on a folder that a running client uses.
inline constexpr const char* kDataFolderInUseText = "已有一个客户端在使用此数据文件夹，本次启动将退出！";
// Told, with the lock file and why, when the lock cannot be taken in a folder data.db can be written
// in.
inline constexpr const char* kDataFolderLockFailedText =
    "无法锁定数据文件夹，不能保证只有一个客户端在交易，本次启动将退出：";

// False when `folder` refuses a new file for want of permission or a writable file system (a file
// there cannot be created, so neither can data.db's log or journal). Other failures (a full disk, no such
// folder) are not this refusal and count as taking it.
bool FolderTakesNewFile(const std::string& folder);

class DataFolderLock {
public:
    enum class State {
        kHeld,         // this process holds the lock
        kInUse,        // another process holds it: this start must end
        kUnavailable,  // no lock, in a folder that takes no new file: the start goes on (read-only)
        kBroken,       // the lock file cannot be used where data.db could be written: the start must end
    };

    // Takes the lock of `folder` without waiting.
    explicit DataFolderLock(const std::string& folder);
    // Gives the lock back.
    ~DataFolderLock();
    DataFolderLock(const DataFolderLock&) = delete;
    DataFolderLock& operator=(const DataFolderLock&) = delete;

    State state() const { return m_state; }
    // The folder's data.db path (what it names may no longer be the held file).
    const std::string& data_path() const { return m_data_path; }
    // True while the lock is held and "client.lock" and data.db at their paths are still the files
    // it locked (not removed, not replaced). False in every state but kHeld.
    bool StillHeld() const;
    // The lock file and why it could not be taken (every state but kHeld): the first failure, not
    // that of a later try, e.g. "/data/client.lock: Is a directory".
    const std::string& error() const { return m_error; }

    // The path of the data.db this lock holds open, as the system names it now: the folder's
    // data.db, the name it was renamed to, or empty when it has no name any more (removed, or
    // another file put in its place) or none is held.
    std::string HeldDataPath() const;
    // The held data.db's bytes as they are now, through the held descriptor, copied to `path` (a
    // new file) and synced with its folder. The copy stays locked as data.db is, for the life of
    // this object: a client started on it (renamed to data.db) meets the lock. False when it could
    // not be made whole; nothing is left at `path` then.
    bool CopyHeldData(const std::string& path);
    // When the folder's data.db is still the held file: renames it to data.db.moved (or
    // data.db.moved-<local time> when that name is taken), synced with the folder, and returns the
    // new path. Empty when data.db is not the held file or it could not be renamed.
    std::string MoveHeldDataAside();
    // Runs `write` while no other client can start on the folder: the folder's client.lock and
    // data.db as they are now, where they are not the files this lock holds, are locked for the
    // call as a client locks them. False, without running `write`, when another process holds one
    // (another client runs on files put in place of the held ones) or the lock is not held.
    bool WhileNoOtherClient(const std::function<void()>& write) const;

private:
    std::string m_lock_path;
    std::string m_data_path;
    int m_fd = -1;
    int m_data_fd = -1;  // data.db, when it could be opened
    int m_copy_fd = -1;  // the copy CopyHeldData made, locked
    State m_state = State::kUnavailable;
    std::string m_error;
};

}  // namespace vantorel
