// SPDX-License-Identifier: MIT
#include "KeyHashTrailer.h"

#include "LittleEndian.h"
#include "WideText.h"

#include <xxhash.h>

#include <cstring>

namespace vexa {

namespace {

constexpr char kMark[4] = {'O', 'V', 'S', 'K'};

std::uint64_t HashOf(const std::wstring& key) {
    const std::string utf8 = WideToUtf8(key);
    return XXH3_64bits(utf8.data(), utf8.size());
}

}  // namespace

KeyHashTrailer::KeyHashTrailer(const std::wstring& key) : m_keyHash(HashOf(key)) {}

void KeyHashTrailer::WriteInto(char* pBlock) const {
    std::memcpy(pBlock, kMark, sizeof kMark);
    StoreLittleEndian64(pBlock + sizeof kMark, m_keyHash);
}

bool KeyHashTrailer::NamesAnotherKey(const char* pBytes, std::size_t size) const {
    if (size < kBytes) {
        return false;
    }
    // Copied first, so that each byte is read once.
    char trailer[kBytes];
    std::memcpy(trailer, pBytes, kBytes);
    return std::memcmp(trailer, kMark, sizeof kMark) == 0 &&
           LoadLittleEndian64(trailer + sizeof kMark) != m_keyHash;
}

}  // namespace vexa
