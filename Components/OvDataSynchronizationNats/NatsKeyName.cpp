// SPDX-License-Identifier: MIT
#include "NatsKeyName.h"

#include "LittleEndian.h"

#include <nettle/sha2.h>

#include <cstddef>
#include <cstdint>

namespace vexa {

namespace {

constexpr std::size_t kPrefixUnits = 32;

bool IsPlainKeyCharacter(wchar_t unit) {
    return (unit >= L'a' && unit <= L'z') || (unit >= L'A' && unit <= L'Z') ||
           (unit >= L'0' && unit <= L'9') || unit == L'-' || unit == L'_';
}

std::string Sha256Hex(const std::vector<char>& bytes) {
    sha256_ctx context;
    sha256_init(&context);
    sha256_update(&context, bytes.size(), reinterpret_cast<const std::uint8_t*>(bytes.data()));
    std::uint8_t digest[SHA256_DIGEST_SIZE];
    sha256_digest(&context, sizeof digest, digest);
    static const char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(2 * sizeof digest);
    for (const std::uint8_t byte : digest) {
        hex.push_back(kDigits[byte >> 4]);
        hex.push_back(kDigits[byte & 0x0f]);
    }
    return hex;
}

}  // namespace

std::vector<char> KeyUnits(const std::wstring& key) {
    std::vector<char> units(4 * key.size());
    for (std::size_t i = 0; i < key.size(); ++i) {
        StoreLittleEndian32(units.data() + 4 * i, static_cast<std::uint32_t>(key[i]));
    }
    return units;
}

std::string NatsKeyOf(const std::wstring& key) {
    std::string name;
    for (std::size_t i = 0; i < key.size() && i < kPrefixUnits; ++i) {
        name.push_back(IsPlainKeyCharacter(key[i]) ? static_cast<char>(key[i]) : '_');
    }
    if (!name.empty()) {
        name.push_back('.');
    }
    return name + Sha256Hex(KeyUnits(key));
}

}  // namespace vexa
