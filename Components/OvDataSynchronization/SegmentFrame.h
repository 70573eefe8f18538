// SPDX-License-Identifier: MIT
// SegmentFrame: the content of a segment, written by Write and found again by Read, in one place.
//
//   offset   size  content
//   0        4     N, a signed 32-bit integer, little-endian as the platform's streams write it
//   4        N     the object, as DbObjectSerialiser stores it
//   4 + N    12    the key's trailer (KeyHashTrailer.h)
//   16 + N         the end; on Windows, where a segment is whole pages, zeros to it
// Open also takes a segment without the trailer, as a plain QSharedMemory writer of the N + 4
// layout leaves it: N + 4 bytes, then anything (see KeyHashTrailer.h), which it reads past.
//
// Internal. Thread safe: its operations are const.
#pragma once

#include "DbObjectSerialiser.h"
#include "KeyHashTrailer.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>

namespace vexa {

class SegmentFrame {
public:
    static constexpr std::size_t kLengthBytes = 4;
    // The largest object a segment holds: the segment's size, an int, counts the length and the
    // trailer too.
    static constexpr std::size_t kMaxObjectBytes =
        static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()) - kLengthBytes -
        KeyHashTrailer::kBytes;

    // Why Open found no object.
    enum class Refusal {
        kDamaged,     // a length that is not positive or runs past the end
        kAnotherKey,  // the trailer names another key: two keys met in one segment
    };

    // The frame of the segments of the key that `trailer` names.
    explicit SegmentFrame(const KeyHashTrailer& trailer);

    // The size of the segment for an object of `objectBytes` (at most kMaxObjectBytes).
    static std::size_t BytesFor(std::size_t objectBytes);

    // Writes the length, the prepared object and the trailer into [pSegment, pSegment + size);
    // false, with the reason, when the segment is smaller than BytesFor asks or the serialiser
    // refuses (the segment then holds no object).
    bool Store(char* pSegment, std::size_t size, const DbObjectSerialiser& serialiser,
               std::wstring& reason) const;

    // Finds the object's bytes in [pSegment, pSegment + size): true with their place, or false
    // with the refusal. Reads the length once and the trailer's bytes after the object once, and
    // nothing past them; a length past the end is refused before any page after the length is
    // touched, so a damaged segment costs no memory.
    bool Open(const char* pSegment, std::size_t size, const char*& pObject,
              std::size_t& objectBytes, Refusal& refusal) const;

private:
    const KeyHashTrailer m_trailer;
};

}  // namespace vexa
