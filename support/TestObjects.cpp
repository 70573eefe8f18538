// SPDX-License-Identifier: MIT
#include "TestObjects.h"

#include <string>
#include <vector>

namespace vexa::support {

namespace {

std::optional<std::int64_t> IntegerField(const NdbObject& object, const wchar_t* pName) {
    const NdbValue* pValue = object.GetField(pName);
    if (pValue == nullptr || !std::holds_alternative<std::int64_t>(*pValue)) {
        return std::nullopt;
    }
    return std::get<std::int64_t>(*pValue);
}

}  // namespace

NdbObject MakeObject(std::int64_t seq, std::int64_t key) {
    NdbObject object;
    object.SetField(L"seq", seq);
    object.SetField(L"key", key);
    object.SetField(L"name", L"键 " + std::to_wstring(key) + L" 第 " + std::to_wstring(seq));
    const auto mix = static_cast<std::uint64_t>(seq) * 977 + static_cast<std::uint64_t>(key) * 7919;
    std::vector<char> payload(static_cast<std::size_t>(512 + mix % 16384));
    for (std::size_t i = 0; i < payload.size(); ++i) {
        payload[i] = static_cast<char>((static_cast<std::size_t>(mix) * 131 + i * 7) & 0xff);
    }
    object.SetField(L"payload", std::move(payload));
    return object;
}

std::optional<ObjectNumbers> GenuineNumbers(const NdbObject& object) {
    const auto seq = IntegerField(object, L"seq");
    const auto key = IntegerField(object, L"key");
    if (!seq || !key || object != MakeObject(*seq, *key)) {
        return std::nullopt;
    }
    return ObjectNumbers{*seq, *key};
}

bool IsGenuine(const NdbObject& object) { return GenuineNumbers(object).has_value(); }

std::optional<std::int64_t> SeqOf(const NdbObject& object) { return IntegerField(object, L"seq"); }

}  // namespace vexa::support
