#include "ByteReader.h"

#include "LittleEndian.h"

namespace vexa {

ByteReader::ByteReader(const char* pData, std::size_t size) : m_pData(pData), m_remaining(size) {}

std::size_t ByteReader::Remaining() const { return m_remaining; }

bool ByteReader::Take(std::size_t count, const char*& pBytes) {
    if (count > m_remaining) {
        return false;
    }
    pBytes = m_pData;
    m_pData += count;
    m_remaining -= count;
    return true;
}

bool ByteReader::TakeByte(std::uint8_t& value) {
    const char* pBytes = nullptr;
    if (!Take(1, pBytes)) {
        return false;
    }
    value = static_cast<std::uint8_t>(*pBytes);
    return true;
}

bool ByteReader::TakeLittleEndian32(std::uint32_t& value) {
    const char* pBytes = nullptr;
    if (!Take(4, pBytes)) {
        return false;
    }
    value = LoadLittleEndian32(pBytes);
    return true;
}

bool ByteReader::TakeLittleEndian64(std::uint64_t& value) {
    const char* pBytes = nullptr;
    if (!Take(8, pBytes)) {
        return false;
    }
    value = LoadLittleEndian64(pBytes);
    return true;
}

}  // namespace vexa
