#include "SegmentWatch.h"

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
    // Columns: key shmid perms size cpid lpid nattch ...; lpid made the last attach or detach.
    std::ifstream table("/proc/sysvipc/shm");
    std::string line;
    std::getline(table, line);
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        long key = 0, shmid = -1, perms = 0, size = 0, cpid = 0, lpid = 0, nattch = 0;
        fields >> key >> shmid >> perms >> size >> cpid >> lpid >> nattch;
        if (fields && shmid == m_shmid) {
            return nattch > 1 || lpid != static_cast<long>(getpid());
        }
    }
    return std::nullopt;
}

}  // namespace vexa::demo
