// SPDX-License-Identifier: MIT
// LoopbackProxy: a TCP proxy on a loopback port of its own in front of another loopback port, so
// that a test can make one link misbehave the way real networks do: stall without a reset, crawl,
// or break.
//
// Every connection made to Port() is joined to a new connection to the target port, and bytes
// are carried both ways by one thread of the proxy's own, as the mode says:
//   - Pass: as fast as they come;
//   - Stall: not at all, and nothing is read, so the kernel's buffers fill and the sender blocks;
//     no connection is closed, none reset, and new ones are accepted and stalled too;
//   - CapRate: at most the given bytes per second in each direction of each connection;
//   - Cut closes every connection at once (the peers see them end) and leaves the mode as it was,
//     for the connections that come next.
// A change of mode applies to the bytes not carried yet, also those held while stalled: each call
// returns once the proxy's thread carries bytes the new way.
// Bytes from the client to the target are also kept, the first kMaxRecorded of them, for a test
// to look at (Recorded).
//
// Thread safety: every operation may be called from any thread.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace vexa::support {

class LoopbackProxy {
public:
    static constexpr std::size_t kMaxRecorded = 1 << 20;

    // Listens on a free loopback port and passes traffic to 127.0.0.1:targetPort.
    explicit LoopbackProxy(int targetPort);
    // Stops the proxy's thread and closes every connection.
    ~LoopbackProxy();

    LoopbackProxy(const LoopbackProxy&) = delete;
    LoopbackProxy& operator=(const LoopbackProxy&) = delete;

    // Whether it listens; Port() is 0 when not.
    bool Started() const;
    int Port() const;

    void Pass();
    void Stall();
    void CapRate(std::size_t bytesPerSecond);
    void Cut();

    // The connections it carries now.
    std::size_t Connections() const;
    // The first bytes clients sent through it, over every connection so far.
    std::string Recorded() const;

private:
    struct State;
    std::unique_ptr<State> m_pState;
};

}  // namespace vexa::support
