// SPDX-License-Identifier: MIT
// ISharedMemory: the library's view of one named shared-memory segment and its lock.
//
// Internal. Every object made with the same key, in this process or another, reaches the same
// segment and the same lock. The interface has no virtual destructor: an object is never deleted
// through it; its owner holds it in an OwnerPtr whose deleter was made for the concrete class.
//
// Thread safety: one thread at a time uses a given object. Between objects and processes, the
// code between Lock and Unlock excludes every other holder of the key's lock.
#pragma once

#include <cstddef>
#include <string>

namespace vexa {

class ISharedMemory {
public:
    // Replaces this object's attachment by a new segment of `size` bytes under the key, attached
    // read-write. Fails, with a warning, while another object stays attached to the key's
    // previous segment; the object is then detached.
    virtual bool Reset(int size) = 0;
    // The key given at construction.
    virtual std::wstring Key() = 0;
    // Attaches to the key's existing segment, read-only or read-write.
    virtual bool Attach(bool readOnly) = 0;
    // Detaches from the segment; the last object to detach destroys it with its content.
    virtual bool Detach() = 0;
    virtual bool IsAttached() = 0;
    // The attached block's address; null when not attached. Under a read-only attachment the
    // block is only read, through either address.
    virtual void* Data() = 0;
    virtual const void* ConstData() = 0;
    // The attached block's size in bytes; 0 when not attached. Another program's segment may be
    // larger than 4 GiB.
    virtual std::size_t Size() = 0;
    // Takes the key's lock, or one more hold of it when this object holds it already. Blocks
    // without a time-out while another holder has it; woken when that holder unlocks or dies.
    virtual bool Lock() = 0;
    // Releases a hold, and the lock with the last; false when this object holds none.
    virtual bool Unlock() = 0;

protected:
    // Not deletable through the interface: only the concrete class's deleter destroys it.
    ISharedMemory() = default;
    ~ISharedMemory() = default;
    ISharedMemory(const ISharedMemory&) = default;
    ISharedMemory& operator=(const ISharedMemory&) = default;
};

}  // namespace vexa
