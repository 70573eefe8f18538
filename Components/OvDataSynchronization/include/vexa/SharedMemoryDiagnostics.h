// SPDX-License-Identifier: MIT
// SharedMemoryDiagnostics: what the system shows of a key's segment and lock, for a host that
// must know how long to keep its writer alive, or why a Read or Write of the key is waiting.
//
// A writer must keep its NdbObjectSharedMemory until a reader has attached, or the segment goes
// with it; Read and Write wait for the key's lock, without a time-out or until their deadline.
// The library itself keeps no record of either, but the system does, and these calls read it for
// the key: the segment and the lock file that this process's NdbObjectSharedMemory objects of the
// key use, under the temporary directory of now. A call never attaches, locks or creates anything,
// so it changes nothing that another process (or another call) could see.
//
// Where the system cannot tell, a call answers std::nullopt: always on Windows, which shows
// neither who maps a segment nor who holds a lock on a file, and on a Unix without Linux's /proc
// (/proc/locks, /proc/self/maps).
//
// Thread safe: no state; each call asks the system afresh, reading a few small files, cheap
// enough to poll every few milliseconds.
#pragma once

#include "OvDataSynchronizationExport.h"

#include <cstdint>
#include <optional>
#include <string>

namespace vexa {

class OVDATASYNCHRONIZATION_EXPORT SharedMemoryDiagnostics {
public:
    // The key's lock as the system shows it at one moment.
    struct LockState {
        // The process that holds it; 0 when none does, or when the system names none. Where the
        // file system's device numbers differ from those of the kernel's lock table (btrfs, say),
        // the holder is named only while this process waits for it.
        std::int64_t holder = 0;
        // A thread of this process waits to take it (in a Read or Write of the key without a
        // deadline, say; the timed forms try at pauses and are not seen waiting).
        bool waitedForHere = false;
    };

    // The lock that this process's objects of `key` take (on Unix flock() on the key's lock
    // file, see NdbObjectSharedMemory.h).
    static std::optional<LockState> KeyLock(const std::wstring& key);

    // Whether another process has attached to the segment that this process made for `key` (by
    // a Write): true once the segment has more attachments than this process holds, or once its
    // last attach or detach was another process's (a reader that read and left already; one that
    // came and left before this process attached to the segment a second time is not seen).
    // None when no segment of the key exists that this process made. Another writer of the key
    // is never taken for a reader (a Write that fails only looks at the segment), but a child
    // that this process forks while attached is, until it execs or exits (posix_spawn does not
    // fork so; under valgrind it does).
    static std::optional<bool> OtherProcessAttached(const std::wstring& key);

    SharedMemoryDiagnostics() = delete;
};

}  // namespace vexa
