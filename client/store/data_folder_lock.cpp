// The data folder's lock. See data_folder_lock.h.
#include "client/store/data_folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

namespace vantorel {
namespace {

bool RefusedForPermission(int error) { return error == EACCES || error == EROFS || error == EPERM; }

// flock without waiting; 0 or the error.
int LockNow(int fd) {
    int rc = 0;
    do {
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    return rc == 0 ? 0 : errno;
}

// Opens `path` for a lock: for writing where it may be made, else for reading (a lock on a file
// opened for reading is as exclusive). -1 and errno of the first try when neither works.
int OpenForLock(const std::string& path, bool create) {
    int fd = ::open(path.c_str(), O_RDWR | (create ? O_CREAT : 0) | O_CLOEXEC, 0644);
    if (fd >= 0) return fd;
    const int first_error = errno;
    if (RefusedForPermission(first_error)) fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) errno = first_error;
    return fd;
}

// Syncs the folder entry of `path` (a new name made or changed).
bool SyncFolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

// True when `path` names the file open on `fd`.
bool SameFile(int fd, const std::string& path) {
    struct stat held {};
    struct stat named {};
    if (::fstat(fd, &held) != 0 || ::stat(path.c_str(), &named) != 0) return false;
    return held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

}  // namespace

bool FolderTakesNewFile(const std::string& folder) {
    int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::close(fd);
        return true;
    }
    if (RefusedForPermission(errno)) return false;
    // A file system without unnamed files: a named one, removed at once.
    const std::string probe = folder + "/data.db-probe";
    fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return !RefusedForPermission(errno);
    ::close(fd);
    ::unlink(probe.c_str());
    return true;
}

DataFolderLock::DataFolderLock(const std::string& folder)
    : m_lock_path(folder + "/" + kDataFolderLockName), m_data_path(folder + "/data.db") {
    m_fd = OpenForLock(m_lock_path, true);
    int first_error = m_fd < 0 ? errno : 0;
    if (m_fd >= 0) {
        first_error = LockNow(m_fd);
        if (first_error == 0) {
            // client.lock is held; data.db is opened only now, so a start refused over a broken lock
            // file never creates it.
            m_data_fd = OpenForLock(m_data_path, true);
            const int data_error = m_data_fd < 0 ? 0 : LockNow(m_data_fd);
            if (data_error == 0) {
                m_state = State::kHeld;
                return;
            }
            // Another client holds data.db, its client.lock removed meanwhile.
            m_error = m_data_path + ": " + std::strerror(data_error);
            m_state = data_error == EWOULDBLOCK ? State::kInUse : State::kBroken;
            ::close(m_data_fd);
            m_data_fd = -1;
            ::close(m_fd);
            m_fd = -1;
            return;
        }
        ::close(m_fd);
        m_fd = -1;
    }
    m_error = m_lock_path + ": " + std::strerror(first_error);
    if (first_error == EWOULDBLOCK) {
        m_state = State::kInUse;
        return;
    }
    m_state = FolderTakesNewFile(folder) ? State::kBroken : State::kUnavailable;
}

DataFolderLock::~DataFolderLock() {
    if (m_copy_fd >= 0) ::close(m_copy_fd);
    if (m_data_fd >= 0) ::close(m_data_fd);
    if (m_fd >= 0) ::close(m_fd);
}

bool DataFolderLock::StillHeld() const {
    if (m_state != State::kHeld) return false;
    if (!SameFile(m_fd, m_lock_path)) return false;
    return m_data_fd < 0 || SameFile(m_data_fd, m_data_path);
}

std::string DataFolderLock::HeldDataPath() const {
    if (m_state != State::kHeld || m_data_fd < 0) return {};
    struct stat held {};
    if (::fstat(m_data_fd, &held) != 0 || held.st_nlink == 0) return {};
    // The kernel's name of the open file; it follows renames within the file system.
    std::error_code ec;
    const std::string named = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(m_data_fd), ec);
    if (ec || named.empty() || named.front() != '/') return {};
    return SameFile(m_data_fd, named) ? named : std::string();
}

bool DataFolderLock::CopyHeldData(const std::string& path) {
    if (m_state != State::kHeld || m_data_fd < 0 || m_copy_fd >= 0) return false;
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    bool whole = LockNow(fd) == 0;
    // Read through the held descriptor's own offsets (pread), which nothing else moves.
    std::vector<char> buffer(1 << 16);
    for (off_t at = 0; whole;) {
        const ssize_t got = ::pread(m_data_fd, buffer.data(), buffer.size(), at);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            whole = got == 0;
            break;
        }
        for (ssize_t put = 0; whole && put < got;) {
            const ssize_t wrote = ::pwrite(fd, buffer.data() + put, static_cast<size_t>(got - put), at + put);
            if (wrote < 0 && errno == EINTR) continue;
            whole = wrote > 0;
            if (whole) put += wrote;
        }
        at += got;
    }
    // The rows are money on record: on the disk, name included, before the client goes on with it.
    whole = whole && ::fsync(fd) == 0 && SyncFolderOf(path);
    if (!whole) {
        ::close(fd);
        ::unlink(path.c_str());
        return false;
    }
    m_copy_fd = fd;
    return true;
}

std::string DataFolderLock::MoveHeldDataAside() {
    if (m_state != State::kHeld || m_data_fd < 0 || !SameFile(m_data_fd, m_data_path)) return {};
    std::string moved = m_data_path + ".moved";
    if (::access(moved.c_str(), F_OK) == 0) {
        char stamp[32] = {};
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        std::strftime(stamp, sizeof stamp, "-%Y%m%d-%H%M%S", &local);
        moved += stamp;
    }
    // Never over a file of that name; and should another file have taken data.db's place just
    // now, it is put back.
    if (::renameat2(AT_FDCWD, m_data_path.c_str(), AT_FDCWD, moved.c_str(), RENAME_NOREPLACE) != 0) return {};
    if (!SameFile(m_data_fd, moved)) {
        ::renameat2(AT_FDCWD, moved.c_str(), AT_FDCWD, m_data_path.c_str(), RENAME_NOREPLACE);
        return {};
    }
    SyncFolderOf(moved);
    return moved;
}

bool DataFolderLock::WhileNoOtherClient(const std::function<void()>& write) const {
    if (m_state != State::kHeld) return false;
    // A file at the path that is not ours is locked as a client locks it, or a client has it. A
    // client starts by locking client.lock: one made now and locked keeps any start out meanwhile.
    std::vector<int> taken;
    bool free = true;
    for (const auto& [path, held] : {std::pair{m_lock_path, m_fd}, std::pair{m_data_path, m_data_fd}}) {
        if (held >= 0 && SameFile(held, path)) continue;
        const int fd = OpenForLock(path, path == m_lock_path);
        if (fd < 0) continue;
        taken.push_back(fd);
        if (LockNow(fd) != 0) {
            free = false;
            break;
        }
    }
    if (free) write();
    for (const int fd : taken) ::close(fd);
    return free;
}

}  // namespace vantorel
