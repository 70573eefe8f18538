// SPDX-License-Identifier: MIT
#include "ScopedWarningSink.h"

#include <utility>

namespace vexa::support {

// The replaced sinks are stored under the lock, so that a warning that comes while the
// constructor still runs, on another thread, finds the one it must be forwarded to.
ScopedWarningSink::ScopedWarningSink(Use use, WarningHandler onWarning, LogHandler onLogLine)
    : m_use(use), m_onWarning(std::move(onWarning)), m_onLogLine(std::move(onLogLine)) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_use != Use::Leave) {
        m_previousWarningSink =
            DebugMessageMgr::SetSink([this](const DebugWarning& warning) { Take(warning); });
    }
    if (m_onLogLine) {
        m_previousLogSink = LogManager::SetSink(m_onLogLine);
    }
}

ScopedWarningSink::~ScopedWarningSink() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_onLogLine) {
        LogManager::SetSink(std::move(m_previousLogSink));
    }
    if (m_use != Use::Leave) {
        DebugMessageMgr::SetSink(std::move(m_previousWarningSink));
    }
}

std::size_t ScopedWarningSink::Count() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_count;
}

std::vector<DebugWarning> ScopedWarningSink::Warnings() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_warnings;
}

std::vector<std::wstring> ScopedWarningSink::Messages() const {
    std::vector<std::wstring> messages;
    for (const DebugWarning& warning : Warnings()) {
        messages.push_back(warning.message);
    }
    return messages;
}

void ScopedWarningSink::Clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_warnings.clear();
    m_count = 0;
}

void ScopedWarningSink::Take(const DebugWarning& warning) {
    WarningHandler forwardTo;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_count;
        if (m_use == Use::Record) {
            m_warnings.push_back(warning);
        } else if (m_use == Use::Forward) {
            forwardTo = m_previousWarningSink ? m_previousWarningSink : m_onWarning;
        }
    }
    if (m_use == Use::Forward) {
        if (forwardTo) {
            forwardTo(warning);
        }
    } else if (m_onWarning) {
        m_onWarning(warning);
    }
}

}  // namespace vexa::support
