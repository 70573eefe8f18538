// SPDX-License-Identifier: MIT
// ScopedWarningSink: takes the process's debug warnings, and where asked its log lines, while it
// lives, and puts back the sinks it replaced when it goes.
//
// How it takes warnings (Use):
//   Record   keeps every warning, for Warnings and Messages;
//   Count    keeps none;
//   Forward  keeps none and hands each on to the sink it replaced or, where that was the
//            default sink, to `onWarning`;
//   Leave    takes none: warnings go where they went (an object for log lines only).
// Count counts them in every use but Leave; with Record and Count, `onWarning` (when given) gets
// each warning too. With `onLogLine`, the log sink is replaced as well and every line goes there.
//
// Thread safety: warnings and log lines may come on any thread, also while another thread reads
// the counts; the handlers and the replaced sink run on the reporting thread, under no lock of
// this object. One mutex guards the kept warnings and the replaced sinks. The owner makes sure
// that nothing reports through the object any more when it goes (it joins the threads that
// report), and destroys nested objects in the reverse order of their making (scopes do).
#pragma once

#include "DebugMessageMgr.h"
#include "LogManager.h"

#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

namespace vexa::support {

class [[nodiscard]] ScopedWarningSink {
public:
    using WarningHandler = DebugMessageMgr::Sink;
    using LogHandler = LogManager::Sink;

    enum class Use { Record, Count, Forward, Leave };

    explicit ScopedWarningSink(Use use = Use::Record, WarningHandler onWarning = {},
                               LogHandler onLogLine = {});
    ~ScopedWarningSink();

    ScopedWarningSink(const ScopedWarningSink&) = delete;
    ScopedWarningSink& operator=(const ScopedWarningSink&) = delete;

    // The warnings taken since construction or the last Clear.
    std::size_t Count() const;
    // The warnings kept (Record), in the order they came.
    std::vector<DebugWarning> Warnings() const;
    // Their messages only.
    std::vector<std::wstring> Messages() const;
    void Clear();

private:
    void Take(const DebugWarning& warning);

    // Fixed after construction.
    const Use m_use;
    const WarningHandler m_onWarning;
    const LogHandler m_onLogLine;

    // Guarded by m_mutex.
    mutable std::mutex m_mutex;
    DebugMessageMgr::Sink m_previousWarningSink;
    LogManager::Sink m_previousLogSink;
    std::vector<DebugWarning> m_warnings;
    std::size_t m_count = 0;
};

}  // namespace vexa::support
