#include "IDbObjectArchiveUtils.h"

#include "DbObjectTypeRegistry.h"
#include "HugePages.h"
#include "LittleEndian.h"

#include <xxhash.h>

#include <cstdint>
#include <cstring>
#include <typeinfo>

namespace vexa {

namespace {

constexpr char kMagic[4] = {'V', 'X', 'D', 'B'};
constexpr std::uint16_t kVersion = 1;
// magic, version, tag length
constexpr std::size_t kFixedHeadBytes = 4 + 2 + 1;
constexpr std::size_t kContentLengthBytes = 8;
constexpr std::size_t kChecksumBytes = 8;
// The shortest serialisation: a one-byte tag and no content.
constexpr std::size_t kShortestBytes = kFixedHeadBytes + 1 + kContentLengthBytes + kChecksumBytes;

void SetError(std::wstring* pError, const std::wstring& reason) {
    if (pError != nullptr) {
        *pError = reason;
    }
}

// A tag as the error texts show it: visible ASCII as it is, every other byte as \xNN.
std::wstring ShowTag(const char* pTag, std::size_t size) {
    static const wchar_t kHex[] = L"0123456789ABCDEF";
    std::wstring shown = L"\"";
    for (std::size_t i = 0; i < size; ++i) {
        const auto c = static_cast<unsigned char>(pTag[i]);
        if (c >= 0x21 && c <= 0x7E) {
            shown.push_back(static_cast<wchar_t>(c));
        } else {
            shown += L"\\x";
            shown.push_back(kHex[c >> 4]);
            shown.push_back(kHex[c & 0xF]);
        }
    }
    return shown + L"\"";
}

std::wstring ShowTag(const std::string& tag) { return ShowTag(tag.data(), tag.size()); }

std::wstring ShowTypeName(const std::type_info& type) {
    const char* pName = type.name();
    return ShowTag(pName, std::strlen(pName));
}

std::uint64_t Checksum(const char* pData, std::size_t size) { return XXH3_64bits(pData, size); }

}  // namespace

bool IDbObjectArchiveUtils::StoreDbObject(const IDbObject* pObject, std::vector<char>& bytes,
                                          std::wstring* pError) {
    bytes.clear();
    if (pObject == nullptr) {
        SetError(pError, L"the object to store is null");
        return false;
    }
    std::string tag;
    DbObjectTypeRegistry::Codec codec;
    if (!DbObjectTypeRegistry::FindByType(typeid(*pObject), tag, codec)) {
        SetError(pError, L"no database type is registered for objects of type " +
                             ShowTypeName(typeid(*pObject)));
        return false;
    }
    const std::size_t contentSize = codec.contentSize(*pObject);
    const std::size_t headSize = kFixedHeadBytes + tag.size() + kContentLengthBytes;
    if (contentSize > bytes.max_size() - headSize - kChecksumBytes) {
        SetError(pError, L"the object is too large to serialise");
        return false;
    }
    bytes.reserve(headSize + contentSize + kChecksumBytes);
    AdviseHugePages(bytes.data(), bytes.capacity());
    bytes.insert(bytes.end(), kMagic, kMagic + sizeof kMagic);
    AppendLittleEndian16(bytes, kVersion);
    bytes.push_back(static_cast<char>(tag.size()));
    bytes.insert(bytes.end(), tag.begin(), tag.end());
    AppendLittleEndian64(bytes, contentSize);

    std::wstring reason;
    if (!codec.store(*pObject, bytes, &reason)) {
        bytes.clear();
        SetError(pError, L"the codec of type " + ShowTag(tag) + L" refused the object: " + reason);
        return false;
    }
    if (bytes.size() != headSize + contentSize) {
        const std::size_t written = bytes.size() < headSize ? 0 : bytes.size() - headSize;
        bytes.clear();
        SetError(pError, L"the codec of type " + ShowTag(tag) + L" wrote " +
                             std::to_wstring(written) + L" content bytes, having announced " +
                             std::to_wstring(contentSize));
        return false;
    }
    AppendLittleEndian64(bytes, Checksum(bytes.data(), bytes.size()));
    return true;
}

OwnerPtr<IDbObject> IDbObjectArchiveUtils::LoadDbObject(const std::vector<char>& bytes,
                                                        bool& succeeded, std::wstring* pError) {
    succeeded = false;
    const char* pBytes = bytes.data();
    const std::size_t size = bytes.size();

    const std::size_t magicPresent = size < sizeof kMagic ? size : sizeof kMagic;
    if (magicPresent > 0 && std::memcmp(pBytes, kMagic, magicPresent) != 0) {
        SetError(pError, L"the bytes are not a serialised database object (wrong magic)");
        return OwnerPtr<IDbObject>();
    }
    if (size < kShortestBytes) {
        SetError(pError, L"the bytes are cut short: " + std::to_wstring(size) +
                             L" bytes, a serialised object has at least " +
                             std::to_wstring(kShortestBytes));
        return OwnerPtr<IDbObject>();
    }
    const std::uint16_t version = LoadLittleEndian16(pBytes + 4);
    if (version != kVersion) {
        SetError(pError, L"the bytes are of the unknown format version " +
                             std::to_wstring(version) + L" (this build reads version " +
                             std::to_wstring(kVersion) + L")");
        return OwnerPtr<IDbObject>();
    }
    const auto tagSize = static_cast<std::size_t>(static_cast<unsigned char>(pBytes[6]));
    const std::size_t headSize = kFixedHeadBytes + tagSize + kContentLengthBytes;
    if (tagSize == 0) {
        SetError(pError, L"the bytes are damaged: the type tag is empty");
        return OwnerPtr<IDbObject>();
    }
    if (size < headSize + kChecksumBytes) {
        SetError(pError, L"the bytes are cut short: " + std::to_wstring(size) +
                             L" bytes, too few for a type tag of " + std::to_wstring(tagSize) +
                             L" bytes");
        return OwnerPtr<IDbObject>();
    }
    const std::uint64_t contentSize = LoadLittleEndian64(pBytes + headSize - kContentLengthBytes);
    const std::size_t present = size - headSize - kChecksumBytes;
    if (contentSize > present) {
        SetError(pError, L"the bytes are cut short or damaged: the object claims " +
                             std::to_wstring(contentSize) + L" content bytes, " +
                             std::to_wstring(present) + L" are present");
        return OwnerPtr<IDbObject>();
    }
    if (contentSize < present) {
        SetError(pError, L"the bytes carry " + std::to_wstring(present - contentSize) +
                             L" bytes more than the object");
        return OwnerPtr<IDbObject>();
    }
    const std::size_t checked = size - kChecksumBytes;
    if (Checksum(pBytes, checked) != LoadLittleEndian64(pBytes + checked)) {
        SetError(pError, L"the bytes are damaged: their checksum does not match");
        return OwnerPtr<IDbObject>();
    }
    const std::string tag(pBytes + kFixedHeadBytes, tagSize);
    DbObjectTypeRegistry::Codec codec;
    if (!DbObjectTypeRegistry::FindByTag(tag, codec)) {
        SetError(pError, L"the bytes hold an object of the unknown type " + ShowTag(tag));
        return OwnerPtr<IDbObject>();
    }
    std::wstring reason;
    OwnerPtr<IDbObject> object =
        codec.load(pBytes + headSize, static_cast<std::size_t>(contentSize), &reason);
    if (!object) {
        SetError(pError, L"the content of the " + ShowTag(tag) + L" object is damaged: " + reason);
        return OwnerPtr<IDbObject>();
    }
    succeeded = true;
    return object;
}

}  // namespace vexa
