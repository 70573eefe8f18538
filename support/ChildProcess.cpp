// SPDX-License-Identifier: MIT
// What ChildProcess does the same way everywhere: cutting the child's output into lines.
#include "ChildProcess.h"

#include <algorithm>
#include <utility>

namespace vexa::support {

namespace {

// How long the destructor lets a child whose input it closed end by itself.
constexpr std::chrono::milliseconds kGrace{2000};
// How long Kill waits for the killed child to end.
constexpr std::chrono::milliseconds kKillDeadline{10000};

void DropCarriageReturn(std::string& line) {
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
}

}  // namespace

const std::string& ChildProcess::Error() const { return m_error; }

void ChildProcess::Finish() {
    CloseInput();
    if (!WaitForExit(kGrace)) {
        Kill();
    }
}

void ChildProcess::Kill() {
    if (!Started() || m_exitCode) {
        return;
    }
    Terminate();
    WaitForExit(kKillDeadline);
}

bool ChildProcess::TakeLine(std::string& line) {
    const std::size_t end = m_received.find('\n');
    if (end == std::string::npos) {
        return false;
    }
    line = m_received.substr(0, end);
    m_received.erase(0, end + 1);
    DropCarriageReturn(line);
    return true;
}

bool ChildProcess::ReadLine(std::string& line, std::chrono::milliseconds timeout) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + timeout;
    for (bool waited = false;; waited = true) {
        if (TakeLine(line)) {
            return true;
        }
        if (m_outputEnded) {
            if (m_received.empty()) {
                return false;
            }
            line = std::exchange(m_received, std::string());
            DropCarriageReturn(line);
            return true;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (waited && left.count() <= 0) {
            return false;
        }
        Receive(std::max(left, std::chrono::milliseconds(0)));
    }
}

bool ChildProcess::OutputEnded() {
    if (!m_outputEnded) {
        Receive(std::chrono::milliseconds(0));
    }
    return m_outputEnded && m_received.empty();
}

}  // namespace vexa::support
