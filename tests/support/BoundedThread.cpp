// SPDX-License-Identifier: MIT
#include "BoundedThread.h"

#include "MutexLock.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <thread>
#include <utility>

namespace vexa::test {

// Runs the call on its own thread, which sets m_done under m_mutex afterwards; FinishedWithin
// waits for that flag, and the destructor joins only once it has seen it. An exception leaving the
// call would end the process through std::terminate.
BoundedThread::BoundedThread(std::function<void()> call, std::chrono::seconds stuckLimit)
    : m_stuckLimit(stuckLimit), m_thread([this, call = std::move(call)] {
          call();
          MutexLock lock(m_mutex);
          m_done = true;
          m_finished.notify_all();
      }) {}

BoundedThread::~BoundedThread() {
    if (!FinishedWithin(m_stuckLimit)) {
        ADD_FAILURE() << "a call is stuck for good (deadlock or lost wake-up); ending the test run";
        // std::_Exit flushes no stdio buffers, so the failure text could be lost without these two
        // calls.
        std::fflush(stdout);
        std::fflush(stderr);
        std::_Exit(EXIT_FAILURE);
    }
    m_thread.join();
}

bool BoundedThread::FinishedWithin(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    MutexLock lock(m_mutex);
    while (!m_done) {
        if (lock.WaitUntil(m_finished, deadline) == std::cv_status::timeout) {
            // Read again because the call may have finished while the timed-out wait was retaking
            // the mutex.
            return m_done;
        }
    }
    return true;
}

// The wait happens in the destructor of the local object, at the closing brace.
void RunBounded(std::function<void()> call) { BoundedThread thread(std::move(call)); }

bool Eventually(std::chrono::milliseconds within, const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + within;
    while (!condition()) {
        // Checked after the condition, so even a zero `within` tests it once.
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

}  // namespace vexa::test
