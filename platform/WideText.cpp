// SPDX-License-Identifier: MIT
#include "WideText.h"

#include <utf8.h>

#include <cstdint>
#include <iterator>

namespace vexa {

namespace {

constexpr std::uint32_t kReplacementCharacter = 0xFFFD;

bool IsHighSurrogate(std::uint32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(std::uint32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

bool IsScalarValue(std::uint32_t cp) {
    return cp <= 0x10FFFF && !IsHighSurrogate(cp) && !IsLowSurrogate(cp);
}

// Decodes the code point that starts at `it`, advancing past it; malformed input yields U+FFFD.
std::uint32_t NextCodePoint(std::wstring::const_iterator& it, std::wstring::const_iterator end) {
    const auto unit = static_cast<std::uint32_t>(*it++);
    if constexpr (sizeof(wchar_t) == 2) {
        if (IsHighSurrogate(unit) && it != end && IsLowSurrogate(static_cast<std::uint16_t>(*it))) {
            const auto low = static_cast<std::uint16_t>(*it++);
            return 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00u);
        }
    }
    return IsScalarValue(unit) ? unit : kReplacementCharacter;
}

}  // namespace

std::string WideToUtf8(const std::wstring& text) {
    std::string utf8;
    utf8.reserve(text.size());
    auto out = std::back_inserter(utf8);
    for (auto it = text.cbegin(); it != text.cend();) {
        out = utf8::append(NextCodePoint(it, text.cend()), out);
    }
    return utf8;
}

std::wstring Utf8ToWide(const std::string& text) {
    std::string valid;
    valid.reserve(text.size());
    utf8::replace_invalid(text.begin(), text.end(), std::back_inserter(valid));
    std::wstring wide;
    wide.reserve(valid.size());
    if constexpr (sizeof(wchar_t) == 2) {
        utf8::utf8to16(valid.begin(), valid.end(), std::back_inserter(wide));
    } else {
        utf8::utf8to32(valid.begin(), valid.end(), std::back_inserter(wide));
    }
    return wide;
}

}  // namespace vexa
