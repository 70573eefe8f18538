// SPDX-License-Identifier: MIT
// RecordingSharedMemory: an ISharedMemory without a real segment, for the tests of what the
// library does through that interface (SharedMemoryLocker, and NdbObjectSharedMemory given one
// through its seam, SegmentObjectMaker.h).
//
// It answers as its SegmentScript says, keeps its "segment" in memory, and writes every call it
// gets into a journal that the test owns, one line each: the operation's name, its argument, and
// "locked" while this object holds its lock, e.g. "Reset 117 locked". Not thread safe.
#pragma once

#include "ISharedMemory.h"
#include "KeyHashTrailer.h"

#include <cstddef>
#include <string>
#include <vector>

namespace vexa::test {

// What a RecordingSharedMemory answers.
struct SegmentScript {
    std::wstring key = L"recorded";
    bool lockSucceeds = true;
    // What LockUntil answers where Lock would succeed.
    LockAnswer timedLock = LockAnswer::kTaken;
    bool resetSucceeds = true;
    // Reset makes the segment this many bytes smaller than asked for.
    std::size_t resetShortBy = 0;
    // What Attach finds: nothing when empty (Attach answers false), otherwise that content.
    std::vector<char> existing;
    bool attachedAtStart = false;  // attached to `existing` from construction on
};

class RecordingSharedMemory final : public ISharedMemory {
public:
    RecordingSharedMemory(const SegmentScript& script, std::vector<std::string>& journal);

    RecordingSharedMemory(const RecordingSharedMemory&) = delete;
    RecordingSharedMemory& operator=(const RecordingSharedMemory&) = delete;

    bool Reset(int size) override;
    std::wstring Key() override;
    bool Attach(bool readOnly) override;
    bool Detach() override;
    bool IsAttached() override;
    void* Data() override;
    const void* ConstData() override;
    std::size_t Size() override;
    bool Lock() override;
    LockAnswer LockUntil(std::chrono::steady_clock::time_point deadline) override;
    bool Unlock() override;
    const KeyHashTrailer& Trailer() override;

    // The segment's bytes as they are now; empty when detached.
    const std::vector<char>& Segment() const { return m_segment; }

private:
    void Note(const std::string& call);

    const SegmentScript m_script;
    const KeyHashTrailer m_trailer;
    std::vector<std::string>& m_journal;
    std::vector<char> m_segment;
    bool m_attached;
    bool m_locked = false;
};

}  // namespace vexa::test
