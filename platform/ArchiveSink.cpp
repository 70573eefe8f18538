// SPDX-License-Identifier: MIT
#include "ArchiveSink.h"

#include "LittleEndian.h"

#include <algorithm>
#include <cstring>

namespace vexa {

namespace {

// A run of bytes goes to the block and the checksum in pieces this large, so that the checksum
// reads each piece while the copy has left it in the cache.
constexpr std::size_t kChunkBytes = std::size_t{256} << 10;
// Runs up to this long go through the stage with the values around them.
constexpr std::size_t kStagedRunBytes = 64;
// The sealed checksum, an XXH3-64.
constexpr std::size_t kChecksumBytes = sizeof(XXH64_hash_t);

}  // namespace

ArchiveSink::ArchiveSink(char* pBlock, std::size_t size)
    : m_pNext(pBlock), m_pEnd(pBlock == nullptr ? nullptr : pBlock + size) {
    XXH3_64bits_reset(&m_checksum);
}

std::size_t ArchiveSink::Room() const { return static_cast<std::size_t>(m_pEnd - m_pNext); }

char* ArchiveSink::Stage(std::size_t count) {
    if (m_staged + count > kStageBytes) {
        Flush();
    }
    if (count > Room() - m_staged) {
        m_overrun = true;
        return nullptr;
    }
    char* pStaged = m_stage + m_staged;
    m_staged += count;
    return pStaged;
}

void ArchiveSink::Flush() {
    if (m_staged == 0) {
        return;
    }
    std::memcpy(m_pNext, m_stage, m_staged);
    XXH3_64bits_update(&m_checksum, m_stage, m_staged);
    m_pNext += m_staged;
    m_staged = 0;
}

void ArchiveSink::PutByte(std::uint8_t value) {
    if (char* p = Stage(1)) {
        *p = static_cast<char>(value);
    }
}

void ArchiveSink::PutLittleEndian16(std::uint16_t value) {
    if (char* p = Stage(sizeof value)) {
        StoreLittleEndian16(p, value);
    }
}

void ArchiveSink::PutLittleEndian32(std::uint32_t value) {
    if (char* p = Stage(sizeof value)) {
        StoreLittleEndian32(p, value);
    }
}

void ArchiveSink::PutLittleEndian64(std::uint64_t value) {
    if (char* p = Stage(sizeof value)) {
        StoreLittleEndian64(p, value);
    }
}

void ArchiveSink::PutBytes(const char* pData, std::size_t count) {
    if (count == 0) {
        return;  // an empty run may come with a null address
    }
    if (count <= kStagedRunBytes) {
        if (char* p = Stage(count)) {
            std::memcpy(p, pData, count);
        }
        return;
    }
    Flush();
    if (count > Room()) {
        m_overrun = true;
        return;
    }
    while (count > 0) {
        const std::size_t chunk = std::min(count, kChunkBytes);
        std::memcpy(m_pNext, pData, chunk);
        XXH3_64bits_update(&m_checksum, pData, chunk);
        m_pNext += chunk;
        pData += chunk;
        count -= chunk;
    }
}

bool ArchiveSink::Seal() {
    Flush();
    if (m_overrun || Room() != kChecksumBytes) {
        return false;
    }
    StoreLittleEndian64(m_pNext, XXH3_64bits_digest(&m_checksum));
    m_pNext += kChecksumBytes;
    return true;
}

}  // namespace vexa
