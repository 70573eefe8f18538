// SPDX-License-Identifier: MIT
#include "NatsFaults.h"

#include "WideText.h"

#include <iostream>
#include <map>

namespace vexa::test {

namespace {

// How long a node that is started or thawed may take to report itself healthy.
constexpr std::chrono::seconds kHealthyWithin{30};

}  // namespace

// The proxy is built for every fault, though only kStallLink sends its client through it.
FaultOn::FaultOn(Fault fault, support::NatsServer& node)
    : m_fault(fault), m_node(node), m_proxy(node.ClientPort()) {}

// Also runs when a failed assertion leaves the test before End(), and again after End() has
// already thawed or rejoined the node. A killed node is not restarted here.
FaultOn::~FaultOn() {
    if (m_fault == Fault::kFreeze) {
        m_node.Thaw();
    }
    if (m_fault == Fault::kCutOff) {
        m_node.Rejoin();
    }
}

bool FaultOn::Started() const { return m_proxy.Started(); }

std::string FaultOn::ClientUrl() const {
    return m_fault == Fault::kStallLink ? "nats://127.0.0.1:" + std::to_string(m_proxy.Port())
                                        : m_node.ClientUrl();
}

void FaultOn::Begin() {
    switch (m_fault) {
    case Fault::kKill: m_node.Kill(); break;
    case Fault::kFreeze: m_node.Freeze(); break;
    case Fault::kStallLink: m_proxy.Stall(); break;
    case Fault::kCutOff: m_node.CutOff(); break;
    }
}

bool FaultOn::End() {
    switch (m_fault) {
    // A node that fails to start returns false at once, without the wait for its health.
    case Fault::kKill: return m_node.Start() && m_node.AwaitHealthy(kHealthyWithin);
    case Fault::kFreeze: m_node.Thaw(); return m_node.AwaitHealthy(kHealthyWithin);
    // Only the link was stalled, not the node, so there is no health to wait for.
    case Fault::kStallLink: m_proxy.Pass(); return true;
    case Fault::kCutOff: m_node.Rejoin(); return m_node.AwaitHealthy(kHealthyWithin);
    }
    return false;
}

void Violations::Add(const std::string& what) {
    // Counted before the lock is taken, so Count() may briefly read 1 while First() is still
    // empty.
    ++m_count;
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (m_first.empty()) {
        m_first = what;
    }
}

std::string Violations::First() const {
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_first;
}

void NoteWarnings(const support::ScopedWarningSink& warnings) {
    // Grouped and sorted by text, not by arrival: warnings b, a, b print as 1 x a, then 2 x b.
    std::map<std::wstring, int> messages;
    for (const std::wstring& message : warnings.Messages()) {
        ++messages[message];
    }
    for (const auto& [message, count] : messages) {
        std::cout << "[ NOTE ] " << count << " x warning: " << WideToUtf8(message) << "\n";
    }
}

}  // namespace vexa::test
