// SPDX-License-Identifier: MIT
#include "SoakDiagnostics.h"

#include "WideText.h"

namespace vexa::soak {

namespace {

constexpr std::size_t kFailuresKept = 20;

template <class Key>
std::map<std::string, std::uint64_t> InUtf8(const std::map<Key, std::uint64_t>& tally) {
    std::map<std::string, std::uint64_t> result;
    for (const auto& [text, count] : tally) {
        result[WideToUtf8(text)] += count;
    }
    return result;
}

}  // namespace

SoakDiagnostics::SoakDiagnostics()
    : m_sinks(
          support::ScopedWarningSink::Use::Count,
          [this](const DebugWarning& warning) { CountWarning(warning.message); },
          [this](LogTypeOfLogManager, const std::wstring& text) { CountLogLine(text); }) {}

void SoakDiagnostics::Fail(const std::string& what) {
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_failureCount;
    if (m_firstFailures.size() < kFailuresKept) {
        m_firstFailures.push_back(what);
    }
}

std::uint64_t SoakDiagnostics::FailureCount() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_failureCount;
}

std::vector<std::string> SoakDiagnostics::FirstFailures() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_firstFailures;
}

std::map<std::string, std::uint64_t> SoakDiagnostics::Warnings() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return InUtf8(m_warnings);
}

std::map<std::string, std::uint64_t> SoakDiagnostics::LogLines() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return InUtf8(m_logLines);
}

std::uint64_t SoakDiagnostics::WarningCount(const std::wstring& message) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto found = m_warnings.find(message);
    return found == m_warnings.end() ? 0 : found->second;
}

void SoakDiagnostics::CountWarning(const std::wstring& message) {
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_warnings[message];
}

void SoakDiagnostics::CountLogLine(const std::wstring& text) {
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_logLines[text];
}

}  // namespace vexa::soak
