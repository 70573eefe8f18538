// SPDX-License-Identifier: MIT
// SegmentTable: the System V shared-memory segments as the kernel lists them in
// /proc/sysvipc/shm, for the tests and the demo host, which watch segments from outside.
//
// Only Linux shows the table; elsewhere, or where it cannot be read, it is empty. Every call
// reads it afresh. Thread safe: no state.
#pragma once

#include <vector>

namespace vexa::support {

struct SegmentEntry {
    long long key = 0;
    long long shmid = -1;
    unsigned mode = 0;  // the permission bits, e.g. 0600
    long long size = 0;
    long long creatorPid = 0;
    long long lastPid = 0;  // the process of the last attach or detach
    long long attachments = 0;
    long long residentBytes = -1;  // -1 where the kernel does not show it
};

// Every segment of the table, in the table's order.
std::vector<SegmentEntry> ReadSegmentTable();

}  // namespace vexa::support
