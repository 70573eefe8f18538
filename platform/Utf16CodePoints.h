// SPDX-License-Identifier: MIT
// UTF-16 text in the archive's UTF-32 form, for platforms whose wchar_t holds UTF-16 (Windows).
// Internal to VexaDatabase; templates over the string type so that every platform builds and
// tests them (Linux with std::u16string).
//
// A surrogate pair is one code point; a lone surrogate is kept as its own value, so any text
// comes back unchanged. Loading splits a code point past U+FFFF into a pair and reads a value
// past U+10FFFF, which UTF-16 cannot hold, as U+FFFD. The archive's texts (Utf32Text.h) hold
// Unicode scalar values only, and refuse the others before they come here. Thread safe: no
// state.
#pragma once

#include "LittleEndian.h"

#include <cstddef>
#include <cstdint>

namespace vexa {

namespace utf16 {

inline bool IsHighSurrogate(std::uint32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
inline bool IsLowSurrogate(std::uint32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Calls visit(codePoint) for each code point of `text`.
template <class Utf16String, class Visit>
void ForEachCodePoint(const Utf16String& text, Visit visit) {
    const std::size_t size = text.size();
    for (std::size_t i = 0; i < size; ++i) {
        const auto unit = static_cast<std::uint32_t>(static_cast<std::uint16_t>(text[i]));
        if (IsHighSurrogate(unit) && i + 1 < size) {
            const auto next = static_cast<std::uint32_t>(static_cast<std::uint16_t>(text[i + 1]));
            if (IsLowSurrogate(next)) {
                visit(0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00));
                ++i;
                continue;
            }
        }
        visit(unit);
    }
}

}  // namespace utf16

template <class Utf16String>
std::size_t Utf16CodePointCount(const Utf16String& text) {
    std::size_t count = 0;
    utf16::ForEachCodePoint(text, [&count](std::uint32_t) { ++count; });
    return count;
}

// Puts each code point of `text` into `sink` (anything with PutLittleEndian32), 4 bytes each,
// little-endian (no count).
template <class Sink, class Utf16String>
void PutUtf16AsUtf32(Sink& sink, const Utf16String& text) {
    utf16::ForEachCodePoint(text, [&sink](std::uint32_t cp) { sink.PutLittleEndian32(cp); });
}

// Appends to `text` the `count` code points at pUnits, 4 bytes each, little-endian, reading each
// once.
template <class Utf16String>
void AppendUtf32AsUtf16(const char* pUnits, std::size_t count, Utf16String& text) {
    using Unit = typename Utf16String::value_type;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t cp = LoadLittleEndian32(pUnits + i * 4);
        if (cp <= 0xFFFF) {
            text.push_back(static_cast<Unit>(cp));
        } else if (cp <= 0x10FFFF) {
            text.push_back(static_cast<Unit>(0xD800 + ((cp - 0x10000) >> 10)));
            text.push_back(static_cast<Unit>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        } else {
            text.push_back(static_cast<Unit>(0xFFFD));
        }
    }
}

}  // namespace vexa
