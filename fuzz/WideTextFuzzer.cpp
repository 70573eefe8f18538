// SPDX-License-Identifier: MIT
// Fuzzes the conversions between wide text and UTF-8 that carry every key, message and log line.
// Arbitrary bytes read as UTF-8 must give only Unicode scalar values, and that text must survive
// the way to UTF-8 and back unchanged; arbitrary code units read as wide text likewise.
#include "FuzzCheck.h"
#include "WideText.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

bool IsScalarValue(wchar_t unit) {
    const auto value = static_cast<std::uint32_t>(unit);
    return value <= 0x10FFFF && (value < 0xD800 || value > 0xDFFF);
}

void CheckRoundTrip(const std::wstring& wide) {
    FUZZ_CHECK(vexa::Utf8ToWide(vexa::WideToUtf8(wide)) == wide);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::wstring fromUtf8 = vexa::Utf8ToWide(bytes);
    if constexpr (sizeof(wchar_t) == 4) {
        for (const wchar_t unit : fromUtf8) {
            FUZZ_CHECK(IsScalarValue(unit));
        }
    }
    CheckRoundTrip(fromUtf8);

    std::wstring units(size / sizeof(wchar_t), L'\0');
    std::memcpy(units.data(), data, units.size() * sizeof(wchar_t));
    const std::wstring repaired = vexa::Utf8ToWide(vexa::WideToUtf8(units));
    FUZZ_CHECK(repaired.size() <= units.size());
    CheckRoundTrip(repaired);
    return 0;
}
