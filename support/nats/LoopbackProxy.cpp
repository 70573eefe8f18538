// SPDX-License-Identifier: MIT
#include "LoopbackProxy.h"

#include "LoopbackHttp.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace vexa::support {

namespace {

using Clock = std::chrono::steady_clock;

enum class Mode { kPass, kStall, kCap };

constexpr std::size_t kBufferBytes = 64 << 10;
// How often a capped link looks whether it may carry more.
constexpr int kCapTickMs = 5;

void SetNonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

// Small writes go out at once, as between two peers without a proxy: otherwise the kernel holds
// one back until the last is acknowledged, and a request and its answer wait for each other.
void SetNoDelay(int fd) {
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// One direction of a link: bytes read from `from` wait in `buffer` until written to `to`.
struct Direction {
    int from = -1;
    int to = -1;
    std::vector<char> buffer = std::vector<char>(kBufferBytes);
    std::size_t begin = 0;  // the first byte not written yet
    std::size_t end = 0;    // past the last byte read
    bool ended = false;     // `from` has no more to say
    double allowance = 0;   // bytes it may still read while capped
    bool recorded = false;  // whether what it reads is kept for Recorded

    bool Empty() const { return begin == end; }
};

struct Link {
    int client = -1;
    int server = -1;
    Direction up;    // client to server
    Direction down;  // server to client
    bool broken = false;

    ~Link() {
        close(client);
        close(server);
    }
};

}  // namespace

struct LoopbackProxy::State {
    int targetPort = 0;
    int listenFd = -1;
    int port = 0;
    int wake[2] = {-1, -1};  // written to, so that the thread looks at the mode again
    std::thread worker;

    mutable std::mutex mutex;
    std::condition_variable applied;  // the worker took in every change asked for so far
    // Guarded by mutex.
    Mode mode = Mode::kPass;
    std::size_t bytesPerSecond = 0;
    bool cutPending = false;
    bool stopping = false;
    std::uint64_t changesAsked = 0;
    std::uint64_t changesTaken = 0;
    std::string recorded;

    std::atomic<std::size_t> connections{0};

    // Used by the worker thread only.
    std::vector<std::unique_ptr<Link>> links;

    void Wake() const {
        const char byte = 0;
        [[maybe_unused]] const ssize_t written = write(wake[1], &byte, 1);
    }
    // Makes a change of mode under the lock, then waits until the worker has taken it in, so
    // that no byte is carried the old way after the caller's call has returned.
    template <class Change>
    void Apply(Change change) {
        std::unique_lock<std::mutex> lock(mutex);
        change();
        if (!worker.joinable()) {
            return;
        }
        const std::uint64_t asked = ++changesAsked;
        Wake();
        applied.wait(lock, [&] { return changesTaken >= asked || stopping; });
    }

    void Run();
    void Accept();
    void Carry(Direction& direction, Mode mode, const pollfd* pFrom, const pollfd* pTo);
    void Read(Direction& direction, Mode mode);
    void Write(Direction& direction);
};

void LoopbackProxy::State::Accept() {
    const int client = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (client < 0) {
        return;
    }
    const int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = LoopbackAddress(targetPort);
    if (server < 0 ||
        connect(server, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        close(server);
        close(client);
        return;
    }
    SetNonBlocking(server);
    SetNoDelay(client);
    SetNoDelay(server);
    auto link = std::make_unique<Link>();
    link->client = client;
    link->server = server;
    link->up.from = client;
    link->up.to = server;
    link->up.recorded = true;
    link->down.from = server;
    link->down.to = client;
    links.push_back(std::move(link));
    connections = links.size();
}

void LoopbackProxy::State::Read(Direction& direction, Mode mode) {
    std::size_t room = direction.buffer.size() - direction.end;
    if (mode == Mode::kCap) {
        room = std::min(room, static_cast<std::size_t>(direction.allowance));
    }
    if (room == 0) {
        return;
    }
    const ssize_t count = recv(direction.from, direction.buffer.data() + direction.end, room, 0);
    if (count == 0) {
        direction.ended = true;
        return;
    }
    if (count < 0) {
        if (errno != EAGAIN && errno != EINTR) {
            direction.ended = true;
        }
        return;
    }
    if (direction.recorded) {
        const std::lock_guard<std::mutex> lock(mutex);
        const std::size_t keep =
            std::min(static_cast<std::size_t>(count), kMaxRecorded - recorded.size());
        recorded.append(direction.buffer.data() + direction.end, keep);
    }
    direction.end += static_cast<std::size_t>(count);
    direction.allowance -= static_cast<double>(count);
}

void LoopbackProxy::State::Write(Direction& direction) {
    const ssize_t count = send(direction.to, direction.buffer.data() + direction.begin,
                               direction.end - direction.begin, MSG_NOSIGNAL);
    if (count > 0) {
        direction.begin += static_cast<std::size_t>(count);
        if (direction.Empty()) {
            direction.begin = direction.end = 0;
        }
    } else if (count < 0 && errno != EAGAIN && errno != EINTR) {
        // The receiver is gone: nothing of this direction can arrive any more.
        direction.begin = direction.end = 0;
        direction.ended = true;
    }
}

void LoopbackProxy::State::Carry(Direction& direction, Mode mode, const pollfd* pFrom,
                                 const pollfd* pTo) {
    if (pTo != nullptr && (pTo->revents & (POLLOUT | POLLERR | POLLHUP)) != 0) {
        Write(direction);
    }
    if (pFrom != nullptr && (pFrom->revents & (POLLIN | POLLERR | POLLHUP)) != 0) {
        Read(direction, mode);
    }
    if (direction.ended && direction.Empty()) {
        shutdown(direction.to, SHUT_WR);
    }
}

void LoopbackProxy::State::Run() {
    auto lastTick = Clock::now();
    for (;;) {
        Mode mode = Mode::kPass;
        std::size_t rate = 0;
        {
            const std::lock_guard<std::mutex> lock(mutex);
            if (stopping) {
                break;
            }
            if (cutPending) {
                cutPending = false;
                links.clear();
                connections = 0;
            }
            mode = this->mode;
            rate = bytesPerSecond;
            changesTaken = changesAsked;
        }
        applied.notify_all();
        const auto now = Clock::now();
        const double elapsed = std::chrono::duration<double>(now - lastTick).count();
        lastTick = now;
        // A capped direction gains its share of the rate as time passes, up to a twentieth of a
        // second's worth, so that it never bursts much above the rate.
        const double burst = std::max(static_cast<double>(rate) / 20, 4096.0);
        for (const auto& link : links) {
            for (Direction* pDirection : {&link->up, &link->down}) {
                pDirection->allowance =
                    std::min(burst, pDirection->allowance + static_cast<double>(rate) * elapsed);
            }
        }

        // pollfds: the wake pipe, the listening socket, then two per link (client, server).
        std::vector<pollfd> descriptors{{wake[0], POLLIN, 0}, {listenFd, POLLIN, 0}};
        bool waitingForAllowance = false;
        for (const auto& link : links) {
            short clientEvents = 0;
            short serverEvents = 0;
            if (mode != Mode::kStall) {
                const auto wants = [&](const Direction& direction, short& fromEvents,
                                       short& toEvents) {
                    if (!direction.Empty()) {
                        toEvents |= POLLOUT;
                    }
                    const bool allowed = mode != Mode::kCap || direction.allowance >= 1;
                    if (!direction.ended && direction.end < direction.buffer.size()) {
                        if (allowed) {
                            fromEvents |= POLLIN;
                        } else {
                            waitingForAllowance = true;
                        }
                    }
                };
                wants(link->up, clientEvents, serverEvents);
                wants(link->down, serverEvents, clientEvents);
            }
            // A stalled link is not polled at all: a peer that hangs up waits like the rest.
            descriptors.push_back({mode == Mode::kStall ? -1 : link->client, clientEvents, 0});
            descriptors.push_back({mode == Mode::kStall ? -1 : link->server, serverEvents, 0});
        }
        const int timeout = waitingForAllowance ? kCapTickMs : -1;
        if (poll(descriptors.data(), descriptors.size(), timeout) < 0 && errno != EINTR) {
            break;
        }
        if ((descriptors[0].revents & POLLIN) != 0) {
            char drained[64];
            [[maybe_unused]] const ssize_t count = read(wake[0], drained, sizeof drained);
        }
        for (std::size_t i = 0; i < links.size(); ++i) {
            Link& link = *links[i];
            const pollfd* pClient = &descriptors[2 + 2 * i];
            const pollfd* pServer = &descriptors[3 + 2 * i];
            if (mode == Mode::kStall) {
                continue;
            }
            Carry(link.up, mode, pClient, pServer);
            Carry(link.down, mode, pServer, pClient);
            link.broken = link.up.ended && link.up.Empty() && link.down.ended && link.down.Empty();
        }
        links.erase(std::remove_if(links.begin(), links.end(),
                                   [](const std::unique_ptr<Link>& link) { return link->broken; }),
                    links.end());
        if ((descriptors[1].revents & POLLIN) != 0) {
            Accept();
        }
        connections = links.size();
    }
    links.clear();
    connections = 0;
    // A worker that ends on its own (poll failed) takes no more changes: nobody waits for one.
    {
        const std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
    }
    applied.notify_all();
}

LoopbackProxy::LoopbackProxy(int targetPort) : m_pState(std::make_unique<State>()) {
    State& state = *m_pState;
    state.targetPort = targetPort;
    if (pipe2(state.wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        return;
    }
    state.listenFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in address = LoopbackAddress(0);
    socklen_t length = sizeof address;
    auto* pAddress = reinterpret_cast<sockaddr*>(&address);
    if (state.listenFd < 0 || bind(state.listenFd, pAddress, sizeof address) != 0 ||
        listen(state.listenFd, 64) != 0 || getsockname(state.listenFd, pAddress, &length) != 0) {
        return;
    }
    state.port = ntohs(address.sin_port);
    state.worker = std::thread([&state] { state.Run(); });
}

LoopbackProxy::~LoopbackProxy() {
    State& state = *m_pState;
    {
        const std::lock_guard<std::mutex> lock(state.mutex);
        state.stopping = true;
    }
    if (state.worker.joinable()) {
        state.Wake();
        state.worker.join();
    }
    for (const int fd : {state.listenFd, state.wake[0], state.wake[1]}) {
        if (fd >= 0) {
            close(fd);
        }
    }
}

bool LoopbackProxy::Started() const { return m_pState->port != 0; }

int LoopbackProxy::Port() const { return m_pState->port; }

void LoopbackProxy::Pass() {
    m_pState->Apply([&] { m_pState->mode = Mode::kPass; });
}

void LoopbackProxy::Stall() {
    m_pState->Apply([&] { m_pState->mode = Mode::kStall; });
}

void LoopbackProxy::CapRate(std::size_t bytesPerSecond) {
    m_pState->Apply([&] {
        m_pState->mode = Mode::kCap;
        m_pState->bytesPerSecond = bytesPerSecond;
    });
}

void LoopbackProxy::Cut() {
    m_pState->Apply([&] { m_pState->cutPending = true; });
}

std::size_t LoopbackProxy::Connections() const { return m_pState->connections; }

std::string LoopbackProxy::Recorded() const {
    const std::lock_guard<std::mutex> lock(m_pState->mutex);
    return m_pState->recorded;
}

}  // namespace vexa::support
