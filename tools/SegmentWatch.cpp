#include "SegmentWatch.h"

#include "SegmentTable.h"

#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace vexa::demo {

std::optional<SegmentWatch> SegmentWatch::OfOwnSegment() {
    // A System V mapping reads "<range> <perms> <offset> <dev> <shmid> /SYSV<key> (deleted)".
    std::ifstream maps("/proc/self/maps");
    std::optional<long> found;
    std::string line;
    while (std::getline(maps, line)) {
        if (line.find(" /SYSV") == std::string::npos) {
            continue;
        }
        std::istringstream fields(line);
        std::string range, perms, offset, device;
        long shmid = -1;
        fields >> range >> perms >> offset >> device >> shmid;
        if (found && *found != shmid) {
            return std::nullopt;  // two segments: which one is the writer's cannot be told
        }
        found = shmid;
    }
    if (!found) {
        return std::nullopt;
    }
    return SegmentWatch(*found);
}

std::optional<bool> SegmentWatch::OtherProcessAttached() const {
    for (const support::SegmentEntry& entry : support::ReadSegmentTable()) {
        if (entry.shmid == m_shmid) {
            return entry.attachments > 1 || entry.lastPid != static_cast<long long>(getpid());
        }
    }
    return std::nullopt;
}

}  // namespace vexa::demo
