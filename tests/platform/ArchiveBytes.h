// SPDX-License-Identifier: MIT
// Builders of serialised bytes for the archive tests: little-endian fields and the envelope
// around a content, sealed with the checksum, so a test can make bytes that are well formed in
// every respect but one.
#pragma once

#include <xxhash.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vexa::test {

inline void PutLittleEndian(std::vector<char>& bytes, std::uint64_t value, int width) {
    for (int i = 0; i < width; ++i) {
        bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    }
}

// A text as the archive stores it: a 64-bit count of code points, then each in 4 bytes.
inline void PutText(std::vector<char>& bytes, const std::u32string& text) {
    PutLittleEndian(bytes, text.size(), 8);
    for (const char32_t cp : text) {
        PutLittleEndian(bytes, cp, 4);
    }
}

// Recomputes the trailing checksum of a serialisation after a test has changed its bytes.
inline void Reseal(std::vector<char>& bytes) {
    bytes.resize(bytes.size() - 8);
    PutLittleEndian(bytes, XXH3_64bits(bytes.data(), bytes.size()), 8);
}

// A whole serialisation of version `version` around `content`, with a valid checksum.
inline std::vector<char> Envelope(const std::string& tag, const std::vector<char>& content,
                                  std::uint16_t version = 1) {
    std::vector<char> bytes{'V', 'X', 'D', 'B'};
    PutLittleEndian(bytes, version, 2);
    bytes.push_back(static_cast<char>(tag.size()));
    bytes.insert(bytes.end(), tag.begin(), tag.end());
    PutLittleEndian(bytes, content.size(), 8);
    bytes.insert(bytes.end(), content.begin(), content.end());
    PutLittleEndian(bytes, 0, 8);
    Reseal(bytes);
    return bytes;
}

}  // namespace vexa::test
