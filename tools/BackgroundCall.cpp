#include "BackgroundCall.h"

#include <utility>

namespace vexa::demo {

BackgroundCall::BackgroundCall(std::function<void()> call)
    : m_start(std::chrono::steady_clock::now()), m_thread([this, call = std::move(call)] {
          call();
          std::lock_guard<std::mutex> lock(m_mutex);
          m_end = std::chrono::steady_clock::now();
          m_finished.notify_all();
      }) {}

BackgroundCall::~BackgroundCall() { m_thread.join(); }

bool BackgroundCall::FinishedWithin(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_finished.wait_for(lock, timeout,
                               [this] { return m_end != std::chrono::steady_clock::time_point{}; });
}

std::chrono::steady_clock::duration BackgroundCall::Elapsed() {
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto end =
        m_end != std::chrono::steady_clock::time_point{} ? m_end : std::chrono::steady_clock::now();
    return end - m_start;
}

}  // namespace vexa::demo
