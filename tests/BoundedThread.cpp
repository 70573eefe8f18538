// SPDX-License-Identifier: MIT
#include "BoundedThread.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <thread>
#include <utility>

namespace vexa::test {

BoundedThread::BoundedThread(std::function<void()> call, std::chrono::seconds stuckLimit)
    : m_stuckLimit(stuckLimit), m_thread([this, call = std::move(call)] {
          call();
          std::lock_guard<std::mutex> lock(m_mutex);
          m_done = true;
          m_finished.notify_all();
      }) {}

BoundedThread::~BoundedThread() {
    if (!FinishedWithin(m_stuckLimit)) {
        ADD_FAILURE() << "a call is stuck for good (deadlock or lost wake-up); ending the test run";
        std::fflush(stdout);
        std::fflush(stderr);
        std::_Exit(EXIT_FAILURE);
    }
    m_thread.join();
}

bool BoundedThread::FinishedWithin(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_finished.wait_for(lock, timeout, [this] { return m_done; });
}

void RunBounded(std::function<void()> call) { BoundedThread thread(std::move(call)); }

bool Eventually(std::chrono::milliseconds within, const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + within;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

}  // namespace vexa::test
