// SPDX-License-Identifier: MIT
#include "NdbObjectSharedMemory.h"

#include "IDbObjectArchiveUtils.h"
#include "LibraryWarning.h"
#include "OvDataSynchronizationWarnings.h"
#include "SegmentFrame.h"
#include "SegmentObjectMaker.h"
#include "SegmentPageHints.h"
#include "SharedMemoryDiagnostics.h"
#include "SharedMemoryLocker.h"
#include "StreamableView.h"

#include <QCoreApplication>

#include <cstddef>
#include <optional>
#include <string_view>

namespace vexa {

namespace {

const char kRead[] = "vexa::NdbObjectSharedMemory::Read";
const char kWrite[] = "vexa::NdbObjectSharedMemory::Write";

using Warnings = OvDataSynchronizationWarnings;

// The number that the digits of `text` spell, all of them taken together.
constexpr std::size_t NumberIn(std::wstring_view text) {
    std::size_t number = 0;
    for (const wchar_t character : text) {
        if (character >= L'0' && character <= L'9') {
            number = number * 10 + static_cast<std::size_t>(character - L'0');
        }
    }
    return number;
}

// The too-large warning is a fixed text that hosts compare with, and names the limit: it is held
// to the limit itself, so that the two cannot part.
static_assert(NumberIn(Warnings::kTooLargeForSegment) == SegmentFrame::kMaxObjectBytes,
              "kTooLargeForSegment names another limit than SegmentFrame::kMaxObjectBytes");

// m_opImpl is never empty after construction (MakeSegmentObject makes it or throws), yet Read and
// Write test it, so that a missing segment object warns instead of crashing. The test costs the
// calls nothing: it compares a pointer that they load anyway, and its warning lies out of the
// way of their code, never inlined.
[[gnu::cold]] [[gnu::noinline]] void WarnNoSegmentObject(const char* function) {
    OVDS_WARN(function, Warnings::kNullImpl);
}

// The warning of a Read or Write whose deadline passed while another holder had the key's lock,
// with the holder as the system shows it a moment later.
[[gnu::cold]] [[gnu::noinline]] void WarnLockHeld(const char* function, const std::wstring& key) {
    const std::optional<SharedMemoryDiagnostics::LockState> lock =
        SharedMemoryDiagnostics::KeyLock(key);
    std::wstring holder;
    if (!lock) {
        holder = L"this system does not show which process holds it";
    } else if (lock->holder == 0) {
        holder = L"no holder was seen a moment later (it may have just let the lock go)";
    } else if (lock->holder == QCoreApplication::applicationPid()) {
        holder = L"it is held by another object of this key in this process (process " +
                 std::to_wstring(lock->holder) + L")";
    } else {
        holder = L"it is held by process " + std::to_wstring(lock->holder);
    }
    OVDS_WARN(function, Warnings::kLockHeld, holder);
}

constexpr auto kNoDeadline = std::chrono::steady_clock::time_point::max();

}  // namespace

NdbObjectSharedMemory::NdbObjectSharedMemory(const std::wstring& key)
    : m_opImpl(MakeSegmentObject(key)) {}

NdbObjectSharedMemory::~NdbObjectSharedMemory() = default;

// The object is measured and checked before the lock and written straight into the segment under
// it: a refused object leaves the segment alone, and the library allocates nothing of the
// object's size besides the segment (a host's codec may stage the content it writes, in Prepare).
bool NdbObjectSharedMemory::Write(const NdbObject* pObject) { return Write(pObject, kNoDeadline); }

bool NdbObjectSharedMemory::Write(const NdbObject* pObject,
                                  std::chrono::steady_clock::time_point deadline) {
    if (!m_opImpl) {
        WarnNoSegmentObject(kWrite);
        return false;
    }
    const IDbObject* pDbObject = nullptr;
    const WarningText* pRefusal = nullptr;
    if (!StreamableViewOf(pObject, pDbObject, pRefusal)) {
        OVDS_WARN(kWrite, *pRefusal);
        return false;
    }
    std::wstring reason;
    DbObjectSerialiser serialiser;
    if (!serialiser.Measure(pDbObject, reason)) {
        OVDS_WARN(kWrite, Warnings::kSerialiseFailed, reason);
        return false;
    }
    if (serialiser.Size() > SegmentFrame::kMaxObjectBytes) {
        OVDS_WARN(kWrite, Warnings::kTooLargeForSegment);
        return false;
    }
    if (!serialiser.Prepare(reason)) {
        OVDS_WARN(kWrite, Warnings::kSerialiseFailed, reason);
        return false;
    }

    // One lock over the whole exchange with the segment (QtSharedMemory's Reset and Detach take
    // none of their own). Without it the segment is left alone: a Write that another process's
    // detach undid meanwhile would be acknowledged and lost.
    const SharedMemoryLocker locker(m_opImpl.Get(), deadline);
    if (locker.HeldElsewhere()) {
        WarnLockHeld(kWrite, m_opImpl->Key());
        return false;
    }
    if (!locker.Held()) {
        return false;  // Lock said why
    }
    if (!m_opImpl->Reset(static_cast<int>(SegmentFrame::BytesFor(serialiser.Size())))) {
        OVDS_WARN(kWrite, Warnings::kResetFailed);
        return false;
    }
    // A new segment that cannot be filled is removed before Write returns: its content would be
    // nothing. Nobody else is attached to it yet (readers attach under the lock held here), so
    // this object's detach is the last.
    const SegmentFrame frame(m_opImpl->Trailer());
    char* const pSegment = static_cast<char*>(m_opImpl->Data());
    const std::size_t segmentBytes = m_opImpl->Size();
    if (!frame.Store(pSegment, segmentBytes, serialiser, reason)) {
        OVDS_WARN(kWrite, Warnings::kSerialiseFailed, reason);
        m_opImpl->Detach();
        return false;
    }
    return true;
}

// The lock is taken before attaching, so that one lock covers the attach (see
// QtSharedMemory::Attach) and the whole read of the content. Attach answers whether it attached,
// and the content is read through the read-only address.
OwnerPtr<NdbObject> NdbObjectSharedMemory::Read() { return Read(kNoDeadline); }

OwnerPtr<NdbObject> NdbObjectSharedMemory::Read(std::chrono::steady_clock::time_point deadline) {
    if (!m_opImpl) {
        WarnNoSegmentObject(kRead);
        return OwnerPtr<NdbObject>();
    }
    const SharedMemoryLocker locker(m_opImpl.Get(), deadline);
    if (locker.HeldElsewhere()) {
        WarnLockHeld(kRead, m_opImpl->Key());
        return OwnerPtr<NdbObject>();
    }
    if (!locker.Held()) {
        return OwnerPtr<NdbObject>();  // Lock said why
    }
    if (!m_opImpl->IsAttached() && !m_opImpl->Attach(true)) {
        return OwnerPtr<NdbObject>();
    }
    const SegmentFrame frame(m_opImpl->Trailer());
    const char* const pSegment = static_cast<const char*>(m_opImpl->ConstData());
    const std::size_t segmentBytes = m_opImpl->Size();
    const char* pContent = nullptr;
    std::size_t length = 0;
    SegmentFrame::Refusal refusal = SegmentFrame::Refusal::kDamaged;
    if (!frame.Open(pSegment, segmentBytes, pContent, length, refusal)) {
        if (refusal == SegmentFrame::Refusal::kDamaged) {
            OVDS_WARN(kRead, Warnings::kLengthWrong);
            return OwnerPtr<NdbObject>();
        }
        // Let go at once, so that this object's attachment keeps that key's segment neither
        // alive nor from its next Write.
        OVDS_WARN(kRead, Warnings::kSegmentOfAnotherKey,
                  L"its trailer names another key than \"" + m_opImpl->Key() +
                      L"\": two keys met in one segment (on Unix a System V key keeps only 16 bits "
                      L"of the key file's inode); delete this key's key file while no process "
                      L"uses the key, so that it is made anew with another inode, or use another "
                      L"key or temporary directory");
        m_opImpl->Detach();
        return OwnerPtr<NdbObject>();
    }
    // The content is parsed where it lies, each byte read once; nothing past it is touched.
    PopulateForReading(pContent, length);
    bool succeeded = false;
    std::wstring error;
    OwnerPtr<IDbObject> opLoaded =
        IDbObjectArchiveUtils::LoadDbObject(pContent, length, succeeded, &error);
    if (opLoaded && succeeded) {
        return DynamicCastOwnerPtr<NdbObject>(opLoaded);
    }
    OVDS_WARN(kRead, Warnings::kDeserialiseFailed, error);
    return OwnerPtr<NdbObject>();
}

}  // namespace vexa
