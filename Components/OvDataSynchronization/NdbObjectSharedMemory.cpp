// SPDX-License-Identifier: MIT
#include "NdbObjectSharedMemory.h"

#include "IDbObjectArchiveUtils.h"
#include "LibraryWarning.h"
#include "SegmentFrame.h"
#include "SegmentObjectMaker.h"
#include "SegmentPageHints.h"
#include "SharedMemoryLocker.h"
#include "StreamableView.h"

#include <cstddef>

namespace vexa {

namespace {

const char kRead[] = "vexa::NdbObjectSharedMemory::Read";
const char kWrite[] = "vexa::NdbObjectSharedMemory::Write";

const wchar_t kAnotherKeysSegment[] = L"共享内存块属于另一个键，未读取：";

// The warning for an object too large for a segment, built from the limit itself.
std::wstring TooLargeMessage() {
    return L"序列化后的字节数超过" + std::to_wstring(SegmentFrame::kMaxObjectBytes) +
           L"，共享内存块容纳不下。";
}

// m_opImpl is never empty after construction (MakeSegmentObject makes it or throws), yet Read and
// Write test it, so that a missing segment object warns instead of crashing. The test costs the
// calls nothing: it compares a pointer that they load anyway, and its warning lies out of the
// way of their code, never inlined.
[[gnu::cold]] [[gnu::noinline]] void WarnNoSegmentObject(const char* function) {
    OVDS_WARN(function, L"m_opImpl为空。");
}

}  // namespace

NdbObjectSharedMemory::NdbObjectSharedMemory(const std::wstring& key)
    : m_opImpl(MakeSegmentObject(key)) {}

NdbObjectSharedMemory::~NdbObjectSharedMemory() = default;

// The object is measured and checked before the lock and written straight into the segment under
// it: a refused object leaves the segment alone, and the library allocates nothing of the
// object's size besides the segment (a host's codec may stage the content it writes, in Prepare).
bool NdbObjectSharedMemory::Write(const NdbObject* pObject) {
    if (!m_opImpl) {
        WarnNoSegmentObject(kWrite);
        return false;
    }
    std::wstring reason;
    const IDbObject* pDbObject = nullptr;
    if (!StreamableViewOf(pObject, pDbObject, reason)) {
        OVDS_WARN(kWrite, reason);
        return false;
    }
    DbObjectSerialiser serialiser;
    if (!serialiser.Measure(pDbObject, reason)) {
        OVDS_WARN(kWrite, kSerialiseFailedMessage + reason);
        return false;
    }
    if (serialiser.Size() > SegmentFrame::kMaxObjectBytes) {
        OVDS_WARN(kWrite, TooLargeMessage());
        return false;
    }
    if (!serialiser.Prepare(reason)) {
        OVDS_WARN(kWrite, kSerialiseFailedMessage + reason);
        return false;
    }

    // One lock over the whole exchange with the segment (QtSharedMemory's Reset and Detach take
    // none of their own). Without it the segment is left alone: a Write that another process's
    // detach undid meanwhile would be acknowledged and lost.
    const SharedMemoryLocker locker(m_opImpl.Get());
    if (!locker.Held()) {
        return false;  // Lock said why
    }
    if (!m_opImpl->Reset(static_cast<int>(SegmentFrame::BytesFor(serialiser.Size())))) {
        OVDS_WARN(kWrite, L"共享内存块重置失败");
        return false;
    }
    // A new segment that cannot be filled is removed before Write returns: its content would be
    // nothing. Nobody else is attached to it yet (readers attach under the lock held here), so
    // this object's detach is the last.
    const SegmentFrame frame(m_opImpl->Trailer());
    char* const pSegment = static_cast<char*>(m_opImpl->Data());
    const std::size_t segmentBytes = m_opImpl->Size();
    if (!frame.Store(pSegment, segmentBytes, serialiser, reason)) {
        OVDS_WARN(kWrite, kSerialiseFailedMessage + reason);
        m_opImpl->Detach();
        return false;
    }
    return true;
}

// The lock is taken before attaching, so that one lock covers the attach (see
// QtSharedMemory::Attach) and the whole read of the content. Attach answers whether it attached,
// and the content is read through the read-only address.
OwnerPtr<NdbObject> NdbObjectSharedMemory::Read() {
    if (!m_opImpl) {
        WarnNoSegmentObject(kRead);
        return OwnerPtr<NdbObject>();
    }
    const SharedMemoryLocker locker(m_opImpl.Get());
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
            OVDS_WARN(kRead, L"数据长度有误。");
            return OwnerPtr<NdbObject>();
        }
        // Let go at once, so that this object's attachment keeps that key's segment neither
        // alive nor from its next Write.
        OVDS_WARN(kRead, kAnotherKeysSegment +
                             (L"its trailer names another key than \"" + m_opImpl->Key() +
                              L"\": two keys met in one segment (on Unix a System V "
                              L"key keeps only 16 bits of the key file's inode); "
                              L"delete this key's key file while no process uses "
                              L"the key, so that it is made anew with another inode, "
                              L"or use another key or temporary directory"));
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
    OVDS_WARN(kRead, kDeserialiseFailedMessage + error);
    return OwnerPtr<NdbObject>();
}

}  // namespace vexa
