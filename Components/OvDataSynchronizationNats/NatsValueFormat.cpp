// SPDX-License-Identifier: MIT
#include "NatsValueFormat.h"

#include "LittleEndian.h"
#include "NatsKeyName.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace vexa {

namespace {

constexpr char kMark[4] = {'O', 'V', 'K', '1'};
constexpr std::size_t kUnitBytes = 4;
constexpr std::size_t kCountBytes = 4;

}  // namespace

std::size_t WholeKeyTrailerSize(const std::wstring& key) {
    return kUnitBytes * key.size() + kCountBytes + sizeof kMark;
}

void WriteWholeKeyTrailer(char* pOut, const std::wstring& key) {
    const std::vector<char> units = KeyUnits(key);
    if (!units.empty()) {
        std::memcpy(pOut, units.data(), units.size());
    }
    StoreLittleEndian32(pOut + units.size(), static_cast<std::uint32_t>(key.size()));
    std::memcpy(pOut + units.size() + kCountBytes, kMark, sizeof kMark);
}

bool CheckWholeKeyTrailer(const char* pValue, std::size_t size, const std::wstring& key,
                          std::size_t& objectBytes, ValueRefusal& refusal) {
    const std::size_t fixed = kCountBytes + sizeof kMark;
    if (size < fixed || std::memcmp(pValue + size - sizeof kMark, kMark, sizeof kMark) != 0) {
        refusal = ValueRefusal::kNoMark;
        return false;
    }
    const std::uint32_t count = LoadLittleEndian32(pValue + size - fixed);
    if (count > (size - fixed) / kUnitBytes) {
        refusal = ValueRefusal::kNoMark;
        return false;
    }
    if (count != key.size()) {
        refusal = ValueRefusal::kOtherKey;
        return false;
    }
    const std::vector<char> units = KeyUnits(key);
    const std::size_t start = size - fixed - units.size();
    if (!units.empty() && std::memcmp(pValue + start, units.data(), units.size()) != 0) {
        refusal = ValueRefusal::kOtherKey;
        return false;
    }
    objectBytes = start;
    return true;
}

}  // namespace vexa
