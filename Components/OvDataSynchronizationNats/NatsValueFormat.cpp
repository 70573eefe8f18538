#include "NatsValueFormat.h"

#include "LittleEndian.h"
#include "NatsKeyName.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace vexa {

namespace {

constexpr char kMark[4] = {'O', 'V', 'K', '1'};
constexpr std::size_t kUnitBytes = 4;
constexpr std::size_t kCountBytes = 4;

}  // namespace

std::size_t KeyTrailerSize(const std::wstring& key) {
    return kUnitBytes * key.size() + kCountBytes + sizeof kMark;
}

void AppendKeyTrailer(std::vector<char>& bytes, const std::wstring& key) {
    const std::vector<char> units = KeyUnits(key);
    bytes.reserve(bytes.size() + KeyTrailerSize(key));
    bytes.insert(bytes.end(), units.begin(), units.end());
    bytes.resize(bytes.size() + kCountBytes);
    StoreLittleEndian32(bytes.data() + bytes.size() - kCountBytes,
                        static_cast<std::uint32_t>(key.size()));
    bytes.insert(bytes.end(), kMark, kMark + sizeof kMark);
}

KeyTrailer CutKeyTrailer(std::vector<char>& value, const std::wstring& key) {
    const std::size_t fixed = kCountBytes + sizeof kMark;
    if (value.size() < fixed ||
        std::memcmp(value.data() + value.size() - sizeof kMark, kMark, sizeof kMark) != 0) {
        return KeyTrailer::kNoMark;
    }
    const std::uint32_t count = LoadLittleEndian32(value.data() + value.size() - fixed);
    if (count > (value.size() - fixed) / kUnitBytes) {
        return KeyTrailer::kNoMark;
    }
    if (count != key.size()) {
        return KeyTrailer::kOtherKey;
    }
    const std::vector<char> units = KeyUnits(key);
    const std::size_t objectBytes = value.size() - fixed - units.size();
    if (!std::equal(units.begin(), units.end(), value.begin() + objectBytes)) {
        return KeyTrailer::kOtherKey;
    }
    value.resize(objectBytes);
    return KeyTrailer::kOwnKey;
}

}  // namespace vexa
