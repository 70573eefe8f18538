// SPDX-License-Identifier: MIT
// BoundedThread: one call run on a thread of its own, for tests that must tell whether a blocking
// call has returned without ever hanging themselves; and a bounded wait for a condition.
//
// The owner asks FinishedWithin (a wait with a deadline) and the destructor joins the thread. A
// call that is still running when the destructor gives up is stuck for good (a deadlock or a lost
// wake-up): it can be neither joined nor abandoned safely, so the test fails and the process
// ends at once instead of hanging until ctest's time-out.
//
// Thread safety: one test thread owns the object; only the call itself runs on the new thread.
#pragma once

#include "Mutex.h"
#include "ThreadSafety.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <thread>

namespace vexa::test {

// How long a call may take before a test treats it as stuck for good.
constexpr std::chrono::seconds kStuckLimit{20};

// How long a test watches a call that is expected to stay blocked.
constexpr std::chrono::milliseconds kBlockedGrace{100};

class BoundedThread {
public:
    // Starts `call`; a call still running `stuckLimit` after the destructor began waiting is stuck.
    explicit BoundedThread(std::function<void()> call,
                           std::chrono::seconds stuckLimit = kStuckLimit);
    ~BoundedThread();

    BoundedThread(const BoundedThread&) = delete;
    BoundedThread& operator=(const BoundedThread&) = delete;

    // Whether the call has returned, waiting at most `timeout` for it.
    [[nodiscard]] bool FinishedWithin(std::chrono::milliseconds timeout) OVDS_EXCLUDES(m_mutex);

private:
    // Fixed after construction.
    const std::chrono::seconds m_stuckLimit;

    Mutex m_mutex;
    // Notified, under m_mutex, when the call has returned.
    std::condition_variable m_finished;
    bool m_done OVDS_GUARDED_BY(m_mutex) = false;

    // Started last, once the state above exists.
    std::thread m_thread;
};

// Runs `call` on its own thread and returns when it has returned; a call stuck past kStuckLimit
// fails the test and ends the process.
void RunBounded(std::function<void()> call);

// Waits up to `within` for `condition`, which nothing signals, testing it every 20 ms; whether it
// came true.
[[nodiscard]] bool Eventually(std::chrono::milliseconds within,
                              const std::function<bool()>& condition);

}  // namespace vexa::test
