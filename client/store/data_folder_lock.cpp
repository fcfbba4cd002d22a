// The data folder's lock. See data_folder_lock.h.
#include "client/store/data_folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vantorel {
namespace {

bool RefusedForPermission(int error) { return error == EACCES || error == EROFS || error == EPERM; }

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

DataFolderLock::DataFolderLock(const std::string& folder) {
    const std::string path = folder + "/" + kDataFolderLockName;
    m_fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    int first_error = m_fd < 0 ? errno : 0;
    // A folder that takes no new file may still hold the file from an earlier start: a lock on a
    // file opened for reading is as exclusive.
    if (m_fd < 0 && RefusedForPermission(first_error)) m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (m_fd >= 0) {
        int rc = 0;
        do {
            rc = ::flock(m_fd, LOCK_EX | LOCK_NB);
        } while (rc != 0 && errno == EINTR);
        if (rc == 0) {
            m_state = State::kHeld;
            return;
        }
        first_error = errno;
        ::close(m_fd);
        m_fd = -1;
    }
    m_error = path + ": " + std::strerror(first_error);
    if (first_error == EWOULDBLOCK) {
        m_state = State::kInUse;
        return;
    }
    m_state = FolderTakesNewFile(folder) ? State::kBroken : State::kUnavailable;
}

DataFolderLock::~DataFolderLock() {
    if (m_fd >= 0) ::close(m_fd);
}

}  // namespace vantorel
