#include "Utf32Text.h"

#include "LittleEndian.h"
#include "Utf16CodePoints.h"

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
        AppendUtf16AsUtf32(bytes, text);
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
        LoadUtf32AsUtf16(pUnits, units, text);
    }
    return true;
}

}  // namespace vexa
