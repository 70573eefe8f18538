// SPDX-License-Identifier: MIT
#include "ArchiveSource.h"

#include "LittleEndian.h"

#include <algorithm>
#include <cstring>

namespace vexa {

namespace {

// A run of bytes leaves the block in pieces this large, each hashed from its copy while that is
// still in the cache.
constexpr std::size_t kChunkBytes = std::size_t{256} << 10;
// Copies up to this long are hashed through the stage with the values around them.
constexpr std::size_t kStagedRunBytes = 64;

}  // namespace

ArchiveSource::ArchiveSource(const char* pBlock, std::size_t size)
    : m_pNext(pBlock), m_pEnd(pBlock == nullptr ? nullptr : pBlock + size) {
    XXH3_64bits_reset(&m_checksum);
}

std::size_t ArchiveSource::Remaining() const { return static_cast<std::size_t>(m_pEnd - m_pNext); }

const char* ArchiveSource::Stage(std::size_t count) {
    if (count > Remaining()) {
        return nullptr;
    }
    if (m_staged + count > kStageBytes) {
        Flush();
    }
    char* pStaged = m_stage + m_staged;
    std::memcpy(pStaged, m_pNext, count);
    m_pNext += count;
    m_staged += count;
    return pStaged;
}

void ArchiveSource::Flush() {
    if (m_staged > 0) {
        XXH3_64bits_update(&m_checksum, m_stage, m_staged);
        m_staged = 0;
    }
}

void ArchiveSource::HashCopy(const char* pCopy, std::size_t count) {
    if (count <= kStagedRunBytes) {
        if (m_staged + count > kStageBytes) {
            Flush();
        }
        std::memcpy(m_stage + m_staged, pCopy, count);
        m_staged += count;
        return;
    }
    Flush();
    XXH3_64bits_update(&m_checksum, pCopy, count);
}

template <class Value>
bool ArchiveSource::TakeLittleEndian(Value& value) {
    const char* p = Stage(sizeof value);
    if (p == nullptr) {
        return false;
    }
    if constexpr (sizeof value == 1) {
        value = static_cast<Value>(*p);
    } else if constexpr (sizeof value == 2) {
        value = LoadLittleEndian16(p);
    } else if constexpr (sizeof value == 4) {
        value = LoadLittleEndian32(p);
    } else {
        value = LoadLittleEndian64(p);
    }
    return true;
}

bool ArchiveSource::TakeByte(std::uint8_t& value) { return TakeLittleEndian(value); }

bool ArchiveSource::TakeLittleEndian16(std::uint16_t& value) { return TakeLittleEndian(value); }

bool ArchiveSource::TakeLittleEndian32(std::uint32_t& value) { return TakeLittleEndian(value); }

bool ArchiveSource::TakeLittleEndian64(std::uint64_t& value) { return TakeLittleEndian(value); }

bool ArchiveSource::TakeBytes(char* pBuffer, std::size_t count) {
    if (count > Remaining()) {
        return false;
    }
    while (count > 0) {
        const std::size_t chunk = std::min(count, kChunkBytes);
        std::memcpy(pBuffer, m_pNext, chunk);
        HashCopy(pBuffer, chunk);
        m_pNext += chunk;
        pBuffer += chunk;
        count -= chunk;
    }
    return true;
}

bool ArchiveSource::AppendTo(std::vector<char>& bytes, std::size_t count) {
    if (count > Remaining()) {
        return false;
    }
    while (count > 0) {
        const std::size_t chunk = std::min(count, kChunkBytes);
        const std::size_t before = bytes.size();
        bytes.insert(bytes.end(), m_pNext, m_pNext + chunk);
        HashCopy(bytes.data() + before, chunk);
        m_pNext += chunk;
        count -= chunk;
    }
    return true;
}

void ArchiveSource::SkipRest() {
    char piece[kStageBytes];
    while (Remaining() > 0) {
        const std::size_t chunk = std::min(Remaining(), sizeof piece);
        TakeBytes(piece, chunk);
    }
}

std::uint64_t ArchiveSource::Checksum() {
    Flush();
    return XXH3_64bits_digest(&m_checksum);
}

}  // namespace vexa
