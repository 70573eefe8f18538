// SegmentWatch: tells a writer whether another process has attached to its segment.
//
// The library gives a writer no way to see its readers, yet a writer must keep its object alive
// until a reader has attached, or the content is lost. On Linux the kernel shows it: the writer
// finds the one System V segment that this process has mapped (/proc/self/maps) and watches its
// entry in /proc/sysvipc/shm. Another process has attached once the segment has more than one
// attachment, or once the last attach or detach was made by another process (a reader that
// read and left already). Elsewhere nothing can be told, and the writer holds for its full time.
//
// Not thread safe; one thread watches.
#pragma once

#include <optional>

namespace vexa::demo {

class SegmentWatch {
public:
    // A watch over the one segment this process has mapped; none when it has no segment, more
    // than one, or the system does not show them.
    static std::optional<SegmentWatch> OfOwnSegment();

    // True once another process has attached; none when the segment can no longer be found.
    std::optional<bool> OtherProcessAttached() const;

private:
    explicit SegmentWatch(long shmid) : m_shmid(shmid) {}

    long m_shmid;
};

}  // namespace vexa::demo
