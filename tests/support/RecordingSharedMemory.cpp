// SPDX-License-Identifier: MIT
#include "RecordingSharedMemory.h"

namespace vexa::test {

// Each interface call is noted in the journal first and then answered from the script and the
// current state: the segment's bytes, whether it is attached and whether the lock is held. The
// script is copied, but the journal is a reference and must outlive this object.
RecordingSharedMemory::RecordingSharedMemory(const SegmentScript& script,
                                             std::vector<std::string>& journal)
    : m_script(script),
      m_trailer(script.key),
      m_journal(journal),
      m_segment(script.attachedAtStart ? script.existing : std::vector<char>()),
      m_attached(script.attachedAtStart) {}

void RecordingSharedMemory::Note(const std::string& call) {
    // The suffix shows the state before the call acts: a first Lock is noted as "Lock", a second
    // as "Lock locked".
    m_journal.push_back(m_locked ? call + " locked" : call);
}

bool RecordingSharedMemory::Reset(int size) {
    Note("Reset " + std::to_string(size));
    // The old segment goes before the script is asked, so a failed Reset leaves the object
    // detached.
    m_attached = false;
    m_segment.clear();
    if (!m_script.resetSucceeds) {
        return false;
    }
    // Size 117 with resetShortBy 1 gives 116 zero bytes. resetShortBy must not exceed the size, as
    // the unsigned subtraction would wrap.
    m_segment.assign(static_cast<std::size_t>(size) - m_script.resetShortBy, 0);
    m_attached = true;
    return true;
}

std::wstring RecordingSharedMemory::Key() {
    Note("Key");
    return m_script.key;
}

bool RecordingSharedMemory::Attach(bool readOnly) {
    Note(readOnly ? "Attach read-only" : "Attach read-write");
    if (m_attached || m_script.existing.empty()) {
        return false;
    }
    // A copy: writes through Data do not reach the script, and a later Attach finds the original
    // content again.
    m_segment = m_script.existing;
    m_attached = true;
    return true;
}

bool RecordingSharedMemory::Detach() {
    Note("Detach");
    const bool wasAttached = m_attached;
    m_attached = false;
    m_segment.clear();
    return wasAttached;
}

bool RecordingSharedMemory::IsAttached() {
    Note("IsAttached");
    return m_attached;
}

void* RecordingSharedMemory::Data() {
    Note("Data");
    return m_attached ? m_segment.data() : nullptr;
}

const void* RecordingSharedMemory::ConstData() {
    Note("ConstData");
    return m_attached ? m_segment.data() : nullptr;
}

std::size_t RecordingSharedMemory::Size() {
    Note("Size");
    return m_attached ? m_segment.size() : 0;
}

bool RecordingSharedMemory::Lock() {
    Note("Lock");
    if (m_locked || !m_script.lockSucceeds) {
        return false;
    }
    m_locked = true;
    return true;
}

LockAnswer RecordingSharedMemory::LockUntil(std::chrono::steady_clock::time_point) {
    Note("LockUntil");
    // The deadline is not looked at and nothing waits. A lock already held, or lockSucceeds false,
    // answers kFailed whatever timedLock says.
    if (m_locked || !m_script.lockSucceeds) {
        return LockAnswer::kFailed;
    }
    // Only kTaken leaves the lock held; other answers leave later journal lines without "locked".
    m_locked = m_script.timedLock == LockAnswer::kTaken;
    return m_script.timedLock;
}

// Noted before it releases: "Unlock locked" released a hold, a bare "Unlock" had none.
bool RecordingSharedMemory::Unlock() {
    Note("Unlock");
    const bool wasLocked = m_locked;
    m_locked = false;
    return wasLocked;
}

const KeyHashTrailer& RecordingSharedMemory::Trailer() {
    Note("Trailer");
    return m_trailer;
}

}  // namespace vexa::test
