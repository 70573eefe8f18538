#include "TestObjects.h"

#include <string>
#include <vector>

namespace vexa {

NdbObject MakeObject(std::int64_t seq) {
    NdbObject object;
    object.SetField(L"seq", seq);
    object.SetField(L"name", L"object " + std::to_wstring(seq));
    std::vector<char> payload(static_cast<std::size_t>(512 + (seq * 977) % 16384));
    for (std::size_t i = 0; i < payload.size(); ++i) {
        payload[i] = static_cast<char>((static_cast<std::size_t>(seq) * 131 + i * 7) & 0xff);
    }
    object.SetField(L"payload", std::move(payload));
    return object;
}

std::optional<std::int64_t> SeqOf(const NdbObject& object) {
    const NdbValue* pValue = object.GetField(L"seq");
    if (pValue == nullptr || !std::holds_alternative<std::int64_t>(*pValue)) {
        return std::nullopt;
    }
    return std::get<std::int64_t>(*pValue);
}

bool IsGenuine(const NdbObject& object) {
    const std::optional<std::int64_t> seq = SeqOf(object);
    return seq.has_value() && object == MakeObject(*seq);
}

}  // namespace vexa
