#include "Utf32Text.h"

#include "LittleEndian.h"

#include <cstdint>
#include <cstring>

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

bool IsHighSurrogate(std::uint32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(std::uint32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Calls visit(codePoint) for each code point of a UTF-16 text, a lone surrogate counting as one.
template <class Visit>
void ForEachUtf16CodePoint(const std::wstring& text, Visit visit) {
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

std::size_t CodePointCount(const std::wstring& text) {
    if constexpr (kWideIsUtf32) {
        return text.size();
    } else {
        std::size_t count = 0;
        ForEachUtf16CodePoint(text, [&count](std::uint32_t) { ++count; });
        return count;
    }
}

void LoadUtf16(const char* pUnits, std::size_t count, std::wstring& text) {
    std::size_t units = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t cp = LoadLittleEndian32(pUnits + i * kUnitBytes);
        units += (cp > 0xFFFF && cp <= 0x10FFFF) ? 2 : 1;
    }
    text.clear();
    text.reserve(units);
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t cp = LoadLittleEndian32(pUnits + i * kUnitBytes);
        if (cp <= 0xFFFF) {
            text.push_back(static_cast<wchar_t>(cp));
        } else if (cp <= 0x10FFFF) {
            text.push_back(static_cast<wchar_t>(0xD800 + ((cp - 0x10000) >> 10)));
            text.push_back(static_cast<wchar_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        } else {
            text.push_back(static_cast<wchar_t>(0xFFFD));
        }
    }
}

}  // namespace

std::size_t Utf32TextSize(const std::wstring& text) {
    return kCountBytes + CodePointCount(text) * kUnitBytes;
}

void AppendUtf32Text(std::vector<char>& bytes, const std::wstring& text) {
    const std::size_t count = CodePointCount(text);
    AppendLittleEndian64(bytes, count);
    if constexpr (kWideIsUtf32 && kHostIsLittleEndian) {
        const auto* pUnits = reinterpret_cast<const char*>(text.data());
        bytes.insert(bytes.end(), pUnits, pUnits + count * kUnitBytes);
    } else if constexpr (kWideIsUtf32) {
        for (const wchar_t unit : text) {
            AppendLittleEndian32(bytes, static_cast<std::uint32_t>(unit));
        }
    } else {
        ForEachUtf16CodePoint(text, [&bytes](std::uint32_t cp) { AppendLittleEndian32(bytes, cp); });
    }
}

bool TakeUtf32Text(ByteReader& reader, std::wstring& text) {
    std::uint64_t count = 0;
    if (!reader.TakeLittleEndian64(count) || count > reader.Remaining() / kUnitBytes) {
        return false;
    }
    const auto units = static_cast<std::size_t>(count);
    const char* pUnits = nullptr;
    reader.Take(units * kUnitBytes, pUnits);
    if constexpr (kWideIsUtf32 && kHostIsLittleEndian) {
        text.resize(units);
        if (units > 0) {
            std::memcpy(text.data(), pUnits, units * kUnitBytes);
        }
    } else if constexpr (kWideIsUtf32) {
        text.resize(units);
        for (std::size_t i = 0; i < units; ++i) {
            text[i] = static_cast<wchar_t>(LoadLittleEndian32(pUnits + i * kUnitBytes));
        }
    } else {
        LoadUtf16(pUnits, units, text);
    }
    return true;
}

}  // namespace vexa
