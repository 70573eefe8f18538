// SPDX-License-Identifier: MIT
// NdbObjectSharedMemory: hands one database object from process to process through a named
// shared-memory segment.
//
// Objects made with the same key, in any process, meet in one segment. Write stores a copy of an
// object, behind its length, in a new segment of the key; Read builds a new object from the
// segment's content for its caller. The segment holds a signed 32-bit length N, little-endian,
// then the N bytes of the object as IDbObjectArchiveUtils::StoreDbObject produced them, then 12
// bytes that name the key ("OVSK" and the XXH3-64 of the key's UTF-8), and is exactly N + 16
// bytes long (on Windows whole pages, zeros after). Read takes a segment without those 12 bytes
// too (exactly N + 4, as a plain QSharedMemory writer leaves it), and refuses one that names
// another key: on Unix two keys can meet in one segment. Both work on the segment in place: Write
// serialises straight into it and Read parses straight from it, so the payload is copied once
// each way, and a segment that a program ignoring the lock changes meanwhile yields the object
// written or nothing, with a warning.
//
// A segment lives while some object of its key is attached to it: a Write leaves its object
// attached (the writer keeps it alive until a reader has read), and a Read stays attached until
// the object's next Write or its destruction. While another object is attached to the key's
// segment, Write fails and readers go on reading the previous content. Failures issue one debug
// warning (none when there is simply nothing to read) and give the neutral result.
//
// The object owns its segment object. Thread safety: one thread at a time uses a given object;
// objects of one key exclude each other through the segment's lock, also within one process.
// On Unix the lock is flock() on the file "<Qt's key file>.lock.<uid>" beside Qt's key file in the
// temporary directory, so processes meet only when they share the temporary directory and the
// user; a key's key file, lock file and segment are used only when this process's user owns
// them. On Windows it is LockFileEx on "<temporary directory>\<Qt's native key>.lock": there
// processes meet in a segment whatever their temporary directory, but exclude each other only
// when they share it. Without the lock (another user's file under the lock file's name) Read and
// Write leave the segment alone, with a warning.
#pragma once

#include "NdbObject.h"
#include "OvDataSynchronizationExport.h"
#include "OwnerPtr.h"

#include <chrono>
#include <string>

namespace vexa {

class ISharedMemory;

class OVDATASYNCHRONIZATION_EXPORT NdbObjectSharedMemory {
public:
    // Makes the segment object for `key`; creates, attaches and locks nothing.
    explicit NdbObjectSharedMemory(const std::wstring& key);
    // Detaches from the segment; the last object to detach destroys it with its content.
    ~NdbObjectSharedMemory();

    NdbObjectSharedMemory(const NdbObjectSharedMemory&) = delete;
    NdbObjectSharedMemory& operator=(const NdbObjectSharedMemory&) = delete;

    // A new object built from the segment's content, or an empty pointer: silently when no
    // segment of the key exists or it holds another database type, with a warning when its
    // content is damaged or names another key or the key's lock cannot be taken, or (once per
    // object) when the segment cannot be attached or is another user's. Attaches read-only when not
    // attached and stays attached, but lets go at once of another key's segment.
    //   Blocks:    while another object holds the key's lock (a Write in progress), without a
    //              time-out.
    //   Wakes:     when the holder lets the lock go or dies.
    //   Ownership: the object made is the caller's.
    OwnerPtr<NdbObject> Read();

    // Read that waits for the key's lock at most until `deadline`. A deadline already passed
    // makes one attempt; steady_clock::time_point::max() waits as Read does, without one.
    //   Blocks:    while another holder has the key's lock, until `deadline` at most: an empty
    //              pointer for want of the lock comes no earlier than the deadline, with one
    //              warning (kLockHeld) that names the holder where SharedMemoryDiagnostics can
    //              see it. The deadline covers only the wait for the lock: once it has the lock,
    //              Read attaches and parses the content whatever the time.
    //   Wakes:     within a few milliseconds of the holder letting the lock go (it tries again
    //              at growing pauses of up to 10 ms); at the deadline.
    //   Ownership: as Read.
    OwnerPtr<NdbObject> Read(std::chrono::steady_clock::time_point deadline);

    // Stores a copy of *pObject in a new segment of the key and stays attached to it; true on
    // success. Fails with a warning, before touching the segment, when pObject is null, cannot be
    // serialised or serialises to more than 2^31 - 17 bytes, and before touching it, with one
    // warning, when the key's lock cannot be taken; fails with warnings when another object is
    // still attached to the key's segment, or the segment there is another user's or another
    // key's, and is detached afterwards. A new segment that cannot be attached or filled
    // is removed before Write returns.
    //   Blocks:    while another object holds the key's lock, without a time-out.
    //   Wakes:     when the holder lets the lock go or dies.
    //   Ownership: reads *pObject only; the caller keeps it.
    [[nodiscard]] bool Write(const NdbObject* pObject);

    // Write that waits for the key's lock at most until `deadline`. A deadline already passed
    // makes one attempt; steady_clock::time_point::max() waits as Write does, without one.
    //   Blocks:    while another holder has the key's lock, until `deadline` at most: false for
    //              want of the lock comes no earlier than the deadline, with one warning
    //              (kLockHeld) that names the holder where SharedMemoryDiagnostics can see it,
    //              and leaves the segment and this object's attachment as they were. The
    //              deadline covers only the wait for the lock: the object is measured before it,
    //              and a Write that has the lock makes and fills the segment whatever the time,
    //              never leaving it half written.
    //   Wakes:     within a few milliseconds of the holder letting the lock go (it tries again
    //              at growing pauses of up to 10 ms); at the deadline.
    //   Ownership: as Write.
    [[nodiscard]] bool Write(const NdbObject* pObject,
                             std::chrono::steady_clock::time_point deadline);

private:
    OwnerPtr<ISharedMemory> m_opImpl;  // never empty after construction
};

}  // namespace vexa
