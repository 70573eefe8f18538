#include "NdbObjectSharedMemory.h"

#include "DbObjectSerialiser.h"
#include "IDbObjectArchiveUtils.h"
#include "IIOStream.h"
#include "KeyTrailer.h"
#include "LibraryWarning.h"
#include "NdbMemoryIODevice.h"
#include "NdbObjectArchive.h"
#include "SegmentPageHints.h"
#include "QtSharedMemory.h"
#include "SharedMemoryLocker.h"
#include "StreamableView.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>

namespace vexa {

namespace {

const char kRead[] = "vexa::NdbObjectSharedMemory::Read";
const char kWrite[] = "vexa::NdbObjectSharedMemory::Write";

// The segment is the four-byte length, the content and the key's trailer, and Reset takes its
// size as an int.
constexpr std::size_t kLengthBytes = 4;
constexpr std::size_t kMaxContentBytes =
    static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()) - kLengthBytes -
    KeyTrailer::kBytes;

const wchar_t kAnotherKeysSegment[] = L"共享内存块属于另一个键，未读取：";

}  // namespace

// Adopted as a QtSharedMemory, whose deleter destroys it as such: ISharedMemory has no virtual
// destructor.
NdbObjectSharedMemory::NdbObjectSharedMemory(const std::wstring& key)
    : m_opImpl(MakeOwnerPtr<QtSharedMemory>(key)) {}

NdbObjectSharedMemory::~NdbObjectSharedMemory() = default;

bool NdbObjectSharedMemory::Write(const NdbObject* pObject) {
    // Never true after construction; checked so that a missing segment object warns, not crashes.
    if (!m_opImpl) {
        OVDS_WARN(kWrite, L"m_opImpl为空。");
        return false;
    }
    std::wstring error;
    const IDbObject* pDbObject = nullptr;
    if (!StreamableViewOf(pObject, pDbObject, error)) {
        OVDS_WARN(kWrite, error);
        return false;
    }
    // The serialisation is measured and checked here, before the lock, and written straight into
    // the segment under it: a refused object leaves the segment alone, and nothing of the
    // object's size is allocated besides the segment.
    DbObjectSerialiser serialiser;
    if (!serialiser.Measure(pDbObject, error)) {
        OVDS_WARN(kWrite, kSerialiseFailedMessage + error);
        return false;
    }
    if (serialiser.Size() > kMaxContentBytes) {
        OVDS_WARN(kWrite, L"序列化后的字节数超过2147483631，共享内存块容纳不下。");
        return false;
    }
    if (!serialiser.Prepare(error)) {
        OVDS_WARN(kWrite, kSerialiseFailedMessage + error);
        return false;
    }
    const auto length = static_cast<std::int32_t>(serialiser.Size());
    const std::size_t segmentBytes = kLengthBytes + serialiser.Size() + KeyTrailer::kBytes;

    SharedMemoryLocker locker(m_opImpl.Get());
    if (!m_opImpl->Reset(static_cast<int>(segmentBytes))) {
        OVDS_WARN(kWrite, L"共享内存块重置失败");
        return false;
    }
    // A new segment that cannot be filled is removed before Write returns: its content would be
    // nothing. Nobody else is attached to it yet (readers attach under the lock held here), so
    // this object's detach is the last.
    char* const pSegment = static_cast<char*>(m_opImpl->Data());
    const auto size = static_cast<std::size_t>(m_opImpl->Size());
    if (size < segmentBytes) {
        OVDS_WARN(kWrite, kSerialiseFailedMessage + std::wstring(L"the new segment holds ") +
                              std::to_wstring(size) + L" bytes, fewer than the " +
                              std::to_wstring(segmentBytes) + L" asked for");
        m_opImpl->Detach();
        return false;
    }
    NdbMemoryIODevice device(IOMode::Write, pSegment, size);
    NdbObjectArchive archive(&device, false);
    // The archive's stream for writing is GetIOStream(), whatever object answers it. Its answer
    // is not needed: the segment has room for the four bytes.
    archive.GetIOStream()->WriteInt32(length);
    // The serialisation follows the length that the stream wrote, in exactly its N bytes, and the
    // trailer follows it: a Windows segment is rounded up to whole pages, whose rest stays zero.
    char* const pContent = pSegment + device.Position();
    if (!serialiser.StoreInto(pContent, serialiser.Size(), error)) {
        OVDS_WARN(kWrite, kSerialiseFailedMessage + error);
        m_opImpl->Detach();
        return false;
    }
    KeyTrailer(m_opImpl->Key()).WriteInto(pContent + serialiser.Size());
    return true;
}

// The lock is taken before attaching, so that one lock covers the attach (see
// QtSharedMemory::Attach) and the whole read of the content.
OwnerPtr<NdbObject> NdbObjectSharedMemory::Read() {
    // Never true after construction; checked so that a missing segment object warns, not crashes.
    if (!m_opImpl) {
        OVDS_WARN(kRead, L"m_opImpl为空。");
        return OwnerPtr<NdbObject>();
    }
    SharedMemoryLocker locker(m_opImpl.Get());
    if (!m_opImpl->IsAttached()) {
        m_opImpl->Attach(true);  // judged by the IsAttached that follows, not by its answer
    }
    if (!m_opImpl->IsAttached()) {
        return OwnerPtr<NdbObject>();
    }

    const std::int64_t size = m_opImpl->Size();
    char* const pSegment = static_cast<char*>(m_opImpl->Data());
    NdbMemoryIODevice device(IOMode::Read, pSegment, static_cast<std::size_t>(size));
    NdbObjectArchive archive(&device, false);
    // Read through the archive itself, which is a stream too. Its answer is not needed: a length
    // that cannot be read stays -1, which the check below refuses.
    std::int32_t length = -1;
    archive.ReadInt32(length);
    // A length past the segment's end can only come from damaged content; refusing it here,
    // before any page after the length is touched, keeps a damaged segment from costing memory.
    if (length <= 0 || length > size - static_cast<std::int64_t>(kLengthBytes)) {
        OVDS_WARN(kRead, L"数据长度有误。");
        return OwnerPtr<NdbObject>();
    }
    // After the content: nothing, zeros, or a trailer naming the key. Another key's segment is
    // let go at once, so that this object's attachment keeps that key's segment neither alive
    // nor from its next Write.
    const char* const pContent = pSegment + device.Position();
    const std::size_t rest =
        static_cast<std::size_t>(size) - kLengthBytes - static_cast<std::size_t>(length);
    const std::wstring key = m_opImpl->Key();
    switch (KeyTrailer(key).Judge(pContent + length, rest)) {
    case KeyTrailer::Verdict::Garbled:
        OVDS_WARN(kRead, L"数据长度有误。");
        return OwnerPtr<NdbObject>();
    case KeyTrailer::Verdict::AnotherKey:
        OVDS_WARN(kRead,
                  kAnotherKeysSegment + (L"its trailer names another key than \"" + key +
                                         L"\": two keys met in one segment (on Unix a System V "
                                         L"key keeps only 16 bits of the key file's inode); "
                                         L"delete this key's key file while no process uses "
                                         L"the key, so that it is made anew with another inode, "
                                         L"or use another key or temporary directory"));
        m_opImpl->Detach();
        return OwnerPtr<NdbObject>();
    case KeyTrailer::Verdict::None:
    case KeyTrailer::Verdict::ThisKey: break;
    }
    // The content is parsed where it lies, each byte read once; nothing past it is touched.
    PopulateForReading(pContent, static_cast<std::size_t>(length));
    bool succeeded = false;
    std::wstring error;
    OwnerPtr<IDbObject> opLoaded = IDbObjectArchiveUtils::LoadDbObject(
        pContent, static_cast<std::size_t>(length), succeeded, &error);
    if (opLoaded && succeeded) {
        return DynamicCastOwnerPtr<NdbObject>(opLoaded);
    }
    OVDS_WARN(kRead, kDeserialiseFailedMessage + error);
    return OwnerPtr<NdbObject>();
}

}  // namespace vexa
