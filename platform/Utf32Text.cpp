// SPDX-License-Identifier: MIT
#include "Utf32Text.h"

#include "LittleEndian.h"
#include "Utf16CodePoints.h"

#include <algorithm>
#include <cstdint>

namespace vexa {

namespace {

constexpr std::size_t kCountBytes = 8;
constexpr std::size_t kUnitBytes = 4;

#if defined(_WIN32) || (defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__)
constexpr bool kHostIsLittleEndian = true;
#else
constexpr bool kHostIsLittleEndian = false;
#endif

// wchar_t holds code points as they are: stored and loaded unit for unit.
constexpr bool kWideIsUtf32 = sizeof(wchar_t) == 4;

bool IsScalarValue(std::uint32_t codePoint) {
    return codePoint <= 0x10FFFF && (codePoint < 0xD800 || codePoint > 0xDFFF);
}

// The reason of a refusal, with the code point in hexadecimal, at least four digits.
std::wstring NotAScalarValue(std::uint32_t codePoint) {
    const wchar_t digits[] = L"0123456789ABCDEF";
    std::wstring hex;
    for (std::uint32_t rest = codePoint; rest != 0 || hex.size() < 4; rest >>= 4) {
        hex.insert(hex.begin(), digits[rest & 0xF]);
    }
    return L"holds the code point 0x" + hex + L", which is not a Unicode scalar value";
}

std::size_t CodePointCount(const std::wstring& text) {
    if constexpr (kWideIsUtf32) {
        return text.size();
    } else {
        return Utf16CodePointCount(text);
    }
}

}  // namespace

std::size_t Utf32TextSize(const std::wstring& text) {
    return kCountBytes + CodePointCount(text) * kUnitBytes;
}

std::wstring Utf32TextProblem(const std::wstring& text) {
    if constexpr (kWideIsUtf32) {
        for (const wchar_t unit : text) {
            if (!IsScalarValue(static_cast<std::uint32_t>(unit))) {
                return NotAScalarValue(static_cast<std::uint32_t>(unit));
            }
        }
        return std::wstring();
    } else {
        std::wstring problem;
        utf16::ForEachCodePoint(text, [&problem](std::uint32_t codePoint) {
            if (problem.empty() && !IsScalarValue(codePoint)) {
                problem = NotAScalarValue(codePoint);
            }
        });
        return problem;
    }
}

void PutUtf32Text(ArchiveSink& sink, const std::wstring& text) {
    sink.PutLittleEndian64(CodePointCount(text));
    if constexpr (kWideIsUtf32 && kHostIsLittleEndian) {
        sink.PutBytes(reinterpret_cast<const char*>(text.data()), text.size() * kUnitBytes);
    } else if constexpr (kWideIsUtf32) {
        for (const wchar_t unit : text) {
            sink.PutLittleEndian32(static_cast<std::uint32_t>(unit));
        }
    } else {
        PutUtf16AsUtf32(sink, text);
    }
}

bool TakeUtf32Text(ArchiveSource& source, std::wstring& text, std::wstring& problem) {
    std::uint64_t count = 0;
    if (!source.TakeLittleEndian64(count) || count > source.Remaining() / kUnitBytes) {
        problem = L"claims more characters than the content holds";
        return false;
    }
    auto units = static_cast<std::size_t>(count);
    if constexpr (kWideIsUtf32) {
        text.resize(units);
        source.TakeBytes(reinterpret_cast<char*>(text.data()), units * kUnitBytes);
        for (wchar_t& unit : text) {
            if constexpr (!kHostIsLittleEndian) {
                unit =
                    static_cast<wchar_t>(LoadLittleEndian32(reinterpret_cast<const char*>(&unit)));
            }
            if (!IsScalarValue(static_cast<std::uint32_t>(unit))) {
                problem = NotAScalarValue(static_cast<std::uint32_t>(unit));
                return false;
            }
        }
    } else {
        // Code points come out of the block a piece at a time and are checked and converted from
        // the piece, so each byte is read once.
        char piece[1024];
        text.clear();
        text.reserve(units);
        while (units > 0) {
            const std::size_t taken = std::min(units, sizeof piece / kUnitBytes);
            source.TakeBytes(piece, taken * kUnitBytes);
            for (std::size_t i = 0; i < taken; ++i) {
                const std::uint32_t codePoint = LoadLittleEndian32(piece + i * kUnitBytes);
                if (!IsScalarValue(codePoint)) {
                    problem = NotAScalarValue(codePoint);
                    return false;
                }
            }
            AppendUtf32AsUtf16(piece, taken, text);
            units -= taken;
        }
    }
    return true;
}

}  // namespace vexa
