// SPDX-License-Identifier: MIT
// ISharedMemory: the library's view of one named shared-memory segment and its lock.
//
// Internal. Every object made with the same key, in this process or another, reaches the same
// segment and the same lock. The interface has no virtual destructor: an object is never deleted
// through it; its owner holds it in an OwnerPtr whose deleter was made for the concrete class.
// NdbObjectSharedMemory reaches its segment through this interface alone (MakeSegmentObject
// makes the object), so that a test can give it another implementation and reach every path of
// Read and Write without a real segment.
//
// Thread safety: one thread at a time uses a given object. Between objects and processes, the
// code between Lock and Unlock excludes every other holder of the key's lock. Reset, Attach and
// Detach are called while the object holds the lock (through a SharedMemoryLocker), and refuse
// without it.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

namespace vexa {

class KeyHashTrailer;

// How an attempt to take the key's lock with a deadline ended.
enum class LockAnswer {
    kTaken,          // this object holds the lock now
    kHeldElsewhere,  // another holder kept it until the deadline
    kFailed,         // it cannot be taken (the lock file is unusable, or this object holds it)
};

class ISharedMemory {
public:
    // Replaces this object's attachment by a new segment of `size` bytes under the key, attached
    // read-write. Fails, with a warning, while another object stays attached to the key's
    // previous segment; the object is then detached.
    virtual bool Reset(int size) = 0;
    // The key given at construction.
    virtual std::wstring Key() = 0;
    // Attaches to the key's existing segment, read-only or read-write; true when attached.
    virtual bool Attach(bool readOnly) = 0;
    // Detaches from the segment; the last object to detach destroys it with its content.
    virtual bool Detach() = 0;
    virtual bool IsAttached() = 0;
    // The attached block's address; null when not attached. Under a read-only attachment the
    // block is only read, through ConstData.
    virtual void* Data() = 0;
    virtual const void* ConstData() = 0;
    // The attached block's size in bytes; 0 when not attached. Another program's segment may be
    // larger than 4 GiB.
    virtual std::size_t Size() = 0;
    // Takes the key's lock; blocks without a time-out while another holder has it, and is woken
    // when that holder unlocks or dies. False when it cannot be taken, and while this object
    // holds it already (one hold at a time; nothing changes then).
    virtual bool Lock() = 0;
    // Lock that waits at most until `deadline`: kHeldElsewhere no earlier than the deadline, and
    // only while another holder has the lock; a deadline already passed makes it one attempt.
    // kFailed where Lock answers false.
    virtual LockAnswer LockUntil(std::chrono::steady_clock::time_point deadline) = 0;
    // Releases the lock; false when this object does not hold it.
    virtual bool Unlock() = 0;
    // The trailer that names the key in its segments (KeyHashTrailer.h), made once for the object.
    virtual const KeyHashTrailer& Trailer() = 0;

protected:
    // Not deletable through the interface: only the concrete class's deleter destroys it.
    ISharedMemory() = default;
    ~ISharedMemory() = default;
    ISharedMemory(const ISharedMemory&) = default;
    ISharedMemory& operator=(const ISharedMemory&) = default;
};

}  // namespace vexa
