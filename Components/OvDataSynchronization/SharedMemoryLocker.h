// SPDX-License-Identifier: MIT
// SharedMemoryLocker: holds the lock of one segment for the length of a block.
//
// Internal; the one guard of the key's lock: Read and Write hold it over the segment's content,
// QtSharedMemory over its own attach, create and detach, inside the caller's hold when there is
// one. Does not own the segment object, which may be null (then nothing is called). Lock's answer
// is kept for the caller, which must leave the segment alone without the lock (Held); the
// destructor calls Unlock in every case, also when the block is left by an exception. A local
// object of one operation, never copied.
#pragma once

namespace vexa {

class ISharedMemory;

class SharedMemoryLocker {
public:
    // Calls Lock, which blocks until the key's lock is free (see ISharedMemory::Lock).
    explicit SharedMemoryLocker(ISharedMemory* pSharedMemory);
    ~SharedMemoryLocker();

    SharedMemoryLocker(const SharedMemoryLocker&) = delete;
    SharedMemoryLocker& operator=(const SharedMemoryLocker&) = delete;

    // Whether Lock took the lock (or one more hold of it); false for a null segment object.
    bool Held() const { return m_held; }

private:
    ISharedMemory* const m_pSharedMemory;  // not owned; the caller keeps it alive
    const bool m_held;
};

}  // namespace vexa
