// ByteReader: a cursor over a block of bytes that never moves past its end. Internal to
// VexaDatabase: the loaders take every field through it, so no length read from the bytes can
// make them read outside the block or allocate more than the bytes left can hold.
//
// Thread safety: none; a reader belongs to one load.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vexa {

class ByteReader {
public:
    // The caller keeps the block alive while the reader is used (not checked).
    ByteReader(const char* pData, std::size_t size);

    std::size_t Remaining() const;

    // Each takes the next bytes and advances past them, or answers false and leaves the cursor
    // where it was when fewer bytes remain than it needs.
    bool TakeByte(std::uint8_t& value);
    bool TakeLittleEndian32(std::uint32_t& value);
    bool TakeLittleEndian64(std::uint64_t& value);
    // The address of the next `count` bytes.
    bool Take(std::size_t count, const char*& pBytes);

private:
    const char* m_pData;  // not owned
    std::size_t m_remaining;
};

}  // namespace vexa
