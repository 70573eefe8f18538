// FlockWait: whether a process waits for a flock() lock that another process holds, and which.
//
// Linux shows every file lock in /proc/locks, a waiter on the line after the lock it waits for:
//   1: FLOCK  ADVISORY  WRITE 4321 fe:00:10952787 0 EOF
//   1: -> FLOCK  ADVISORY  WRITE 1234 fe:00:10952787 0 EOF
// The demo asks it about itself, to tell a read that waits for the key's lock from one that has
// no segment to read yet. No state.
#pragma once

#include <optional>
#include <sys/types.h>

namespace vexa::demo {

struct FlockWait {
    bool waiting = false;  // the process waits for a flock lock
    pid_t holder = 0;      // the process that holds it; 0 when that cannot be told
};

// What /proc/locks shows of `process`; none where the system has no /proc/locks, and always on
// Windows.
std::optional<FlockWait> FlockWaitOf(pid_t process);

}  // namespace vexa::demo
