// SPDX-License-Identifier: MIT
// What the NATS exchange's fault tests share: a fault brought on one node of a cluster and ended
// again (FaultOn), Eventually (BoundedThread.h), a bounded wait for a condition, the violations
// their workers find, and the note of the warnings a run gave.
//
// Thread safety: a FaultOn is driven by the test's thread; the proxy it may own carries bytes on a
// thread of its own.
#pragma once

#include "BoundedThread.h"
#include "LoopbackProxy.h"
#include "NatsServer.h"
#include "ScopedWarningSink.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>

namespace vexa::test {

enum class Fault {
    kKill,       // the node's process is killed (SIGKILL), and started again
    kFreeze,     // the node's process is frozen (SIGSTOP), and thawed
    kStallLink,  // the client's link to the node stops carrying bytes without closing, and goes on
    kCutOff,     // the node's routes to the others stall (its clients stay connected), and go on
};

// A fault on `node`, as seen by a client given ClientUrl(): for kStallLink the URL of a proxy in
// front of the node, otherwise the node's own. kCutOff needs a cluster whose routes run through
// proxies (NatsServers::Routes). The destructor thaws a node left frozen and lets a node left cut
// off rejoin, so that the servers can be stopped.
class FaultOn {
public:
    FaultOn(Fault fault, support::NatsServer& node);
    ~FaultOn();

    FaultOn(const FaultOn&) = delete;
    FaultOn& operator=(const FaultOn&) = delete;

    bool Started() const;
    std::string ClientUrl() const;
    void Begin();
    // Brings the node or the link back; false when the node does not come back healthy.
    [[nodiscard]] bool End();
    // The connections the proxy still carries (0 when there is none): a stalled link that goes
    // on delivers what it held and then closes the connections its client had given up.
    std::size_t ProxiedConnections() const { return m_proxy.Connections(); }

private:
    const Fault m_fault;
    support::NatsServer& m_node;
    support::LoopbackProxy m_proxy;
};

// What a fault test's workers found wrong: how often, and the first of it. Thread safe.
class Violations {
public:
    void Add(const std::string& what);
    long Count() const { return m_count; }
    std::string First() const;

private:
    std::atomic<long> m_count{0};
    mutable std::mutex m_mutex;
    std::string m_first;  // guarded by m_mutex
};

// Prints each warning `warnings` caught, with how often, as notes of the test's run.
void NoteWarnings(const support::ScopedWarningSink& warnings);

}  // namespace vexa::test
