/*
 * Derives an object from two numbers, and checks one by reading those numbers back, rebuilding it
 * and comparing, so changing how fields are made rejects objects stored earlier.
 */
#include "SoakObject.h"

#include <string>
#include <vector>

namespace vexa::soak {

namespace {

std::optional<std::int64_t> IntegerField(const NdbObject& object, const wchar_t* pName) {
    const NdbValue* pValue = object.GetField(pName);
    if (pValue == nullptr || !std::holds_alternative<std::int64_t>(*pValue)) {
        return std::nullopt;
    }
    return std::get<std::int64_t>(*pValue);
}

}  // namespace

NdbObject MakeSoakObject(std::int64_t key, std::int64_t seq) {
    NdbObject object;
    object.SetField(L"key", key);
    object.SetField(L"seq", seq);
    object.SetField(L"text", L"键 " + std::to_wstring(key) + L" 第 " + std::to_wstring(seq));
    // Unsigned arithmetic wraps where a signed product could overflow; key 1 with seq 0 gives mix
    // 1 and 65 bytes.
    const auto mix = static_cast<std::uint64_t>(seq) * 0x9E3779B97F4A7C15ull + static_cast<std::uint64_t>(key);
    std::vector<char> payload(64 + mix % 4096);
    for (std::size_t i = 0; i < payload.size(); ++i) {
        // The shift stops at 56, which leaves mix's top eight bits; adding i varies the bytes even
        // when mix is 0.
        payload[i] = static_cast<char>((mix >> (i % 57)) + i);
    }
    object.SetField(L"payload", std::move(payload));
    return object;
}

std::optional<std::pair<std::int64_t, std::int64_t>> GenuineSoakObject(const NdbObject& object) {
    const auto key = IntegerField(object, L"key");
    const auto seq = IntegerField(object, L"seq");
    // Both optionals must be tested before they are dereferenced.
    if (!key || !seq || object != MakeSoakObject(*key, *seq)) {
        return std::nullopt;
    }
    return std::make_pair(*key, *seq);
}

}  // namespace vexa::soak
