// SPDX-License-Identifier: MIT
#include "IDbObjectArchiveUtils.h"

#include "ArchiveFormat.h"
#include "ArchiveSource.h"
#include "ContentCodec.h"
#include "DbObjectSerialiser.h"
#include "DbObjectTypeRegistry.h"
#include "LittleEndian.h"
#include "PageHints.h"
#include "TagText.h"

#include <cstdint>
#include <cstring>
#include <memory>

namespace vexa {

namespace {

using namespace archive_format;

void SetError(std::wstring* pError, const std::wstring& reason) {
    if (pError != nullptr) {
        *pError = reason;
    }
}

OwnerPtr<IDbObject> Refuse(std::wstring* pError, const std::wstring& reason) {
    SetError(pError, reason);
    return OwnerPtr<IDbObject>();
}

// True when the checksum of everything `source` took matches the stored one, which is read once,
// here, after all that it covers.
bool ChecksumMatches(ArchiveSource& source, const char* pStored) {
    char stored[kChecksumBytes];
    std::memcpy(stored, pStored, sizeof stored);
    return source.Checksum() == LoadLittleEndian64(stored);
}

const wchar_t kDamaged[] = L"the bytes are damaged: their checksum does not match";

}  // namespace

bool IDbObjectArchiveUtils::StoreDbObject(const IDbObject* pObject, std::vector<char>& bytes,
                                          std::wstring* pError) {
    bytes.clear();
    DbObjectSerialiser serialiser;
    std::wstring reason;
    if (!serialiser.Measure(pObject, reason) || !serialiser.Prepare(reason)) {
        SetError(pError, reason);
        return false;
    }
    if (serialiser.Size() > bytes.max_size()) {
        SetError(pError, L"the object is too large to serialise");
        return false;
    }
    ReserveForFill(bytes, serialiser.Size());
    bytes.resize(serialiser.Size());
    if (!serialiser.StoreInto(bytes.data(), bytes.size(), reason)) {
        bytes.clear();
        SetError(pError, reason);
        return false;
    }
    return true;
}

OwnerPtr<IDbObject> IDbObjectArchiveUtils::LoadDbObject(const std::vector<char>& bytes,
                                                        bool& succeeded, std::wstring* pError) {
    return LoadDbObject(bytes.data(), bytes.size(), succeeded, pError);
}

OwnerPtr<IDbObject> IDbObjectArchiveUtils::LoadDbObject(const char* pBytes, std::size_t size,
                                                        bool& succeeded, std::wstring* pError) {
    succeeded = false;
    if (pBytes == nullptr) {
        size = 0;
    }
    if (size < kShortestBytes) {
        // Too short for an object whatever it holds: only its magic decides the reason.
        char magic[sizeof kMagic] = {};
        const std::size_t present = size < sizeof magic ? size : sizeof magic;
        if (present > 0) {
            std::memcpy(magic, pBytes, present);
        }
        if (std::memcmp(magic, kMagic, present) != 0) {
            return Refuse(pError, L"the bytes are not a serialised database object (wrong magic)");
        }
        return Refuse(pError, L"the bytes are cut short: " + std::to_wstring(size) +
                                  L" bytes, a serialised object has at least " +
                                  std::to_wstring(kShortestBytes));
    }
    // Everything but the stored checksum, each byte read once into what is built from it.
    ArchiveSource source(pBytes, size - kChecksumBytes);
    const char* const pStoredChecksum = pBytes + size - kChecksumBytes;

    char magic[sizeof kMagic];
    std::uint16_t version = 0;
    std::uint8_t tagSize = 0;
    source.TakeBytes(magic, sizeof magic);
    source.TakeLittleEndian16(version);
    source.TakeByte(tagSize);
    if (std::memcmp(magic, kMagic, sizeof magic) != 0) {
        return Refuse(pError, L"the bytes are not a serialised database object (wrong magic)");
    }
    if (version != kVersion) {
        return Refuse(pError, L"the bytes are of the unknown format version " +
                                  std::to_wstring(version) + L" (this build reads version " +
                                  std::to_wstring(kVersion) + L")");
    }
    if (tagSize == 0) {
        return Refuse(pError, L"the bytes are damaged: the type tag is empty");
    }
    if (source.Remaining() < tagSize + kContentLengthBytes) {
        return Refuse(pError, L"the bytes are cut short: " + std::to_wstring(size) +
                                  L" bytes, too few for a type tag of " + std::to_wstring(tagSize) +
                                  L" bytes");
    }
    std::string tag(tagSize, '\0');
    std::uint64_t contentSize = 0;
    source.TakeBytes(tag.data(), tag.size());
    source.TakeLittleEndian64(contentSize);
    const std::size_t present = source.Remaining();
    if (contentSize > present) {
        return Refuse(pError, L"the bytes are cut short or damaged: the object claims " +
                                  std::to_wstring(contentSize) + L" content bytes, " +
                                  std::to_wstring(present) + L" are present");
    }
    if (contentSize < present) {
        return Refuse(pError, L"the bytes carry " + std::to_wstring(present - contentSize) +
                                  L" bytes more than the object");
    }

    std::shared_ptr<const ContentCodec> codec;
    if (!DbObjectTypeRegistry::FindByTag(tag, codec)) {
        source.SkipRest();
        return Refuse(pError, ChecksumMatches(source, pStoredChecksum)
                                  ? L"the bytes hold an object of the unknown type " + ShowTag(tag)
                                  : std::wstring(kDamaged));
    }
    std::wstring reason;
    OwnerPtr<IDbObject> object;
    if (codec->load) {
        object = codec->load(source, reason);
        // A refusal may stop early; the rest still decides whether the bytes were damaged.
        source.SkipRest();
        if (!ChecksumMatches(source, pStoredChecksum)) {
            return Refuse(pError, kDamaged);
        }
    } else {
        std::vector<char> content;
        content.reserve(present);
        source.AppendTo(content, present);
        if (!ChecksumMatches(source, pStoredChecksum)) {
            return Refuse(pError, kDamaged);
        }
        object = codec->loadVerified(content.data(), content.size(), reason);
    }
    if (!object) {
        return Refuse(pError,
                      L"the content of the " + ShowTag(tag) + L" object is damaged: " + reason);
    }
    succeeded = true;
    return object;
}

}  // namespace vexa
