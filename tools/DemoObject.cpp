#include "DemoObject.h"

#include "FieldText.h"
#include "WideText.h"

#include <cstdint>

namespace vexa::demo {

NdbObject MakeDemoObject(const std::vector<std::string>& fields, int blobMib) {
    NdbObject object;
    for (const std::string& field : fields) {
        std::wstring name;
        NdbValue value;
        std::string error;
        if (ParseField(field, name, value, error)) {
            object.SetField(name, std::move(value));
        }
    }
    if (blobMib > 0) {
        std::vector<char> blob(static_cast<std::size_t>(blobMib) << 20);
        std::uint32_t state = 2463534242u;  // xorshift32: bytes that no compression would hide
        for (char& byte : blob) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            byte = static_cast<char>(state);
        }
        object.SetField(L"blob", std::move(blob));
    }
    return object;
}

std::vector<std::string> DescribeFields(const NdbObject& object) {
    std::vector<std::string> lines;
    for (const std::wstring& name : object.FieldNames()) {
        lines.push_back("  " + WideToUtf8(name) + ": " + DescribeValue(*object.GetField(name)));
    }
    return lines;
}

}  // namespace vexa::demo
