// SPDX-License-Identifier: MIT
// KeyTrailer: the short record that NdbObjectSharedMemory::Write leaves directly after the N + 4
// bytes of a segment's layout, naming the key the segment was written under.
//
// Internal. Two keys can meet in one segment (on Unix a System V key keeps only 16 bits of the
// key file's inode), and a reader must not take one key's object for another's. The trailer is
// 12 bytes: the ASCII mark "OVSK", then the XXH3-64 (seed 0) of the key's UTF-8 bytes as a
// little-endian 64-bit integer. Readers that follow the N + 4 layout alone never reach it. A
// segment written without one (by a plain QSharedMemory given the key with setKey) ends at
// N + 4, or, where the system rounds segments up to whole pages of 4 KiB (Windows), holds zeros
// after it. So after N + 4 a segment holds the trailer or not, then fewer than 4096 zeros.
//
// Thread safe: its operations are const.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vexa {

class KeyTrailer {
public:
    static constexpr std::size_t kBytes = 12;

    // What the bytes after a segment's N + 4 are.
    enum class Verdict {
        None,        // nothing, or zeros only: a segment written without a trailer
        ThisKey,     // this key's trailer, followed by zeros only
        AnotherKey,  // another key's trailer: the two keys met in one segment
        Garbled,     // anything else: not a trailer, not zeros, or more than a page rounds up
    };

    explicit KeyTrailer(const std::wstring& key);

    // Writes the trailer into the kBytes at pBlock.
    void WriteInto(char* pBlock) const;

    // Judges the `size` bytes at pBytes, the rest of a segment after its N + 4 bytes; reads each
    // byte once, so a segment that another program changes meanwhile is judged by what was read,
    // and reads none when they are too many, so a damaged length costs no pages.
    Verdict Judge(const char* pBytes, std::size_t size) const;

private:
    const std::uint64_t m_keyHash;
};

}  // namespace vexa
