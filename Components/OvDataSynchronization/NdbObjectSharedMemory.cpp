#include "NdbObjectSharedMemory.h"

#include "HugePages.h"
#include "IDbObjectArchiveUtils.h"
#include "IIOStream.h"
#include "LibraryWarning.h"
#include "NdbMemoryIODevice.h"
#include "NdbObjectArchive.h"
#include "QtSharedMemory.h"
#include "SharedMemoryLocker.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

namespace vexa {

namespace {

const char kRead[] = "vexa::NdbObjectSharedMemory::Read";
const char kWrite[] = "vexa::NdbObjectSharedMemory::Write";

// The segment is the four-byte length and the content, and Reset takes its size as an int.
constexpr std::size_t kLengthBytes = 4;
constexpr std::size_t kMaxContentBytes =
    static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()) - kLengthBytes;

// The segment object for `key`, adopted as a QtSharedMemory (ISharedMemory has no virtual
// destructor); deleted again should the allocation of its deleter fail.
OwnerPtr<ISharedMemory> MakeSegmentObject(const std::wstring& key) {
    auto pSharedMemory = std::make_unique<QtSharedMemory>(key);
    OwnerPtr<QtSharedMemory> opSharedMemory(pSharedMemory.get());
    pSharedMemory.release();
    return OwnerPtr<ISharedMemory>(std::move(opSharedMemory));
}

}  // namespace

NdbObjectSharedMemory::NdbObjectSharedMemory(const std::wstring& key)
    : m_opImpl(MakeSegmentObject(key)) {}

NdbObjectSharedMemory::~NdbObjectSharedMemory() = default;

bool NdbObjectSharedMemory::Write(const NdbObject* pObject) {
    if (!m_opImpl) {
        OVDS_WARN(kWrite, L"m_opImpl为空。");
        return false;
    }
    if (pObject == nullptr) {
        OVDS_WARN(kWrite, L"pObject为空。");
        return false;
    }
    const IDbObject* pDbObject = pObject->QueryInterface(IDbObject::ClassType());
    if (pDbObject == nullptr) {
        OVDS_WARN(kWrite, L"只有IDbObject才支持流化\n");
        return false;
    }
    std::vector<char> bytes;
    std::wstring error;
    if (!IDbObjectArchiveUtils::StoreDbObject(pDbObject, bytes, &error)) {
        OVDS_WARN(kWrite, L"向字节流序列化IDbObject失败，错误信息：\n" + error);
        return false;
    }
    if (bytes.size() > kMaxContentBytes) {
        OVDS_WARN(kWrite, L"序列化后的字节数超过2147483643，共享内存块容纳不下。");
        return false;
    }
    const auto length = static_cast<std::int32_t>(bytes.size());

    SharedMemoryLocker locker(m_opImpl.Get());
    if (!m_opImpl->Reset(length + static_cast<std::int32_t>(kLengthBytes))) {
        OVDS_WARN(kWrite, L"共享内存块重置失败");
        return false;
    }
    NdbMemoryIODevice device(IOMode::Write, static_cast<char*>(m_opImpl->Data()),
                             static_cast<std::size_t>(m_opImpl->Size()));
    NdbObjectArchive archive(&device, false);
    IIOStream* pStream = archive.GetIOStream();
    pStream->WriteInt32(length);
    pStream->WriteBytes(bytes.data(), static_cast<std::int64_t>(length));
    return true;
}

OwnerPtr<NdbObject> NdbObjectSharedMemory::Read() {
    if (!m_opImpl) {
        OVDS_WARN(kRead, L"m_opImpl为空。");
        return OwnerPtr<NdbObject>();
    }
    if (!m_opImpl->IsAttached()) {
        m_opImpl->Attach(true);
    }
    if (!m_opImpl->IsAttached()) {
        return OwnerPtr<NdbObject>();
    }

    SharedMemoryLocker locker(m_opImpl.Get());
    const std::int64_t size = m_opImpl->Size();
    NdbMemoryIODevice device(IOMode::Read, static_cast<char*>(m_opImpl->Data()),
                             static_cast<std::size_t>(size));
    NdbObjectArchive archive(&device, false);
    std::int32_t length = -1;
    archive.ReadInt32(length);
    // A length past the segment's end can only come from damaged content; refusing it here
    // keeps a damaged segment from costing a vector of up to 2 GiB.
    if (length <= 0 || length > size - static_cast<std::int64_t>(kLengthBytes)) {
        OVDS_WARN(kRead, L"数据长度有误。");
        return OwnerPtr<NdbObject>();
    }
    std::vector<char> bytes;
    bytes.reserve(static_cast<std::size_t>(length));
    AdviseHugePages(bytes.data(), bytes.capacity());
    bytes.resize(static_cast<std::size_t>(length));
    archive.ReadBytes(bytes.data(), static_cast<std::int64_t>(length));
    bool succeeded = false;
    std::wstring error;
    OwnerPtr<IDbObject> opLoaded = IDbObjectArchiveUtils::LoadDbObject(bytes, succeeded, &error);
    if (opLoaded && succeeded) {
        return DynamicCastOwnerPtr<NdbObject>(opLoaded);
    }
    OVDS_WARN(kRead, L"从字节流反序列化IDbObject失败，错误信息：\n" + error);
    return OwnerPtr<NdbObject>();
}

}  // namespace vexa
