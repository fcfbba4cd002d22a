// Places a connection cannot reach, made on this machine so that nothing leaves it: a loopback port
// that refuses every connection, and an address the system refuses to route at once.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

namespace vantorel::test_support {

// A loopback port that refuses every connection while the object lives: bound, never listening,
// so no other program takes it meanwhile.
class RefusingPort {
public:
    RefusingPort() {
        m_socket = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_socket < 0 || ::bind(m_socket, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            ADD_FAILURE() << "no loopback port";
        m_address = "127.0.0.1:" + std::to_string(ntohs(address.sin_port));
    }
    ~RefusingPort() {
        if (m_socket >= 0) ::close(m_socket);
    }
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;
    const std::string& address() const { return m_address; }

private:
    int m_socket = -1;
    std::string m_address;
};

// A host with a port that no route leads to: Linux refuses a TCP connection to the broadcast
// address at once with ENETUNREACH ("Network is unreachable"), before any packet is sent.
inline constexpr const char* kUnroutableAddress = "255.255.255.255:443";

}  // namespace vantorel::test_support
