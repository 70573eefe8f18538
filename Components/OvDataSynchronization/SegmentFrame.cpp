// SPDX-License-Identifier: MIT
#include "SegmentFrame.h"

#include "LittleEndian.h"

namespace vexa {

SegmentFrame::SegmentFrame(const KeyHashTrailer& trailer) : m_trailer(trailer) {}

std::size_t SegmentFrame::BytesFor(std::size_t objectBytes) {
    return kLengthBytes + objectBytes + KeyHashTrailer::kBytes;
}

bool SegmentFrame::Store(char* pSegment, std::size_t size, const DbObjectSerialiser& serialiser,
                         std::wstring& reason) const {
    const std::size_t objectBytes = serialiser.Size();
    if (size < BytesFor(objectBytes)) {
        reason = L"the new segment holds " + std::to_wstring(size) + L" bytes, fewer than the " +
                 std::to_wstring(BytesFor(objectBytes)) + L" asked for";
        return false;
    }
    StoreLittleEndian32(pSegment, static_cast<std::uint32_t>(objectBytes));
    char* const pObject = pSegment + kLengthBytes;
    if (!serialiser.StoreInto(pObject, objectBytes, reason)) {
        return false;
    }
    m_trailer.WriteInto(pObject + objectBytes);
    return true;
}

bool SegmentFrame::Open(const char* pSegment, std::size_t size, const char*& pObject,
                        std::size_t& objectBytes, Refusal& refusal) const {
    const std::int32_t length =
        size < kLengthBytes ? -1 : static_cast<std::int32_t>(LoadLittleEndian32(pSegment));
    if (length <= 0 || static_cast<std::size_t>(length) > size - kLengthBytes) {
        refusal = Refusal::kDamaged;
        return false;
    }
    const char* const pFound = pSegment + kLengthBytes;
    const auto found = static_cast<std::size_t>(length);
    if (m_trailer.NamesAnotherKey(pFound + found, size - kLengthBytes - found)) {
        refusal = Refusal::kAnotherKey;
        return false;
    }
    pObject = pFound;
    objectBytes = found;
    return true;
}

}  // namespace vexa
