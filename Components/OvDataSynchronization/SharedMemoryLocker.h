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
//
// A wait with a deadline goes in here: one more constructor, taking the deadline to a timed Lock
// of ISharedMemory, whose answer Held gives as it gives Lock's; the destructor stays as it is.
#pragma once

namespace vexa {

class ISharedMemory;

class [[nodiscard]] SharedMemoryLocker {
public:
    // Calls Lock, which blocks until the key's lock is free (see ISharedMemory::Lock).
    explicit SharedMemoryLocker(ISharedMemory* pSharedMemory);
    ~SharedMemoryLocker();

    SharedMemoryLocker(const SharedMemoryLocker&) = delete;
    SharedMemoryLocker& operator=(const SharedMemoryLocker&) = delete;

    // Whether Lock took the lock; false for a null segment object.
    bool Held() const { return m_held; }

private:
    ISharedMemory* const m_pSharedMemory;  // not owned; the caller keeps it alive
    const bool m_held;
};

}  // namespace vexa
