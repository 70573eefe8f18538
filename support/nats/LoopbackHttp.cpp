// SPDX-License-Identifier: MIT
#include "LoopbackHttp.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace vexa::support {

sockaddr_in LoopbackAddress(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

namespace {

// Closes the socket on every way out.
class Socket {
public:
    Socket() : m_fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {}
    ~Socket() {
        if (m_fd >= 0) {
            close(m_fd);
        }
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int Fd() const { return m_fd; }

private:
    int m_fd;
};

int Remaining(std::chrono::steady_clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

}  // namespace

int FreeLoopbackPort() {
    const Socket probe;
    sockaddr_in address = LoopbackAddress(0);
    socklen_t length = sizeof address;
    auto* pAddress = reinterpret_cast<sockaddr*>(&address);
    if (probe.Fd() < 0 || bind(probe.Fd(), pAddress, sizeof address) != 0 ||
        getsockname(probe.Fd(), pAddress, &length) != 0) {
        return 0;
    }
    return ntohs(address.sin_port);
}

std::optional<std::string> HttpGet(int port, const std::string& path,
                                   std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    const Socket connection;
    const sockaddr_in address = LoopbackAddress(port);
    const auto* pAddress = reinterpret_cast<const sockaddr*>(&address);
    if (connection.Fd() < 0 || connect(connection.Fd(), pAddress, sizeof address) != 0) {
        return std::nullopt;
    }
    const std::string request = "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
    if (send(connection.Fd(), request.data(), request.size(), MSG_NOSIGNAL) !=
        static_cast<ssize_t>(request.size())) {
        return std::nullopt;
    }
    std::string response;
    for (;;) {
        pollfd descriptor{connection.Fd(), POLLIN, 0};
        if (poll(&descriptor, 1, Remaining(deadline)) <= 0) {
            return std::nullopt;
        }
        char chunk[4096];
        const ssize_t count = recv(connection.Fd(), chunk, sizeof chunk, 0);
        if (count == 0) {
            break;
        }
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::nullopt;
        }
        response.append(chunk, static_cast<std::size_t>(count));
    }
    const std::size_t body = response.find("\r\n\r\n");
    return body == std::string::npos ? std::string() : response.substr(body + 4);
}

}  // namespace vexa::support
