// SPDX-License-Identifier: MIT
#include "ProgressLine.h"

#include "ConsoleText.h"

namespace vexa::demo {

ProgressLine::ProgressLine(const std::atomic<std::uint64_t>& moved, std::uint64_t total,
                           std::FILE* out)
    : m_moved(moved),
      m_total(total),
      m_out(out),
      m_escapes(out),
      m_start(std::chrono::steady_clock::now()) {
    if (m_escapes.Active()) {
        m_thread = std::thread([this] { Draw(); });
    }
}

ProgressLine::~ProgressLine() { Stop(); }

void ProgressLine::Stop(LineEnd end) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable()) {
        m_thread.join();
        if (end == LineEnd::Keep) {
            DrawLine();
            WriteText(m_out, "\n");
        } else {
            WriteText(m_out, "\r\033[K");
        }
        std::fflush(m_out);
    }
}

void ProgressLine::Draw() {
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_wake.wait_for(lock, std::chrono::milliseconds(100), [this] { return m_stopping; })) {
        DrawLine();
        std::fflush(m_out);
    }
}

void ProgressLine::DrawLine() {
    const std::uint64_t moved = m_moved.load(std::memory_order_relaxed);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
    Print(m_out, "\r\033[K  moved %llu of %llu items, %.0f items/s",
          static_cast<unsigned long long>(moved), static_cast<unsigned long long>(m_total),
          seconds > 0 ? static_cast<double>(moved) / seconds : 0.0);
}

}  // namespace vexa::demo
