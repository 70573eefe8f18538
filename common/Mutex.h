// SPDX-License-Identifier: MIT
// Mutex: a std::mutex that Clang's thread-safety analysis knows as a lock, so that the state it
// guards can say so (OVDS_GUARDED_BY) and every access to it is checked in the clang build.
// libstdc++'s std::mutex carries no such attributes. Internal, never installed.
//
// It is taken through MutexLock, which also waits on a condition variable with it.
//
// Thread safety: as std::mutex.
#pragma once

#include "ThreadSafety.h"

#include <mutex>

namespace vexa {

class OVDS_CAPABILITY("mutex") Mutex {
public:
    Mutex() = default;
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

private:
    friend class MutexLock;
    std::mutex m_mutex;
};

}  // namespace vexa
