// SPDX-License-Identifier: MIT
#include "NdbObjectSharedMemory.h"

#include "IDbObjectArchiveUtils.h"
#include "LibraryWarning.h"
#include "OvDataSynchronizationWarnings.h"
#include "QtSharedMemory.h"
#include "SegmentFrame.h"
#include "SegmentPageHints.h"
#include "SharedMemoryLocker.h"
#include "StreamableView.h"

#include <cstddef>

namespace vexa {

namespace {

const char kRead[] = "vexa::NdbObjectSharedMemory::Read";
const char kWrite[] = "vexa::NdbObjectSharedMemory::Write";

using Warnings = OvDataSynchronizationWarnings;

}  // namespace

// Adopted as a QtSharedMemory, whose deleter destroys it as such: ISharedMemory has no virtual
// destructor.
NdbObjectSharedMemory::NdbObjectSharedMemory(const std::wstring& key)
    : m_opImpl(MakeOwnerPtr<QtSharedMemory>(key)) {}

NdbObjectSharedMemory::~NdbObjectSharedMemory() = default;

// The object is measured and checked before the lock and written straight into the segment under
// it: a refused object leaves the segment alone, and nothing of the object's size is allocated
// besides the segment.
bool NdbObjectSharedMemory::Write(const NdbObject* pObject) {
    // Never true after construction; checked so that a missing segment object warns, not crashes.
    if (!m_opImpl) {
        OVDS_WARN(kWrite, Warnings::kNullImpl);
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
    const SegmentFrame frame(m_opImpl->Key());

    // Without the key's lock the segment is left alone: a Write that another process's detach
    // undid meanwhile would be acknowledged and lost.
    SharedMemoryLocker locker(m_opImpl.Get());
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
    if (!frame.Store(static_cast<char*>(m_opImpl->Data()), m_opImpl->Size(), serialiser, reason)) {
        OVDS_WARN(kWrite, Warnings::kSerialiseFailed, reason);
        m_opImpl->Detach();
        return false;
    }
    return true;
}

// The lock is taken before attaching, so that one lock covers the attach (see
// QtSharedMemory::Attach) and the whole read of the content.
OwnerPtr<NdbObject> NdbObjectSharedMemory::Read() {
    // Never true after construction; checked so that a missing segment object warns, not crashes.
    if (!m_opImpl) {
        OVDS_WARN(kRead, Warnings::kNullImpl);
        return OwnerPtr<NdbObject>();
    }
    SharedMemoryLocker locker(m_opImpl.Get());
    if (!locker.Held()) {
        return OwnerPtr<NdbObject>();  // Lock said why
    }
    if (!m_opImpl->IsAttached()) {
        m_opImpl->Attach(true);  // judged by the IsAttached that follows, not by its answer
    }
    if (!m_opImpl->IsAttached()) {
        return OwnerPtr<NdbObject>();
    }
    const std::wstring key = m_opImpl->Key();
    const char* pContent = nullptr;
    std::size_t length = 0;
    SegmentFrame::Refusal refusal = SegmentFrame::Refusal::kDamaged;
    if (!SegmentFrame(key).Open(static_cast<const char*>(m_opImpl->Data()), m_opImpl->Size(),
                                pContent, length, refusal)) {
        if (refusal == SegmentFrame::Refusal::kDamaged) {
            OVDS_WARN(kRead, Warnings::kLengthWrong);
            return OwnerPtr<NdbObject>();
        }
        // Let go at once, so that this object's attachment keeps that key's segment neither
        // alive nor from its next Write.
        OVDS_WARN(kRead, Warnings::kSegmentOfAnotherKey,
                  L"its trailer names another key than \"" + key +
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
