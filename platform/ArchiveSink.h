// SPDX-License-Identifier: MIT
// ArchiveSink: writes one serialisation into a block of memory of exactly known size and keeps
// the XXH3-64 (seed 0) of what it wrote. Internal to VexaDatabase.
//
// Small values are encoded into a stage inside the sink and go to the block and to the checksum a
// stage at a time; runs of bytes go from their source to the block a chunk at a time, each chunk
// hashed from the source while it is in the cache. The checksum is thus taken of what the writer
// meant to write and never read back from the block, so a change that another process makes to
// the block meanwhile is never sealed with a valid checksum.
//
// Never writes outside the block: a value that does not fit is dropped and marks the sink as
// overrun. The caller keeps the block alive while the sink writes (not checked).
// Thread safety: none; a sink belongs to one store.
#pragma once

#include "Xxh3.h"

#include <cstddef>
#include <cstdint>

namespace vexa {

class ArchiveSink {
public:
    ArchiveSink(char* pBlock, std::size_t size);

    ArchiveSink(const ArchiveSink&) = delete;
    ArchiveSink& operator=(const ArchiveSink&) = delete;

    // Each appends its value, little-endian, after what was written before.
    void PutByte(std::uint8_t value);
    void PutLittleEndian16(std::uint16_t value);
    void PutLittleEndian32(std::uint32_t value);
    void PutLittleEndian64(std::uint64_t value);
    void PutBytes(const char* pData, std::size_t count);

    // Appends the checksum of everything written before it, as 8 bytes little-endian that the
    // checksum does not cover. True when every byte fitted and the block is exactly full.
    [[nodiscard]] bool Seal();

private:
    // Room for `count` bytes (at most kStageBytes) at the end of the stage; null, marking the
    // sink overrun, when the block has no room for them.
    char* Stage(std::size_t count);
    // Moves the stage to the block and into the checksum.
    void Flush();
    std::size_t Room() const;

    static constexpr std::size_t kStageBytes = 256;

    char* m_pNext;  // the block's first byte not yet written; not owned
    char* const m_pEnd;
    std::size_t m_staged = 0;
    bool m_overrun = false;
    char m_stage[kStageBytes];
    XXH3_state_t m_checksum;
};

}  // namespace vexa
