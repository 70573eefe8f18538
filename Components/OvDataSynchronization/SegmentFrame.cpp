#include "SegmentFrame.h"

#include "IIOStream.h"
#include "NdbMemoryIODevice.h"
#include "NdbObjectArchive.h"

namespace vexa {

SegmentFrame::SegmentFrame(const std::wstring& key) : m_trailer(key) {}

std::size_t SegmentFrame::BytesFor(std::size_t objectBytes) {
    return kLengthBytes + objectBytes + KeyTrailer::kBytes;
}

// The length goes through the platform's stream, whose encoding of a 32-bit integer the reader
// shares; the stream for writing is GetIOStream(), whatever object answers it. Its answer is not
// needed: the segment has room for the four bytes.
bool SegmentFrame::Store(char* pSegment, std::size_t size, const DbObjectSerialiser& serialiser,
                         std::wstring& reason) const {
    const std::size_t objectBytes = serialiser.Size();
    if (size < BytesFor(objectBytes)) {
        reason = L"the new segment holds " + std::to_wstring(size) + L" bytes, fewer than the " +
                 std::to_wstring(BytesFor(objectBytes)) + L" asked for";
        return false;
    }
    NdbMemoryIODevice device(IOMode::Write, pSegment, size);
    NdbObjectArchive archive(&device, false);
    archive.GetIOStream()->WriteInt32(static_cast<std::int32_t>(objectBytes));
    char* const pObject = pSegment + kLengthBytes;
    if (!serialiser.StoreInto(pObject, objectBytes, reason)) {
        return false;
    }
    m_trailer.WriteInto(pObject + objectBytes);
    return true;
}

// The length is read through the archive itself, which is a stream too. Its answer is not
// needed: a length that cannot be read (a segment of fewer than four bytes) stays -1, which is
// refused.
bool SegmentFrame::Open(char* pSegment, std::size_t size, const char*& pObject,
                        std::size_t& objectBytes, Refusal& refusal) const {
    NdbMemoryIODevice device(IOMode::Read, pSegment, size);
    NdbObjectArchive archive(&device, false);
    std::int32_t length = -1;
    archive.ReadInt32(length);
    if (length <= 0 || static_cast<std::size_t>(length) > size - kLengthBytes) {
        refusal = Refusal::kDamaged;
        return false;
    }
    const char* const pFound = pSegment + kLengthBytes;
    const auto found = static_cast<std::size_t>(length);
    switch (m_trailer.Judge(pFound + found, size - kLengthBytes - found)) {
    case KeyTrailer::Verdict::Garbled: refusal = Refusal::kDamaged; return false;
    case KeyTrailer::Verdict::AnotherKey: refusal = Refusal::kAnotherKey; return false;
    case KeyTrailer::Verdict::None:
    case KeyTrailer::Verdict::ThisKey: break;
    }
    pObject = pFound;
    objectBytes = found;
    return true;
}

}  // namespace vexa
