// SPDX-License-Identifier: MIT
// ProgressLine: a live "items moved, items per second" line that redraws in place on a terminal.
//
// While it lives, a thread of its own redraws the line every tenth of a second from a counter
// that other threads advance; Stop (or the destructor) wakes that thread, joins it and clears
// the line, or draws it a last time and ends it with a line break, for a run cut short. When the
// output is not a console that interprets a terminal's escape sequences (TerminalEscapes, which
// turns them on for a Windows console while the line lives) it draws nothing and starts no
// thread.
#pragma once

#include "TerminalEscapes.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <thread>

namespace vexa::demo {

class ProgressLine {
public:
    ProgressLine(const std::atomic<std::uint64_t>& moved, std::uint64_t total, std::FILE* out);
    ~ProgressLine();

    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    enum class LineEnd { Clear, Keep };

    // Stops redrawing, then clears the line or keeps its last state on a line of its own;
    // returns once the drawing thread has ended. Later calls do nothing.
    void Stop(LineEnd end = LineEnd::Clear);

private:
    void Draw();
    void DrawLine();

    // Fixed after construction.
    const std::atomic<std::uint64_t>& m_moved;
    const std::uint64_t m_total;
    std::FILE* const m_out;
    const TerminalEscapes m_escapes;
    const std::chrono::steady_clock::time_point m_start;
    // Guarded by m_mutex: the request to stop, which m_wake signals.
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopping = false;
    // Started by the constructor, joined by Stop.
    std::thread m_thread;
};

}  // namespace vexa::demo
