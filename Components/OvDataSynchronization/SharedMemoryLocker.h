// SPDX-License-Identifier: MIT
// SharedMemoryLocker: holds the lock of one segment for the length of a block.
//
// Internal; the one guard of the key's lock, and the only way the library takes it: Read and
// Write hold one over all they do with the segment, attaching, creating and detaching included,
// and QtSharedMemory's destructor holds one over its last detach; QtSharedMemory's Reset, Attach
// and Detach take no lock of their own and refuse without it. Guards never nest: one object
// holds its lock once (ISharedMemory::Lock). Does not own the segment object, which may be null
// (then nothing is called). Lock's answer is kept for the caller, which must leave the segment
// alone without the lock (Held); the destructor calls Unlock in every case, also when the block is
// left by an exception. A local object of one operation, never copied.
#pragma once

#include "ISharedMemory.h"

#include <chrono>

namespace vexa {

class [[nodiscard]] SharedMemoryLocker {
public:
    // Calls Lock, which blocks until the key's lock is free (see ISharedMemory::Lock).
    explicit SharedMemoryLocker(ISharedMemory* pSharedMemory);
    // Calls LockUntil(deadline), which waits at most until `deadline` (see ISharedMemory); with
    // steady_clock::time_point::max() it calls Lock, as the constructor above.
    SharedMemoryLocker(ISharedMemory* pSharedMemory,
                       std::chrono::steady_clock::time_point deadline);
    ~SharedMemoryLocker();

    SharedMemoryLocker(const SharedMemoryLocker&) = delete;
    SharedMemoryLocker& operator=(const SharedMemoryLocker&) = delete;

    // Whether the lock was taken; false for a null segment object.
    [[nodiscard]] bool Held() const { return m_answer == LockAnswer::kTaken; }
    // Whether another holder kept the lock until the deadline.
    [[nodiscard]] bool HeldElsewhere() const { return m_answer == LockAnswer::kHeldElsewhere; }

private:
    ISharedMemory* const m_pSharedMemory;  // not owned; the caller keeps it alive
    const LockAnswer m_answer;
};

}  // namespace vexa
