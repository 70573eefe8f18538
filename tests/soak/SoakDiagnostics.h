// SPDX-License-Identifier: MIT
// SoakDiagnostics: what a soak saw besides its own counts: every debug warning and log line of
// the process, tallied by message, and the soak's own failed checks.
//
// While an object exists it takes every warning and log line (a ScopedWarningSink), so nothing
// reaches standard error; its destructor puts the sinks before it back. Fail() records a failed
// check; the first few are kept word for word, the rest only counted.
//
// Thread safety: all operations may be called from any thread at once; one mutex guards the
// tallies, and no sink or caller code runs under it.
#pragma once

#include "ScopedWarningSink.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace vexa::soak {

class SoakDiagnostics {
public:
    SoakDiagnostics();

    SoakDiagnostics(const SoakDiagnostics&) = delete;
    SoakDiagnostics& operator=(const SoakDiagnostics&) = delete;

    void Fail(const std::string& what);

    std::uint64_t FailureCount() const;
    std::vector<std::string> FirstFailures() const;
    // Warning messages and log lines, each in UTF-8, with how often each came.
    std::map<std::string, std::uint64_t> Warnings() const;
    std::map<std::string, std::uint64_t> LogLines() const;
    // How often the warning with exactly this message came.
    std::uint64_t WarningCount(const std::wstring& message) const;

private:
    void CountWarning(const std::wstring& message);
    void CountLogLine(const std::wstring& text);

    // Guarded by m_mutex.
    mutable std::mutex m_mutex;
    std::map<std::wstring, std::uint64_t> m_warnings;
    std::map<std::wstring, std::uint64_t> m_logLines;
    std::uint64_t m_failureCount = 0;
    std::vector<std::string> m_firstFailures;

    // Made last, once the tallies it fills exist.
    support::ScopedWarningSink m_sinks;
};

}  // namespace vexa::soak
