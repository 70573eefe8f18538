// SPDX-License-Identifier: MIT
// Little-endian encoding of fixed-width integers, whatever the host's byte order: the byte order of
// the platform's archive and of the NATS exchange's values. Internal to the project: header only,
// not installed. The byte-wise forms compile to single loads and stores on little-endian hosts.
#pragma once

#include <cstdint>

namespace vexa {

inline std::uint16_t LoadLittleEndian16(const char* p) {
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return static_cast<std::uint16_t>(u[0] | (u[1] << 8));
}

inline std::uint32_t LoadLittleEndian32(const char* p) {
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return static_cast<std::uint32_t>(u[0]) | (static_cast<std::uint32_t>(u[1]) << 8) |
           (static_cast<std::uint32_t>(u[2]) << 16) | (static_cast<std::uint32_t>(u[3]) << 24);
}

inline std::uint64_t LoadLittleEndian64(const char* p) {
    return static_cast<std::uint64_t>(LoadLittleEndian32(p)) |
           (static_cast<std::uint64_t>(LoadLittleEndian32(p + 4)) << 32);
}

inline void StoreLittleEndian16(char* p, std::uint16_t value) {
    p[0] = static_cast<char>(value & 0xFF);
    p[1] = static_cast<char>(value >> 8);
}

inline void StoreLittleEndian32(char* p, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        p[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    }
}

inline void StoreLittleEndian64(char* p, std::uint64_t value) {
    StoreLittleEndian32(p, static_cast<std::uint32_t>(value));
    StoreLittleEndian32(p + 4, static_cast<std::uint32_t>(value >> 32));
}

}  // namespace vexa
