// A socket file at a path, for tests that need a file nobody can open (open(2) fails on a socket
// with ENXIO, also for root).
#pragma once

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace vantorel::test_support {

// Binds a Unix socket at `path` and closes it: the socket file stays. False when it could not.
inline bool MakeSocketFile(const std::string& path) {
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (fd < 0 || path.size() >= sizeof address.sun_path) {
        if (fd >= 0) close(fd);
        return false;
    }
    std::strcpy(address.sun_path, path.c_str());
    const bool bound = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return bound;
}

}  // namespace vantorel::test_support
