// SPDX-License-Identifier: MIT
#include "KeyTrailer.h"

#include "LittleEndian.h"
#include "WideText.h"

#include <xxhash.h>

#include <algorithm>
#include <cstring>

namespace vexa {

namespace {

constexpr char kMark[4] = {'O', 'V', 'S', 'K'};
// Fewer zeros than this follow the trailer, or N + 4 without one: what rounding a segment up to
// whole pages adds.
constexpr std::size_t kPage = 4096;

bool AllZero(const char* pBytes, std::size_t size) {
    return std::all_of(pBytes, pBytes + size, [](char byte) { return byte == 0; });
}

}  // namespace

namespace {

std::uint64_t HashOf(const std::wstring& key) {
    const std::string utf8 = WideToUtf8(key);
    return XXH3_64bits(utf8.data(), utf8.size());
}

}  // namespace

KeyTrailer::KeyTrailer(const std::wstring& key) : m_keyHash(HashOf(key)) {}

void KeyTrailer::WriteInto(char* pBlock) const {
    std::memcpy(pBlock, kMark, sizeof kMark);
    StoreLittleEndian64(pBlock + sizeof kMark, m_keyHash);
}

KeyTrailer::Verdict KeyTrailer::Judge(const char* pBytes, std::size_t size) const {
    // Copied first, so that each byte is read once.
    char head[kBytes] = {};
    const std::size_t headBytes = std::min(size, kBytes);
    std::memcpy(head, pBytes, headBytes);
    const bool marked = size >= kBytes && std::memcmp(head, kMark, sizeof kMark) == 0;
    const std::size_t zeros = marked ? size - kBytes : size;
    if (zeros >= kPage || !AllZero(pBytes + headBytes, size - headBytes) ||
        (!marked && !AllZero(head, headBytes))) {
        return Verdict::Garbled;
    }
    if (!marked) {
        return Verdict::None;
    }
    return LoadLittleEndian64(head + sizeof kMark) == m_keyHash ? Verdict::ThisKey
                                                                : Verdict::AnotherKey;
}

}  // namespace vexa
