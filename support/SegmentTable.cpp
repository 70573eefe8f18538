// SPDX-License-Identifier: MIT
#include "SegmentTable.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace vexa::support {

std::vector<SegmentEntry> ReadSegmentTable() {
    // Columns: key shmid perms size cpid lpid nattch uid gid cuid cgid atime dtime ctime rss
    // swap; perms in octal, rss in bytes.
    std::ifstream table("/proc/sysvipc/shm");
    std::string line;
    std::getline(table, line);  // the heading
    std::vector<SegmentEntry> entries;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        SegmentEntry entry;
        std::string perms;
        fields >> entry.key >> entry.shmid >> perms >> entry.size >> entry.creatorPid >>
            entry.lastPid >> entry.attachments;
        if (!fields || perms.empty()) {
            continue;
        }
        entry.mode = static_cast<unsigned>(std::strtoul(perms.c_str(), nullptr, 8)) & 0777;
        long long skipped = 0;
        long long resident = 0;
        for (int column = 0; column < 7; ++column) {
            fields >> skipped;  // uid gid cuid cgid atime dtime ctime
        }
        if (fields >> resident) {
            entry.residentBytes = resident;
        }
        entries.push_back(entry);
    }
    return entries;
}

}  // namespace vexa::support
