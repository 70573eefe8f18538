// SPDX-License-Identifier: MIT
// KeyHashTrailer: the short record that NdbObjectSharedMemory::Write leaves directly after the
// N + 4 bytes of a segment's layout, naming the key the segment was written under by a hash of it
// (the NATS values end in the whole key instead: NatsValueFormat.h).
//
// Internal. Two keys can meet in one segment (on Unix a System V key keeps only 16 bits of the
// key file's inode), and a reader must not take one key's object for another's. The trailer is
// 12 bytes: the ASCII mark "OVSK", then the XXH3-64 (seed 0) of the key's UTF-8 bytes as a
// little-endian 64-bit integer. Readers that follow the N + 4 layout alone never reach it. A
// segment written without one (by a plain QSharedMemory given the key with setKey) holds after
// N + 4 whatever its writer left there: nothing, zeros where the system rounds segments up to
// whole pages (Windows), the rest of a larger segment that it reused, or of a size it rounded
// up. Only the 12 bytes after N + 4 are looked at, and only a well-formed trailer of another key
// tells a reader to refuse the object; the object's own checksum guards the object.
//
// Thread safe: its operations are const.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vexa {

class KeyHashTrailer {
public:
    static constexpr std::size_t kBytes = 12;

    explicit KeyHashTrailer(const std::wstring& key);

    // Writes the trailer into the kBytes at pBlock.
    void WriteInto(char* pBlock) const;

    // True when the `size` bytes at pBytes, the rest of a segment after its N + 4 bytes, begin
    // with a trailer of another key: the two keys met in one segment. Reads only the first kBytes,
    // each once, so a segment that another program changes meanwhile is judged by what was read,
    // and no page after the trailer is touched.
    bool NamesAnotherKey(const char* pBytes, std::size_t size) const;

private:
    const std::uint64_t m_keyHash;
};

}  // namespace vexa
