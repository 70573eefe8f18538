// SPDX-License-Identifier: MIT
// MutexLock: holds a Mutex from its construction to its destruction, and waits on a
// std::condition_variable with it, as std::unique_lock does. To the thread-safety analysis the
// mutex is held for the lock's whole scope, waits included: a wait lets go of it and has it again
// before it returns. Internal, never installed.
//
// Thread safety: a lock belongs to the thread that made it.
#pragma once

#include "Mutex.h"
#include "ThreadSafety.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace vexa {

class [[nodiscard]] OVDS_SCOPED_CAPABILITY MutexLock {
public:
    // Waits for `mutex` and holds it.
    explicit MutexLock(Mutex& mutex) OVDS_ACQUIRE(mutex) : m_lock(mutex.m_mutex) {}
    ~MutexLock() OVDS_RELEASE() = default;

    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;

    // Waits until `condition` is notified (or wakes spuriously).
    void Wait(std::condition_variable& condition) { condition.wait(m_lock); }

    // Waits until `condition` is notified (or wakes spuriously) or `time` has come; whether the
    // time came.
    template <class Clock, class Duration>
    std::cv_status WaitUntil(std::condition_variable& condition,
                             const std::chrono::time_point<Clock, Duration>& time) {
        return condition.wait_until(m_lock, time);
    }

private:
    std::unique_lock<std::mutex> m_lock;
};

}  // namespace vexa
