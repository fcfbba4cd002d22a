// The data folder's lock. See data_folder_lock.h.
#include "client/store/data_folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vantorel {

DataFolderLock::DataFolderLock(const std::string& folder) {
    const std::string path = folder + "/" + kDataFolderLockName;
    m_fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    // A folder that takes no new file may still hold the file from an earlier start: a lock on a
    // file opened for reading is as exclusive.
    if (m_fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM))
        m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (m_fd < 0) {
        m_error = path + ": " + std::strerror(errno);
        return;
    }
    int rc = 0;
    do {
        rc = ::flock(m_fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc == 0) {
        m_state = State::kHeld;
        return;
    }
    m_state = errno == EWOULDBLOCK ? State::kInUse : State::kUnavailable;
    m_error = path + ": " + std::strerror(errno);
    ::close(m_fd);
    m_fd = -1;
}

DataFolderLock::~DataFolderLock() {
    if (m_fd >= 0) ::close(m_fd);
}

}  // namespace vantorel
