// File permissions that bind the calling thread also when tests run as root.
//
// Root passes every permission check through its capabilities (CAP_DAC_OVERRIDE and kin), so a
// read-only file or folder made with chmod would not stop it. BoundByFilePermissions takes those
// capabilities out of the calling thread's effective set for its lifetime and puts them back after;
// capabilities belong to a thread on Linux, so other threads keep theirs. Without root it changes
// nothing: the permissions bind already.
#pragma once

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace vantorel::test_support {

class BoundByFilePermissions {
public:
    BoundByFilePermissions() {
        if (syscall(SYS_capget, &m_header, m_saved) != 0) return;
        __user_cap_data_struct reduced[2] = {m_saved[0], m_saved[1]};
        constexpr unsigned kOverrides =
            (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER);
        reduced[0].effective &= ~kOverrides;
        m_changed = syscall(SYS_capset, &m_header, reduced) == 0;
    }
    ~BoundByFilePermissions() {
        if (m_changed) syscall(SYS_capset, &m_header, m_saved);
    }
    BoundByFilePermissions(const BoundByFilePermissions&) = delete;
    BoundByFilePermissions& operator=(const BoundByFilePermissions&) = delete;

private:
    __user_cap_header_struct m_header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct m_saved[2]{};
    bool m_changed = false;
};

}  // namespace vantorel::test_support
