// SPDX-License-Identifier: MIT
// ArchiveSource: reads one serialisation from a block of memory, each byte exactly once, and keeps
// the XXH3-64 (seed 0) of what it read. Internal to VexaDatabase: the loaders take every value
// through it.
//
// Every value is copied out of the block once, into its final place: a fixed-size value into a
// stage inside the source, from which it is decoded; a run of bytes into the caller's buffer or
// vector. The checksum is fed from those copies, never from the block, so the checksum and the
// loader see the same bytes even while another process changes the block: what is loaded is
// either what was sealed or fails the checksum. Nothing is taken past the block's end, and every
// operation that would need more bytes than remain takes none and answers false, so no length
// read from the block can make a loader read outside it or allocate more than it holds (callers
// compare lengths with Remaining() before they allocate).
//
// The caller keeps the block alive while the source reads (not checked).
// Thread safety: none; a source belongs to one load.
#pragma once

#include "Xxh3.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vexa {

class ArchiveSource {
public:
    ArchiveSource(const char* pBlock, std::size_t size);

    ArchiveSource(const ArchiveSource&) = delete;
    ArchiveSource& operator=(const ArchiveSource&) = delete;

    // The bytes not yet taken.
    std::size_t Remaining() const;

    // Each takes the next bytes as a little-endian value, or answers false and takes nothing
    // when fewer remain than it needs.
    bool TakeByte(std::uint8_t& value);
    bool TakeLittleEndian16(std::uint16_t& value);
    bool TakeLittleEndian32(std::uint32_t& value);
    bool TakeLittleEndian64(std::uint64_t& value);
    // Copies the next `count` bytes to pBuffer.
    bool TakeBytes(char* pBuffer, std::size_t count);
    // Appends the next `count` bytes to `bytes`; reserve room first to spare reallocations.
    bool AppendTo(std::vector<char>& bytes, std::size_t count);
    // Takes every byte that remains into the checksum alone.
    void SkipRest();

    // The checksum of every byte taken so far.
    std::uint64_t Checksum();

private:
    // The next `count` bytes (at most kStageBytes), copied to the end of the stage; null when
    // fewer remain.
    const char* Stage(std::size_t count);
    // Hashes the stage and empties it.
    void Flush();
    // Hashes `count` bytes just copied out to pCopy, small runs through the stage.
    void HashCopy(const char* pCopy, std::size_t count);
    // Takes the next sizeof(Value) bytes as an unsigned little-endian Value.
    template <class Value>
    bool TakeLittleEndian(Value& value);

    static constexpr std::size_t kStageBytes = 256;

    const char* m_pNext;  // the block's first byte not yet taken; not owned
    const char* const m_pEnd;
    std::size_t m_staged = 0;
    char m_stage[kStageBytes];
    XXH3_state_t m_checksum;
};

}  // namespace vexa
